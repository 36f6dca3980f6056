// Accessors of the MatchmakingEnqueuedUserArray record.

#include "capi/accessor.h"
#include "models/room.h"
#include "qvn_Matchmaking.h"

// clang-format off
QVN_ACCESSOR_ELEMENT(qvn_MatchmakingEnqueuedUserArray_GetElement, qvnMatchmakingEnqueuedUserHandle, MatchmakingEnqueuedUserArray, data_, size_t)
QVN_ACCESSOR_SIZE(qvn_MatchmakingEnqueuedUserArray_GetSize, size_t, MatchmakingEnqueuedUserArray, data_)
// clang-format on
