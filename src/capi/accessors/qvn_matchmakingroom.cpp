// Accessors of the MatchmakingRoom record.

#include "capi/accessor.h"
#include "models/room.h"
#include "qvn_Matchmaking.h"

// clang-format off
QVN_ACCESSOR(qvn_MatchmakingRoom_GetPingTime, uint32_t, MatchmakingRoom, ping_ms_)
QVN_ACCESSOR_EXPR(qvn_MatchmakingRoom_GetRoom, qvnRoomHandle, MatchmakingRoom, m)
QVN_ACCESSOR_EXPR(qvn_MatchmakingRoom_HasPingTime, bool, MatchmakingRoom, m.ping_ms_ > 0)
// clang-format on
