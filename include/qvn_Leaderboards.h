/* Leaderboards: entries, pages of entries and the result of a write. Every accessor takes the
 * handle of its record first and reads it without changing it; texts and handles it returns
 * belong to the message and stay valid until qvn_FreeMessage. A null handle logs "<export>: got
 * a null handle, returning a zero value" and returns the zero value given in the accessor's
 * comment (for an enumeration its _Unknown value). */
#ifndef QVN_LEADERBOARDS_H
#define QVN_LEADERBOARDS_H

#include "qvn_Handles.h"
#include "qvn_Types.h"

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
