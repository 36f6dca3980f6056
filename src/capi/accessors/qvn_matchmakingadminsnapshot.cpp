// Accessors of the MatchmakingAdminSnapshot record.

#include "capi/accessor.h"
#include "models/matchmaking.h"
#include "qvn_Matchmaking.h"

// clang-format off
QVN_ACCESSOR(qvn_MatchmakingAdminSnapshot_GetCandidates, qvnMatchmakingAdminSnapshotCandidateArrayHandle, MatchmakingAdminSnapshot, candidates_)
QVN_ACCESSOR(qvn_MatchmakingAdminSnapshot_GetMyCurrentThreshold, double, MatchmakingAdminSnapshot, my_current_threshold_)
// clang-format on
