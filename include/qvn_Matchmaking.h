/* Matchmaking: the requests that enqueue the user, a party or a room in a pool, browse a pool,
 * cancel, create and join matchmaking rooms, start a match, report its result and read
 * statistics; the custom query data some of them take; and the accessors of enqueue and browse
 * results, candidates, enqueued users and statistics. Every
 * accessor takes the handle of its record first and reads it without changing it; texts and
 * handles it returns belong to the message and stay valid until qvn_FreeMessage. A null handle
 * logs "<export>: got a null handle, returning a zero value" and returns the zero value given in
 * the accessor's comment (for an enumeration its _Unknown value). */
#ifndef QVN_MATCHMAKING_H
#define QVN_MATCHMAKING_H

#include "qvn_Enums.h"
#include "qvn_Handles.h"
#include "qvn_KeyValuePair.h"
#include "qvn_Options.h"
#include "qvn_Types.h"

/* One criterion of custom query data: a key, how much it matters and its parameter pairs
 * (parameterPairs may be null when parameterPairCount is 0). */
typedef struct qvnMatchmakingCriterion {
    const char* key;
    qvnMatchmakingCriterionImportance importance;
    qvnKeyValuePair* parameterPairs;
    unsigned int parameterPairCount;
} qvnMatchmakingCriterion;

/* Custom data of an enqueue or browse: data pairs ("custom_data") and criteria
 * ("custom_data_criteria"). Either pointer may be null when its count is 0. */
typedef struct qvnMatchmakingCustomQueryData {
    qvnKeyValuePair* dataPairs;
    unsigned int dataPairCount;
    qvnMatchmakingCriterion* criteria;
    unsigned int criterionCount;
} qvnMatchmakingCustomQueryData;

/* Requests. Each returns at once with the id of its request (0 when nothing was queued) and
 * posts one message of the type named in its comment later, with that id; a failure arrives as
 * an error message of the same type. A room ID of 0 logs "<export>: roomID was zero, which is
 * not a valid ID, ignoring request", a null pool (or request hash) logs "<export>: <argument>
 * was null, ignoring request"; both return 0. Texts, custom query data and options records are
 * copied before the export returns, so the host may free them at once.
 *
 * Enqueue, browse and cancel requests run one at a time in the order they were submitted. The
 * library keeps one matchmaking context, the user's latest enqueue or browse: an enqueue for the
 * pool of a running context stops it first; a result for another pool or request replaces it
 * (and cancels the old one on the server, without a message). Match-found notifications
 * (qvnMessage_Notification_Matchmaking_MatchFound) reach the host only when they belong to the
 * current context, which they stop. */

/* Browses the rooms of `pool`; `customQueryData` may be null. A failed enqueue answers with an
 * error message of type qvnMessage_Matchmaking_Browse (code 8, the server's text). */
QVN_EXPORT qvnRequest qvn_Matchmaking_Browse(const char* pool,
                                             qvnMatchmakingCustomQueryData* customQueryData);

/* As above with matchmaking options (may be null) for the enqueue settings. A failed enqueue
 * answers with an error message of type qvnMessage_Matchmaking_Browse2 (code 8). */
QVN_EXPORT qvnRequest qvn_Matchmaking_Browse2(const char* pool,
                                              qvnMatchmakingOptionsHandle matchmakingOptions);

/* Cancels the enqueue of `pool` whose request hash (qvn_MatchmakingEnqueueResult_GetRequestHash)
 * is given. Answer: qvnMessage_Matchmaking_Cancel (Empty). When they do not name the current,
 * running enqueue, the answer is an error message with code 8 and "Called qvn_Matchmaking_Cancel
 * for an invalid or inactive matchmaking request". An empty pool or hash answers as
 * qvn_Matchmaking_Cancel2 does. */
QVN_EXPORT qvnRequest qvn_Matchmaking_Cancel(const char* pool, const char* requestHash);

/* Cancels the current enqueue. Answer: qvnMessage_Matchmaking_Cancel2 (Empty); without a running
 * enqueue an error message with code 8 and "Attempted to call qvn_Matchmaking_Cancel2 when the
 * user isn't in a matchmaking queue.  You should only call this after receiving a successful
 * enqueue response message." */
QVN_EXPORT qvnRequest qvn_Matchmaking_Cancel2(void);

/* Creates a room in `pool`, joins it and enqueues it. Answer:
 * qvnMessage_Matchmaking_CreateAndEnqueueRoom (MatchmakingEnqueueResultAndRoom). */
QVN_EXPORT qvnRequest qvn_Matchmaking_CreateAndEnqueueRoom(
    const char* pool, unsigned int maxUsers, bool subscribeToUpdates,
    qvnMatchmakingCustomQueryData* customQueryData);

/* As above; `matchmakingOptions` (may be null) gives the enqueue and room settings. Answer:
 * qvnMessage_Matchmaking_CreateAndEnqueueRoom2 (MatchmakingEnqueueResultAndRoom). */
QVN_EXPORT qvnRequest qvn_Matchmaking_CreateAndEnqueueRoom2(
    const char* pool, qvnMatchmakingOptionsHandle matchmakingOptions);

/* Creates a room in `pool` and joins it. Answer: qvnMessage_Matchmaking_CreateRoom (Room). */
QVN_EXPORT qvnRequest qvn_Matchmaking_CreateRoom(const char* pool, unsigned int maxUsers,
                                                 bool subscribeToUpdates);

/* As above; `matchmakingOptions` (may be null) gives the room settings. Answer:
 * qvnMessage_Matchmaking_CreateRoom2 (Room). */
QVN_EXPORT qvnRequest qvn_Matchmaking_CreateRoom2(const char* pool,
                                                  qvnMatchmakingOptionsHandle matchmakingOptions);

/* Enqueues the user (and its party) in `pool`. Answer: qvnMessage_Matchmaking_Enqueue
 * (MatchmakingEnqueueResult). */
QVN_EXPORT qvnRequest qvn_Matchmaking_Enqueue(const char* pool,
                                              qvnMatchmakingCustomQueryData* customQueryData);

/* As above with matchmaking options (may be null). Answer: qvnMessage_Matchmaking_Enqueue2
 * (MatchmakingEnqueueResult). */
QVN_EXPORT qvnRequest qvn_Matchmaking_Enqueue2(const char* pool,
                                               qvnMatchmakingOptionsHandle matchmakingOptions);

/* Enqueues the user's room in the pool it was created for. Answer:
 * qvnMessage_Matchmaking_EnqueueRoom (MatchmakingEnqueueResult). */
QVN_EXPORT qvnRequest qvn_Matchmaking_EnqueueRoom(qvnID roomID,
                                                  qvnMatchmakingCustomQueryData* customQueryData);

/* As above with matchmaking options (may be null). Answer: qvnMessage_Matchmaking_EnqueueRoom2
 * (MatchmakingEnqueueResult). */
QVN_EXPORT qvnRequest qvn_Matchmaking_EnqueueRoom2(qvnID roomID,
                                                   qvnMatchmakingOptionsHandle matchmakingOptions);

/* The administrator's view of the current enqueue. Answer:
 * qvnMessage_Matchmaking_GetAdminSnapshot (MatchmakingAdminSnapshot); without an enqueue an
 * error message with code 8 and "Attempted to call qvn_Matchmaking_GetAdminSnapshot when the
 * user isn't in a matchmaking queue.  You should only call this after receiving a successful
 * enqueue response message." */
QVN_EXPORT qvnRequest qvn_Matchmaking_GetAdminSnapshot(void);

/* The user's statistics in `pool` over `maxLevel` skill levels. An approach of 0 logs
 * "qvn_Matchmaking_GetStats: got an invalid enum value for approach, ignoring request" and
 * returns 0; one other than TRAILING and SWINGY logs "GetStats: bad approach value" and is sent
 * empty. Answer: qvnMessage_Matchmaking_GetStats (MatchmakingStats). */
QVN_EXPORT qvnRequest qvn_Matchmaking_GetStats(const char* pool, unsigned int maxLevel,
                                               qvnMatchmakingStatApproach approach);

/* Joins a room that matchmaking found. Answer: qvnMessage_Matchmaking_JoinRoom (Room). */
QVN_EXPORT qvnRequest qvn_Matchmaking_JoinRoom(qvnID roomID, bool subscribeToUpdates);

/* Reports the result of a match in a room: each pair's key with its integer value (every pair
 * is read as an integer pair; a later pair with the same key wins). A null `data` with a
 * `numItems` above 0 logs "<export>: data was null, ignoring request" and returns 0. Answer:
 * qvnMessage_Matchmaking_ReportResultInsecure (Empty). */
QVN_EXPORT qvnRequest qvn_Matchmaking_ReportResultInsecure(qvnID roomID, qvnKeyValuePair* data,
                                                           unsigned int numItems);

/* Tells the server that the match of a room has started. Answer:
 * qvnMessage_Matchmaking_StartMatch (Empty). */
QVN_EXPORT qvnRequest qvn_Matchmaking_StartMatch(qvnID roomID);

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
