#pragma once

#include "models/matchmaking.h"
#include "models/room.h"

namespace QVN {
namespace Platform {

// The answer to a matchmaking browse: the enqueue result, then the rooms offered. The result
// comes first, so a pointer to the browse result is also a pointer to its enqueue result.
// Assembled by matchmaking, never parsed as one object.
struct MatchmakingBrowseResult {
    MatchmakingEnqueueResult enqueue_result_;
    RoomArray rooms_;

    static const char* TypeName() { return "MatchmakingBrowseResult"; }
};

}  // namespace Platform
}  // namespace QVN
