#pragma once

// The request behind qvn_Net_Ping: it pings one peer through the Context's networking object and
// posts exactly one qvnMessage_Notification_Networking_PingResult with its own id, carrying the
// round trip in microseconds, or 0 when no answer came within 5000 ms.

#include <atomic>
#include <cstdint>
#include <memory>

#include "runtime/request.h"
#include "runtime/timer.h"

namespace QVN {
namespace Platform {

class Context;

// Posts the outcome of one ping request once: the first caller of TryPost wins.
class PingOutcome {
public:
    PingOutcome(Context* context, uint64_t peerId, qvnRequest requestId)
        : context_(context), peerId_(peerId), requestId_(requestId) {}

    // Posts the result with `roundTripUs` unless a result was already posted; true when this
    // call posted it.
    bool TryPost(int64_t roundTripUs);

private:
    Context* context_;
    const uint64_t peerId_;
    const qvnRequest requestId_;
    std::atomic<bool> fired_{false};
};

// The time-out of one ping request: fires once, 5000 ms after it is started, and posts time 0
// unless the answer came first.
class PushPingMessageTimer : public Timer {
public:
    static constexpr int64_t kTimeoutMs = 5 * 1000;

    explicit PushPingMessageTimer(std::shared_ptr<PingOutcome> outcome)
        : Timer(kTimeoutMs, kTimeoutMs), outcome_(std::move(outcome)) {}

    TimerAction OnFire() override;

private:
    std::shared_ptr<PingOutcome> outcome_;
};

class PingRequest : public Request {
public:
    explicit PingRequest(uint64_t peerId) : peerId_(peerId) {}

    uint64_t GetPeerId() const { return peerId_; }
    void Execute(Context* context, qvnRequest requestId) override;

private:
    const uint64_t peerId_;
};

}  // namespace Platform
}  // namespace QVN
