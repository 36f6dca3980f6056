// Accessors of the LeaderboardEntry record.

#include "capi/accessor.h"
#include "models/leaderboard.h"
#include "qvn_Leaderboards.h"

// clang-format off
QVN_ACCESSOR(qvn_LeaderboardEntry_GetExtraData, const void*, LeaderboardEntry, extra_data_)
QVN_ACCESSOR_SIZE(qvn_LeaderboardEntry_GetExtraDataLength, uint32_t, LeaderboardEntry, extra_data_)
QVN_ACCESSOR(qvn_LeaderboardEntry_GetRank, int32_t, LeaderboardEntry, rank_)
QVN_ACCESSOR(qvn_LeaderboardEntry_GetScore, int64_t, LeaderboardEntry, score_)
QVN_ACCESSOR(qvn_LeaderboardEntry_GetTimestamp, uint64_t, LeaderboardEntry, timestamp_)
QVN_ACCESSOR(qvn_LeaderboardEntry_GetUser, qvnUserHandle, LeaderboardEntry, user_)
// clang-format on
