// Accessors of the MatchmakingCandidate record.

#include "capi/accessor.h"
#include "models/matchmaking.h"
#include "qvn_Matchmaking.h"

// clang-format off
QVN_ACCESSOR(qvn_MatchmakingCandidate_GetEntryHash, const char*, MatchmakingCandidate, trace_id_)
QVN_ACCESSOR(qvn_MatchmakingCandidate_GetUserId, qvnID, MatchmakingCandidate, user_id_)
// clang-format on
