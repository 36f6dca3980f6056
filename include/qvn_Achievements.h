/* Achievements: the requests that read definitions and progress and unlock and advance
 * achievements, and the accessors of their records. Every accessor takes the handle of its record
 * first and reads it without changing it; texts and handles it returns belong to the message and
 * stay valid until qvn_FreeMessage. A null handle logs "<export>: got a null handle, returning a
 * zero value" and returns the zero value given in the accessor's comment (for an enumeration its
 * _Unknown value). */
#ifndef QVN_ACHIEVEMENTS_H
#define QVN_ACHIEVEMENTS_H

#include "qvn_Enums.h"
#include "qvn_Handles.h"
#include "qvn_Types.h"

/* Requests. Each returns at once with the id of its request (0 when nothing was queued) and
 * posts one message of the type named in its comment later, with that id; a failure arrives as
 * an error message of the same type. A null text that must be given logs "<export>: <argument>
 * was null, ignoring request" and returns 0. Texts are copied before the export returns.
 * Achievements are named by their API name. */

/* Adds `count` to a count achievement. A count above 9223372036854775807 is sent as that value,
 * after the line "Count value too big. Clamping count from <count> to 9223372036854775807".
 * Answer: qvnMessage_Achievements_AddCount (AchievementUpdate). */
QVN_EXPORT qvnRequest qvn_Achievements_AddCount(const char* name, uint64_t count);

/* Sets the fields of a bitfield achievement that `fields` marks with "1" ("10100"); the text is
 * sent as it is. Answer: qvnMessage_Achievements_AddFields (AchievementUpdate). */
QVN_EXPORT qvnRequest qvn_Achievements_AddFields(const char* name, const char* fields);

/* The application's achievement definitions, first page. Answer:
 * qvnMessage_Achievements_GetAllDefinitions (AchievementDefinitionArray). */
QVN_EXPORT qvnRequest qvn_Achievements_GetAllDefinitions(void);

/* The user's progress on every achievement, first page. Answer:
 * qvnMessage_Achievements_GetAllProgress (AchievementProgressArray). */
QVN_EXPORT qvnRequest qvn_Achievements_GetAllProgress(void);

/* The definitions of the `count` achievements `names` lists (a count of 0 or less asks for none).
 * A null `names` with a positive count, or a null name among them, logs "<export>: names was
 * null, ignoring request" and returns 0. Answer: qvnMessage_Achievements_GetDefinitionsByName
 * (AchievementDefinitionArray). */
QVN_EXPORT qvnRequest qvn_Achievements_GetDefinitionsByName(const char** names, int count);

/* The user's progress on the `count` achievements `names` lists; checks as above. Answer:
 * qvnMessage_Achievements_GetProgressByName (AchievementProgressArray). */
QVN_EXPORT qvnRequest qvn_Achievements_GetProgressByName(const char** names, int count);

/* Unlocks an achievement of any kind. Answer: qvnMessage_Achievements_Unlock
 * (AchievementUpdate). */
QVN_EXPORT qvnRequest qvn_Achievements_Unlock(const char* name);

/* The next page of a definition list. A list without one logs "<export>: array has no next page"
 * and returns 0; a null list logs the null-handle line and returns 0. The list is only read
 * during the call. Answer: qvnMessage_Achievements_GetNextAchievementDefinitionArrayPage
 * (AchievementDefinitionArray). */
QVN_EXPORT qvnRequest
qvn_Achievements_GetNextAchievementDefinitionArrayPage(qvnAchievementDefinitionArrayHandle handle);

/* The next page of a progress list; as above. Answer:
 * qvnMessage_Achievements_GetNextAchievementProgressArrayPage (AchievementProgressArray). */
QVN_EXPORT qvnRequest
qvn_Achievements_GetNextAchievementProgressArrayPage(qvnAchievementProgressArrayHandle handle);

/* AchievementDefinition */

/* The achievement's name ("api_name"). Null handle: null. */
QVN_EXPORT const char* qvn_AchievementDefinition_GetName(const qvnAchievementDefinitionHandle obj);

/* The number of fields of a bitfield achievement ("bitfield_length"). Null handle: 0. */
QVN_EXPORT uint32_t
qvn_AchievementDefinition_GetBitfieldLength(const qvnAchievementDefinitionHandle obj);

/* The count or field number that unlocks the achievement ("target"). Null handle: 0. */
QVN_EXPORT uint64_t qvn_AchievementDefinition_GetTarget(const qvnAchievementDefinitionHandle obj);

/* How the achievement is unlocked ("achievement_type"). Null handle: qvnAchievementType_Unknown. */
QVN_EXPORT qvnAchievementType
qvn_AchievementDefinition_GetType(const qvnAchievementDefinitionHandle obj);

/* AchievementDefinitionArray */

/* Element `index` of the list, in reply order. An index at or past the size logs
 * "qvn_AchievementDefinitionArray_GetElement: caught an std::exception: invalid vector<T>
 * subscript" and returns null. Null handle: null. */
QVN_EXPORT qvnAchievementDefinitionHandle qvn_AchievementDefinitionArray_GetElement(
    const qvnAchievementDefinitionArrayHandle obj, size_t index);

/* The next-page URL ("" when there is no next page). Null handle: null. */
QVN_EXPORT const char* qvn_AchievementDefinitionArray_GetNextUrl(
    const qvnAchievementDefinitionArrayHandle obj);

/* The number of elements. Null handle: 0. */
QVN_EXPORT size_t
qvn_AchievementDefinitionArray_GetSize(const qvnAchievementDefinitionArrayHandle obj);

/* Whether the next-page URL is not empty. Null handle: false. */
QVN_EXPORT bool qvn_AchievementDefinitionArray_HasNextPage(
    const qvnAchievementDefinitionArrayHandle obj);

/* AchievementProgress */

/* The fields reached so far, one character each ("bitfield_progress"). Null handle: null. */
QVN_EXPORT const char* qvn_AchievementProgress_GetBitfield(const qvnAchievementProgressHandle obj);

/* The count reached so far ("count_progress"). Null handle: 0. */
QVN_EXPORT uint64_t qvn_AchievementProgress_GetCount(const qvnAchievementProgressHandle obj);

/* Whether the achievement is unlocked ("is_unlocked"). Null handle: false. */
QVN_EXPORT bool qvn_AchievementProgress_GetIsUnlocked(const qvnAchievementProgressHandle obj);

/* The achievement's name (the "api_name" of its "definition"). Null handle: null. */
QVN_EXPORT const char* qvn_AchievementProgress_GetName(const qvnAchievementProgressHandle obj);

/* When the achievement was unlocked ("unlock_time"). Null handle: 0. */
QVN_EXPORT uint64_t qvn_AchievementProgress_GetUnlockTime(const qvnAchievementProgressHandle obj);

/* AchievementProgressArray */

/* Element `index` of the list, in reply order. An index at or past the size logs
 * "qvn_AchievementProgressArray_GetElement: caught an std::exception: invalid vector<T>
 * subscript" and returns null. Null handle: null. */
QVN_EXPORT qvnAchievementProgressHandle
qvn_AchievementProgressArray_GetElement(const qvnAchievementProgressArrayHandle obj, size_t index);

/* The next-page URL ("" when there is no next page). Null handle: null. */
QVN_EXPORT const char* qvn_AchievementProgressArray_GetNextUrl(
    const qvnAchievementProgressArrayHandle obj);

/* The number of elements. Null handle: 0. */
QVN_EXPORT size_t qvn_AchievementProgressArray_GetSize(const qvnAchievementProgressArrayHandle obj);

/* Whether the next-page URL is not empty. Null handle: false. */
QVN_EXPORT bool qvn_AchievementProgressArray_HasNextPage(
    const qvnAchievementProgressArrayHandle obj);

/* AchievementUpdate */

/* Whether this change unlocked the achievement ("just_unlocked"). Null handle: false. */
QVN_EXPORT bool qvn_AchievementUpdate_GetJustUnlocked(const qvnAchievementUpdateHandle obj);

/* The achievement's name ("api_name"). Null handle: null. */
QVN_EXPORT const char* qvn_AchievementUpdate_GetName(const qvnAchievementUpdateHandle obj);

#endif /* QVN_ACHIEVEMENTS_H */
