// Accessors of the LeaderboardEntryArray record.

#include "capi/accessor.h"
#include "models/leaderboard.h"
#include "qvn_Leaderboards.h"

// clang-format off
QVN_ACCESSOR_ELEMENT(qvn_LeaderboardEntryArray_GetElement, qvnLeaderboardEntryHandle, LeaderboardEntryArray, data_, size_t)
QVN_ACCESSOR(qvn_LeaderboardEntryArray_GetNextUrl, const char*, LeaderboardEntryArray, next_)
QVN_ACCESSOR(qvn_LeaderboardEntryArray_GetPreviousUrl, const char*, LeaderboardEntryArray, previous_)
QVN_ACCESSOR_SIZE(qvn_LeaderboardEntryArray_GetSize, size_t, LeaderboardEntryArray, data_)
QVN_ACCESSOR(qvn_LeaderboardEntryArray_GetTotalCount, uint64_t, LeaderboardEntryArray, total_count_)
QVN_ACCESSOR_NOT_EMPTY(qvn_LeaderboardEntryArray_HasNextPage, LeaderboardEntryArray, next_)
QVN_ACCESSOR_NOT_EMPTY(qvn_LeaderboardEntryArray_HasPreviousPage, LeaderboardEntryArray, previous_)
// clang-format on
