// Accessors of the MatchmakingNotification record.

#include "capi/accessor.h"
#include "models/matchmaking.h"
#include "qvn_Matchmaking.h"

// clang-format off
QVN_ACCESSOR(qvn_MatchmakingNotification_GetAddedByUserId, qvnID, MatchmakingNotification, added_by_user_id_)
QVN_ACCESSOR(qvn_MatchmakingNotification_GetRoom, qvnRoomHandle, MatchmakingNotification, matchmade_room_)
QVN_ACCESSOR(qvn_MatchmakingNotification_GetTraceId, const char*, MatchmakingNotification, trace_id_)
// clang-format on
