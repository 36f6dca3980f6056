#pragma once

// The records the peer-to-peer transport fills itself (no JSON form): a peer's connection state
// and the outcome of a ping.

#include <cstdint>

#include "qvn_Enums.h"
#include "qvn_Types.h"

namespace QVN {
namespace Platform {

// A peer and the state of the connection to it.
struct NetworkingPeer {
    qvnID id_ = 0;
    qvnPeerConnectionState state_ = qvnPeerConnectionState_Unknown;

    static const char* TypeName() { return "NetworkingPeer"; }
};

// The outcome of one ping: the round-trip time in microseconds, 0 when the ping timed out.
struct PingResult {
    uint64_t id_ = 0;
    int64_t ping_time_usec_ = 0;

    static const char* TypeName() { return "PingResult"; }
};

}  // namespace Platform
}  // namespace QVN
