/* Achievements: definitions, progress and the results of changing them. Every accessor takes the
 * handle of its record first and reads it without changing it; texts and handles it returns
 * belong to the message and stay valid until qvn_FreeMessage. A null handle logs "<export>: got
 * a null handle, returning a zero value" and returns the zero value given in the accessor's
 * comment (for an enumeration its _Unknown value). */
#ifndef QVN_ACHIEVEMENTS_H
#define QVN_ACHIEVEMENTS_H

#include "qvn_Enums.h"
#include "qvn_Handles.h"
#include "qvn_Types.h"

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
