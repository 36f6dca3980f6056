#pragma once

#include <cstdint>
#include <tuple>

namespace QVN {
namespace Platform {

// One connection object of one side: the epoch is the creating transport's start time (ms since
// 1970, wall clock) and seq that transport's connection counter from 0. Ordered by epoch, then
// seq.
struct ConnectionId {
    uint64_t epoch = 0;
    uint64_t seq = 0;
};

inline bool operator==(const ConnectionId& a, const ConnectionId& b) {
    return a.epoch == b.epoch && a.seq == b.seq;
}
inline bool operator!=(const ConnectionId& a, const ConnectionId& b) {
    return !(a == b);
}
inline bool operator<(const ConnectionId& a, const ConnectionId& b) {
    return std::tie(a.epoch, a.seq) < std::tie(b.epoch, b.seq);
}

// Connection types: one connection per (peer, type).
constexpr uint8_t kConnectionTypeData = 1;
constexpr uint8_t kConnectionTypeVoice = 2;

// "data", "voice" or "unknown".
inline const char* ConnectionTypeText(uint8_t type) {
    return type == kConnectionTypeData    ? "data"
           : type == kConnectionTypeVoice ? "voice"
                                          : "unknown";
}

}  // namespace Platform
}  // namespace QVN
