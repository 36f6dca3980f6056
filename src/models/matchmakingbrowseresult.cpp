/*
 * Lends out the rooms stored inside a browse result, so the returned pointer must not outlive that
 * result.
 */
#include "models/matchmakingbrowseresult.h"

namespace QVN {
namespace Platform {

const RoomArray* RoomsOfMatchmakingBrowseResult(const MatchmakingBrowseResult& result) {
    return &result.rooms_;
}

}  // namespace Platform
}  // namespace QVN
