// Accessors of the MatchmakingCandidateArray record.

#include "capi/accessor.h"
#include "models/matchmaking.h"
#include "qvn_Matchmaking.h"

// clang-format off
QVN_ACCESSOR_ELEMENT(qvn_MatchmakingCandidateArray_GetElement, qvnMatchmakingCandidateHandle, MatchmakingCandidateArray, data_, size_t)
QVN_ACCESSOR(qvn_MatchmakingCandidateArray_GetNextUrl, const char*, MatchmakingCandidateArray, next_)
QVN_ACCESSOR_SIZE(qvn_MatchmakingCandidateArray_GetSize, size_t, MatchmakingCandidateArray, data_)
QVN_ACCESSOR_NOT_EMPTY(qvn_MatchmakingCandidateArray_HasNextPage, MatchmakingCandidateArray, next_)
// clang-format on
