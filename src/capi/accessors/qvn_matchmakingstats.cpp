// Accessors of the MatchmakingStats record.

#include "capi/accessor.h"
#include "models/matchmaking.h"
#include "qvn_Matchmaking.h"

// clang-format off
QVN_ACCESSOR(qvn_MatchmakingStats_GetDrawCount, uint32_t, MatchmakingStats, draw_count_)
QVN_ACCESSOR(qvn_MatchmakingStats_GetLossCount, uint32_t, MatchmakingStats, loss_count_)
QVN_ACCESSOR(qvn_MatchmakingStats_GetSkillLevel, uint32_t, MatchmakingStats, skill_level_)
QVN_ACCESSOR(qvn_MatchmakingStats_GetSkillMean, double, MatchmakingStats, skill_mean_)
QVN_ACCESSOR(qvn_MatchmakingStats_GetSkillStandardDeviation, double, MatchmakingStats, skill_standard_deviation_)
QVN_ACCESSOR(qvn_MatchmakingStats_GetWinCount, uint32_t, MatchmakingStats, win_count_)
// clang-format on
