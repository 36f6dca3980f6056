// Accessors of the MatchmakingRoomArray record.

#include "capi/accessor.h"
#include "models/room.h"
#include "qvn_Matchmaking.h"

// clang-format off
QVN_ACCESSOR_ELEMENT(qvn_MatchmakingRoomArray_GetElement, qvnMatchmakingRoomHandle, MatchmakingRoomArray, data_, size_t)
QVN_ACCESSOR_SIZE(qvn_MatchmakingRoomArray_GetSize, size_t, MatchmakingRoomArray, data_)
// clang-format on
