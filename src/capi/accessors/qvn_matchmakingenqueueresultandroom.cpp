// Accessors of the MatchmakingEnqueueResultAndRoom record.

#include "capi/accessor.h"
#include "models/matchmaking.h"
#include "qvn_Matchmaking.h"

// clang-format off
QVN_ACCESSOR(qvn_MatchmakingEnqueueResultAndRoom_GetMatchmakingEnqueueResult, qvnMatchmakingEnqueueResultHandle, MatchmakingEnqueueResultAndRoom, matchmaking_enqueue_result_)
QVN_ACCESSOR(qvn_MatchmakingEnqueueResultAndRoom_GetRoom, qvnRoomHandle, MatchmakingEnqueueResultAndRoom, viewer_room_)
// clang-format on
