// Accessors of the MatchmakingEnqueueResult record.

#include "capi/accessor.h"
#include "models/matchmaking.h"
#include "qvn_Matchmaking.h"

// clang-format off
QVN_ACCESSOR_OPTIONAL(qvn_MatchmakingEnqueueResult_GetAdminSnapshot, qvnMatchmakingAdminSnapshotHandle, MatchmakingEnqueueResult, has_admin_snapshot_, admin_snapshot_)
QVN_ACCESSOR(qvn_MatchmakingEnqueueResult_GetAverageWait, uint32_t, MatchmakingEnqueueResult, average_wait_s_)
QVN_ACCESSOR(qvn_MatchmakingEnqueueResult_GetMatchesInLastHourCount, uint32_t, MatchmakingEnqueueResult, matches_in_last_hour_)
QVN_ACCESSOR(qvn_MatchmakingEnqueueResult_GetMaxExpectedWait, uint32_t, MatchmakingEnqueueResult, max_expected_wait_s_)
QVN_ACCESSOR(qvn_MatchmakingEnqueueResult_GetRecentMatchPercentage, uint32_t, MatchmakingEnqueueResult, recent_match_percentage_)
QVN_ACCESSOR(qvn_MatchmakingEnqueueResult_GetPool, const char*, MatchmakingEnqueueResult, pool_key_)
QVN_ACCESSOR(qvn_MatchmakingEnqueueResult_GetRequestHash, const char*, MatchmakingEnqueueResult, trace_id_)
// clang-format on
