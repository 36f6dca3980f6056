#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "runtime/request.h"
#include "runtime/timer.h"

namespace QVN {
namespace Platform {

// Posts the ping result of one request exactly once: the measured round trip, or 0 when no
// answer came within 5 s.
class PushPingMessageTimer : public Timer {
public:
    static constexpr int64_t kIntervalMs = 5000;
    PushPingMessageTimer(Context* context, uint64_t peerId, qvnRequest requestId)
        : Timer(kIntervalMs, kIntervalMs),
          context_(context),
          peerId_(peerId),
          requestId_(requestId) {}
    TimerAction OnFire() override;
    // Posts {peer, round trip} unless a result was posted already.
    void Post(int64_t roundTripUs);

private:
    Context* const context_;
    const uint64_t peerId_;
    const qvnRequest requestId_;
    std::atomic<bool> fired_{false};
};

// The host's ping of a peer: one PingResult message with the request's id.
class PingRequest : public Request {
public:
    explicit PingRequest(uint64_t peerId) : peerId_(peerId) {}
    void Execute(Context* context, qvnRequest requestId) override;

private:
    const uint64_t peerId_;
};

}  // namespace Platform
}  // namespace QVN
