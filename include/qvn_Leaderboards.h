/* Leaderboards: the requests that read pages of entries and write the user's entry, and the
 * accessors of entries, pages of entries and the result of a write. Every accessor takes the
 * handle of its record first and reads it without changing it; texts and handles it returns
 * belong to the message and stay valid until qvn_FreeMessage. A null handle logs "<export>: got
 * a null handle, returning a zero value" and returns the zero value given in the accessor's
 * comment (for an enumeration its _Unknown value). */
#ifndef QVN_LEADERBOARDS_H
#define QVN_LEADERBOARDS_H

#include "qvn_Enums.h"
#include "qvn_Handles.h"
#include "qvn_Types.h"

/* Requests. Each returns at once with the id of its request (0 when nothing was queued) and
 * posts one message of the type named in its comment later, with that id; a failure arrives as
 * an error message of the same type. A null leaderboard name logs "<export>: leaderboardName was
 * null, ignoring request" and an enumeration argument at its unknown value logs "<export>: got an
 * invalid enum value for <argument>, ignoring request"; each returns 0 (only the first bad
 * argument is logged). Texts and bytes are copied before the export returns. */

/* Up to `limit` entries of everyone (qvnLeaderboardFilterType_None) or of the user's friends
 * (_Friends), from the top (qvnLeaderboardStartAt_Top), around the user (_CenteredOnViewer), or
 * around the user and from the top when the user has no entry (_CenteredOnViewerOrTop). Answer:
 * qvnMessage_Leaderboard_GetEntries (LeaderboardEntryArray). */
QVN_EXPORT qvnRequest qvn_Leaderboard_GetEntries(const char* leaderboardName, int limit,
                                                 qvnLeaderboardFilterType filter,
                                                 qvnLeaderboardStartAt startAt);

/* Up to `limit` entries after the first `afterRank` (0: from the top). Answer:
 * qvnMessage_Leaderboard_GetEntriesAfterRank (LeaderboardEntryArray). */
QVN_EXPORT qvnRequest qvn_Leaderboard_GetEntriesAfterRank(const char* leaderboardName, int limit,
                                                          uint64_t afterRank);

/* The page after a page of entries. A page without one logs "<export>: caught an
 * QVNPlatformException: This array has no more pages." and returns 0; a null page logs the
 * null-handle line and returns 0. The page is only read during the call. Answer:
 * qvnMessage_Leaderboard_GetNextEntries (LeaderboardEntryArray). */
QVN_EXPORT qvnRequest qvn_Leaderboard_GetNextEntries(const qvnLeaderboardEntryArrayHandle handle);

/* The page before a page of entries; as above, with "This array has no previous pages.". Answer:
 * qvnMessage_Leaderboard_GetPreviousEntries (LeaderboardEntryArray). */
QVN_EXPORT qvnRequest
qvn_Leaderboard_GetPreviousEntries(const qvnLeaderboardEntryArrayHandle handle);

/* Writes the user's entry: `score`, and `extraDataLength` bytes of `extraData` kept with it (a
 * null `extraData` sends none, whatever the length). The server keeps the better score unless
 * `forceUpdate` is set. Answer: qvnMessage_Leaderboard_WriteEntry (LeaderboardUpdateStatus). */
QVN_EXPORT qvnRequest qvn_Leaderboard_WriteEntry(const char* leaderboardName, int64_t score,
                                                 const void* extraData,
                                                 unsigned int extraDataLength, bool forceUpdate);

/* LeaderboardEntry */

/* The entry's extra data: the bytes decoded from "extra_data_base64" (zero bytes included; a
 * pointer to an empty text when there are none). Read as many bytes as
 * qvn_LeaderboardEntry_GetExtraDataLength gives. Null handle: null. */
QVN_EXPORT const void* qvn_LeaderboardEntry_GetExtraData(const qvnLeaderboardEntryHandle obj);

/* The number of bytes of the extra data. Null handle: 0. */
QVN_EXPORT uint32_t qvn_LeaderboardEntry_GetExtraDataLength(const qvnLeaderboardEntryHandle obj);

/* The entry's rank ("rank"). Null handle: 0. */
QVN_EXPORT int32_t qvn_LeaderboardEntry_GetRank(const qvnLeaderboardEntryHandle obj);

/* The entry's score ("score"). Null handle: 0. */
QVN_EXPORT int64_t qvn_LeaderboardEntry_GetScore(const qvnLeaderboardEntryHandle obj);

/* When the score was written ("timestamp"). Null handle: 0. */
QVN_EXPORT uint64_t qvn_LeaderboardEntry_GetTimestamp(const qvnLeaderboardEntryHandle obj);

/* The user of the entry ("user"); never null for an entry. Null handle: null. */
QVN_EXPORT qvnUserHandle qvn_LeaderboardEntry_GetUser(const qvnLeaderboardEntryHandle obj);

/* LeaderboardEntryArray */

/* Element `index` of the list, in reply order. An index at or past the size logs
 * "qvn_LeaderboardEntryArray_GetElement: caught an std::exception: invalid vector<T> subscript"
 * and returns null. Null handle: null. */
QVN_EXPORT qvnLeaderboardEntryHandle
qvn_LeaderboardEntryArray_GetElement(const qvnLeaderboardEntryArrayHandle obj, size_t index);

/* The next-page URL ("" when there is no next page). Null handle: null. */
QVN_EXPORT const char* qvn_LeaderboardEntryArray_GetNextUrl(
    const qvnLeaderboardEntryArrayHandle obj);

/* The previous-page URL ("" when there is no previous page). Null handle: null. */
QVN_EXPORT const char* qvn_LeaderboardEntryArray_GetPreviousUrl(
    const qvnLeaderboardEntryArrayHandle obj);

/* The number of elements. Null handle: 0. */
QVN_EXPORT size_t qvn_LeaderboardEntryArray_GetSize(const qvnLeaderboardEntryArrayHandle obj);

/* The number of entries of the whole leaderboard ("total_count" of "summary"). Null handle: 0. */
QVN_EXPORT uint64_t
qvn_LeaderboardEntryArray_GetTotalCount(const qvnLeaderboardEntryArrayHandle obj);

/* Whether the next-page URL is not empty. Null handle: false. */
QVN_EXPORT bool qvn_LeaderboardEntryArray_HasNextPage(const qvnLeaderboardEntryArrayHandle obj);

/* Whether the previous-page URL is not empty. Null handle: false. */
QVN_EXPORT bool qvn_LeaderboardEntryArray_HasPreviousPage(const qvnLeaderboardEntryArrayHandle obj);

/* LeaderboardUpdateStatus */

/* Whether the write changed the leaderboard ("did_update"). Null handle: false. */
QVN_EXPORT bool qvn_LeaderboardUpdateStatus_GetDidUpdate(
    const qvnLeaderboardUpdateStatusHandle obj);

#endif /* QVN_LEADERBOARDS_H */
