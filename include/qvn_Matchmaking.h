/* Matchmaking: enqueue and browse results, candidates, enqueued users, statistics. Every
 * accessor takes the handle of its record first and reads it without changing it; texts and
 * handles it returns belong to the message and stay valid until qvn_FreeMessage. A null handle
 * logs "<export>: got a null handle, returning a zero value" and returns the zero value given in
 * the accessor's comment (for an enumeration its _Unknown value). */
#ifndef QVN_MATCHMAKING_H
#define QVN_MATCHMAKING_H

#include "qvn_Handles.h"
#include "qvn_Types.h"

/* MatchmakingAdminSnapshot */

/* The scored candidates ("candidates"); the same address as `obj`. Null handle: null. */
QVN_EXPORT qvnMatchmakingAdminSnapshotCandidateArrayHandle
qvn_MatchmakingAdminSnapshot_GetCandidates(const qvnMatchmakingAdminSnapshotHandle obj);

/* The requester's current threshold ("my_current_threshold"). Null handle: 0.0. */
QVN_EXPORT double qvn_MatchmakingAdminSnapshot_GetMyCurrentThreshold(
    const qvnMatchmakingAdminSnapshotHandle obj);

/* MatchmakingAdminSnapshotCandidate */

/* Whether the two can be matched ("can_match"). Null handle: false. */
QVN_EXPORT bool qvn_MatchmakingAdminSnapshotCandidate_GetCanMatch(
    const qvnMatchmakingAdminSnapshotCandidateHandle obj);

/* The requester's score of the candidate ("my_total_score"). Null handle: 0.0. */
QVN_EXPORT double qvn_MatchmakingAdminSnapshotCandidate_GetMyTotalScore(
    const qvnMatchmakingAdminSnapshotCandidateHandle obj);

/* The candidate's current threshold ("their_current_threshold"). Null handle: 0.0. */
QVN_EXPORT double qvn_MatchmakingAdminSnapshotCandidate_GetTheirCurrentThreshold(
    const qvnMatchmakingAdminSnapshotCandidateHandle obj);

/* The candidate's score of the requester ("their_total_score"). Null handle: 0.0. */
QVN_EXPORT double qvn_MatchmakingAdminSnapshotCandidate_GetTheirTotalScore(
    const qvnMatchmakingAdminSnapshotCandidateHandle obj);

/* The candidate's trace id ("trace_id"). Null handle: null. */
QVN_EXPORT const char* qvn_MatchmakingAdminSnapshotCandidate_GetTraceId(
    const qvnMatchmakingAdminSnapshotCandidateHandle obj);

/* MatchmakingAdminSnapshotCandidateArray */

/* Element `index` of the list, in reply order. An index at or past the size logs
 * "qvn_MatchmakingAdminSnapshotCandidateArray_GetElement: caught an std::exception: invalid
 * vector<T> subscript" and returns null. Null handle: null. */
QVN_EXPORT qvnMatchmakingAdminSnapshotCandidateHandle
qvn_MatchmakingAdminSnapshotCandidateArray_GetElement(
    const qvnMatchmakingAdminSnapshotCandidateArrayHandle obj, size_t index);

/* The number of elements. Null handle: 0. */
QVN_EXPORT size_t qvn_MatchmakingAdminSnapshotCandidateArray_GetSize(
    const qvnMatchmakingAdminSnapshotCandidateArrayHandle obj);

/* MatchmakingBrowseResult */

/* The enqueue result; the same address as `obj`. Null handle: null. */
QVN_EXPORT qvnMatchmakingEnqueueResultHandle
qvn_MatchmakingBrowseResult_GetEnqueueResult(const qvnMatchmakingBrowseResultHandle obj);

/* The rooms offered (the list qvn_Message_GetMatchmakingRoomArray gives for the message). Null
 * handle: null. */
QVN_EXPORT qvnMatchmakingRoomArrayHandle
qvn_MatchmakingBrowseResult_GetRooms(const qvnMatchmakingBrowseResultHandle obj);

/* MatchmakingCandidate */

/* The candidate's entry hash ("trace_id"). Null handle: null. */
QVN_EXPORT const char* qvn_MatchmakingCandidate_GetEntryHash(
    const qvnMatchmakingCandidateHandle obj);

/* The candidate user ("user_id"). Null handle: 0. */
QVN_EXPORT qvnID qvn_MatchmakingCandidate_GetUserId(const qvnMatchmakingCandidateHandle obj);

/* MatchmakingCandidateArray */

/* Element `index` of the list, in reply order. An index at or past the size logs
 * "qvn_MatchmakingCandidateArray_GetElement: caught an std::exception: invalid vector<T>
 * subscript" and returns null. Null handle: null. */
QVN_EXPORT qvnMatchmakingCandidateHandle qvn_MatchmakingCandidateArray_GetElement(
    const qvnMatchmakingCandidateArrayHandle obj, size_t index);

/* The next-page URL ("" when there is no next page). Null handle: null. */
QVN_EXPORT const char* qvn_MatchmakingCandidateArray_GetNextUrl(
    const qvnMatchmakingCandidateArrayHandle obj);

/* The number of elements. Null handle: 0. */
QVN_EXPORT size_t
qvn_MatchmakingCandidateArray_GetSize(const qvnMatchmakingCandidateArrayHandle obj);

/* Whether the next-page URL is not empty. Null handle: false. */
QVN_EXPORT bool qvn_MatchmakingCandidateArray_HasNextPage(
    const qvnMatchmakingCandidateArrayHandle obj);

/* MatchmakingEnqueueResult */

/* The administrator snapshot ("admin_snapshot"); null, without a log line, when the reply had
 * none. Null handle: null. */
QVN_EXPORT qvnMatchmakingAdminSnapshotHandle
qvn_MatchmakingEnqueueResult_GetAdminSnapshot(const qvnMatchmakingEnqueueResultHandle obj);

/* The average wait in seconds ("average_wait_s"). Null handle: 0. */
QVN_EXPORT uint32_t
qvn_MatchmakingEnqueueResult_GetAverageWait(const qvnMatchmakingEnqueueResultHandle obj);

/* The matches made in the last hour ("matches_in_last_hour"). Null handle: 0. */
QVN_EXPORT uint32_t
qvn_MatchmakingEnqueueResult_GetMatchesInLastHourCount(const qvnMatchmakingEnqueueResultHandle obj);

/* The longest expected wait in seconds ("max_expected_wait_s"). Null handle: 0. */
QVN_EXPORT uint32_t
qvn_MatchmakingEnqueueResult_GetMaxExpectedWait(const qvnMatchmakingEnqueueResultHandle obj);

/* The share of recent requests that were matched, in percent ("recent_match_percentage"). Null
 * handle: 0. */
QVN_EXPORT uint32_t
qvn_MatchmakingEnqueueResult_GetRecentMatchPercentage(const qvnMatchmakingEnqueueResultHandle obj);

/* The pool ("pool_key"). Null handle: null. */
QVN_EXPORT const char* qvn_MatchmakingEnqueueResult_GetPool(
    const qvnMatchmakingEnqueueResultHandle obj);

/* The request hash ("trace_id"). Null handle: null. */
QVN_EXPORT const char* qvn_MatchmakingEnqueueResult_GetRequestHash(
    const qvnMatchmakingEnqueueResultHandle obj);

/* MatchmakingEnqueueResultAndRoom */

/* The enqueue result; the same address as `obj`. Null handle: null. */
QVN_EXPORT qvnMatchmakingEnqueueResultHandle
qvn_MatchmakingEnqueueResultAndRoom_GetMatchmakingEnqueueResult(
    const qvnMatchmakingEnqueueResultAndRoomHandle obj);

/* The created room ("viewer_room"). Null handle: null. */
QVN_EXPORT qvnRoomHandle
qvn_MatchmakingEnqueueResultAndRoom_GetRoom(const qvnMatchmakingEnqueueResultAndRoomHandle obj);

/* MatchmakingEnqueuedUser */

/* The user's custom data ("custom_data"); null, without a log line, when absent. Null handle:
 * null. */
QVN_EXPORT qvnDataStoreHandle
qvn_MatchmakingEnqueuedUser_GetCustomData(const qvnMatchmakingEnqueuedUserHandle obj);

/* The user ("user"); null, without a log line, when absent. Null handle: null. */
QVN_EXPORT qvnUserHandle
qvn_MatchmakingEnqueuedUser_GetUser(const qvnMatchmakingEnqueuedUserHandle obj);

/* Entry `index` of the users enqueued together with this one ("additional_user_ids"). An index
 * at or past qvn_MatchmakingEnqueuedUser_GetAdditionalUserIDsSize logs
 * "qvn_MatchmakingEnqueuedUser_GetAdditionalUserID: caught an std::exception: invalid vector<T>
 * subscript" and returns 0. Null handle: 0. */
QVN_EXPORT qvnID qvn_MatchmakingEnqueuedUser_GetAdditionalUserID(
    const qvnMatchmakingEnqueuedUserHandle obj, uint32_t index);

/* The number of users enqueued together with this one. Null handle: 0. */
QVN_EXPORT uint32_t
qvn_MatchmakingEnqueuedUser_GetAdditionalUserIDsSize(const qvnMatchmakingEnqueuedUserHandle obj);

/* MatchmakingEnqueuedUserArray */

/* Element `index` of the list, in reply order. An index at or past the size logs
 * "qvn_MatchmakingEnqueuedUserArray_GetElement: caught an std::exception: invalid vector<T>
 * subscript" and returns null. Null handle: null. */
QVN_EXPORT qvnMatchmakingEnqueuedUserHandle qvn_MatchmakingEnqueuedUserArray_GetElement(
    const qvnMatchmakingEnqueuedUserArrayHandle obj, size_t index);

/* The number of elements. Null handle: 0. */
QVN_EXPORT size_t
qvn_MatchmakingEnqueuedUserArray_GetSize(const qvnMatchmakingEnqueuedUserArrayHandle obj);

/* MatchmakingNotification */

/* The user who added this user to the match ("added_by_user_id"); 0 when nobody did. Null
 * handle: 0. */
QVN_EXPORT qvnID
qvn_MatchmakingNotification_GetAddedByUserId(const qvnMatchmakingNotificationHandle obj);

/* The room of the match ("matchmade_room"). Null handle: null. */
QVN_EXPORT qvnRoomHandle
qvn_MatchmakingNotification_GetRoom(const qvnMatchmakingNotificationHandle obj);

/* The match's trace id ("trace_id"). Null handle: null. */
QVN_EXPORT const char* qvn_MatchmakingNotification_GetTraceId(
    const qvnMatchmakingNotificationHandle obj);

/* MatchmakingRoom */

/* The measured ping to the room in milliseconds ("ping_ms"); 0 when unknown. Null handle: 0. */
QVN_EXPORT uint32_t qvn_MatchmakingRoom_GetPingTime(const qvnMatchmakingRoomHandle obj);

/* The room itself, to read with the qvn_Room_ accessors; the same address as `obj`. Null handle:
 * null. */
QVN_EXPORT qvnRoomHandle qvn_MatchmakingRoom_GetRoom(const qvnMatchmakingRoomHandle obj);

/* Whether a ping time is known (the ping is above 0). Null handle: false. */
QVN_EXPORT bool qvn_MatchmakingRoom_HasPingTime(const qvnMatchmakingRoomHandle obj);

/* MatchmakingRoomArray */

/* Element `index` of the list, in reply order. An index at or past the size logs
 * "qvn_MatchmakingRoomArray_GetElement: caught an std::exception: invalid vector<T> subscript"
 * and returns null. Null handle: null. */
QVN_EXPORT qvnMatchmakingRoomHandle
qvn_MatchmakingRoomArray_GetElement(const qvnMatchmakingRoomArrayHandle obj, size_t index);

/* The number of elements. Null handle: 0. */
QVN_EXPORT size_t qvn_MatchmakingRoomArray_GetSize(const qvnMatchmakingRoomArrayHandle obj);

/* MatchmakingStats */

/* The number of draws ("draw_count"). Null handle: 0. */
QVN_EXPORT uint32_t qvn_MatchmakingStats_GetDrawCount(const qvnMatchmakingStatsHandle obj);

/* The number of losses ("loss_count"). Null handle: 0. */
QVN_EXPORT uint32_t qvn_MatchmakingStats_GetLossCount(const qvnMatchmakingStatsHandle obj);

/* The skill level ("skill_level"). Null handle: 0. */
QVN_EXPORT uint32_t qvn_MatchmakingStats_GetSkillLevel(const qvnMatchmakingStatsHandle obj);

/* The mean of the skill estimate ("skill_mean"). Null handle: 0.0. */
QVN_EXPORT double qvn_MatchmakingStats_GetSkillMean(const qvnMatchmakingStatsHandle obj);

/* The standard deviation of the skill estimate ("skill_standard_deviation"). Null handle: 0.0. */
QVN_EXPORT double qvn_MatchmakingStats_GetSkillStandardDeviation(
    const qvnMatchmakingStatsHandle obj);

/* The number of wins ("win_count"). Null handle: 0. */
QVN_EXPORT uint32_t qvn_MatchmakingStats_GetWinCount(const qvnMatchmakingStatsHandle obj);

#endif /* QVN_MATCHMAKING_H */
