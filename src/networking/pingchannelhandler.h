#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "networking/channelhandler.h"
#include "runtime/networktransport.h"
#include "runtime/timer.h"

namespace QVN {
namespace Platform {

// Answers the in-flight pings older than 30 s with 0 (no answer), every 10 s, while its data
// connection lives.
class Context;
class DataConnection;

class StalePingsTimer : public Timer {
public:
    static constexpr int64_t kIntervalMs = 10000;
    explicit StalePingsTimer(std::weak_ptr<DataConnection> connection)
        : Timer(kIntervalMs, kIntervalMs), connection_(std::move(connection)) {}
    TimerAction OnFire() override;

private:
    std::weak_ptr<DataConnection> connection_;
};

// Channel 3: round-trip measurement with 17-byte ping packets.
class PingChannelHandler : public ChannelHandler {
public:
    static constexpr uint64_t kIdleTimeoutMs = 60000;
    static constexpr size_t kPacketSize = 17;
    static constexpr uint64_t kStaleMs = 30000;
    using Callback = NetworkTransport::PingCallback;

    explicit PingChannelHandler(DataConnection* connection)
        : ChannelHandler(kIdleTimeoutMs, connection) {}

    void OnData(int32_t channelId, const uint8_t* bytes, size_t length) override;
    void OnStateChange(int32_t channelId, int32_t state) override;
    int32_t GetChannelType(int32_t) override { return 1; }

    void Ping(Callback callback);
    // Answers (with 0) and forgets the in-flight pings sent more than kStaleMs before `nowMs`.
    void ExpireStale(uint64_t nowMs);
    void Start(Context* context, std::weak_ptr<DataConnection> connection);

private:
    struct InFlight {
        uint64_t sentMs;
        Callback callback;
    };
    void SendRequest(uint64_t id);

    bool open_ = false;
    uint64_t nextPingId_ = 0;
    std::unordered_map<uint64_t, Callback> queuedPings_;
    std::map<uint64_t, InFlight> inFlight_;
    std::mutex mutex_;
    std::shared_ptr<StalePingsTimer> staleTimer_;
};

}  // namespace Platform
}  // namespace QVN
