// Accessors of the MatchmakingBrowseResult record.

#include "capi/accessor.h"
#include "models/matchmakingbrowseresult.h"
#include "qvn_Matchmaking.h"

// clang-format off
QVN_ACCESSOR(qvn_MatchmakingBrowseResult_GetEnqueueResult, qvnMatchmakingEnqueueResultHandle, MatchmakingBrowseResult, enqueue_result_)
QVN_ACCESSOR(qvn_MatchmakingBrowseResult_GetRooms, qvnMatchmakingRoomArrayHandle, MatchmakingBrowseResult, rooms_)
// clang-format on
