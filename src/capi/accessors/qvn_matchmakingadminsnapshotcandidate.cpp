// Accessors of the MatchmakingAdminSnapshotCandidate record.

#include "capi/accessor.h"
#include "models/matchmaking.h"
#include "qvn_Matchmaking.h"

// clang-format off
QVN_ACCESSOR(qvn_MatchmakingAdminSnapshotCandidate_GetCanMatch, bool, MatchmakingAdminSnapshotCandidate, can_match_)
QVN_ACCESSOR(qvn_MatchmakingAdminSnapshotCandidate_GetMyTotalScore, double, MatchmakingAdminSnapshotCandidate, my_total_score_)
QVN_ACCESSOR(qvn_MatchmakingAdminSnapshotCandidate_GetTheirCurrentThreshold, double, MatchmakingAdminSnapshotCandidate, their_current_threshold_)
QVN_ACCESSOR(qvn_MatchmakingAdminSnapshotCandidate_GetTheirTotalScore, double, MatchmakingAdminSnapshotCandidate, their_total_score_)
QVN_ACCESSOR(qvn_MatchmakingAdminSnapshotCandidate_GetTraceId, const char*, MatchmakingAdminSnapshotCandidate, trace_id_)
// clang-format on
