// Accessors of the MatchmakingAdminSnapshotCandidateArray record.

#include "capi/accessor.h"
#include "models/matchmaking.h"
#include "qvn_Matchmaking.h"

// clang-format off
QVN_ACCESSOR_ELEMENT(qvn_MatchmakingAdminSnapshotCandidateArray_GetElement, qvnMatchmakingAdminSnapshotCandidateHandle, MatchmakingAdminSnapshotCandidateArray, data_, size_t)
QVN_ACCESSOR_SIZE(qvn_MatchmakingAdminSnapshotCandidateArray_GetSize, size_t, MatchmakingAdminSnapshotCandidateArray, data_)
// clang-format on
