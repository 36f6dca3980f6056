/*
 * Gives a data connection's channel handlers one interface for incoming bytes and channel states,
 * and keeps an atomic stamp of the last activity to tell when their traffic has gone quiet.
 */
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace QVN {
namespace Platform {

class DataConnection;

// The traffic of some of a data connection's library channels.
class ChannelHandler {
public:
    ChannelHandler(uint64_t idleTimeoutMs, DataConnection* connection)
        : idleTimeoutMs_(idleTimeoutMs), connection_(connection) {}
    virtual ~ChannelHandler() = default;
    virtual void OnData(int32_t channelId, const uint8_t* bytes, size_t length) = 0;
    virtual void OnStateChange(int32_t channelId, int32_t state) = 0;
    // 1 unreliable, 2 reliable, -1 none.
    virtual int32_t GetChannelType(int32_t channelId) = 0;

    void Touch(uint64_t nowMs) { lastActivityMs_.store(nowMs); }
    // Strictly past the limit: with a timeout of 60000 and a stamp of 100000, 160000 is not yet
    // idle, 160001 is.
    bool IsIdle(uint64_t nowMs) const { return lastActivityMs_.load() + idleTimeoutMs_ < nowMs; }

protected:
    const uint64_t idleTimeoutMs_;
    std::atomic<uint64_t> lastActivityMs_{0};
    DataConnection* const connection_;
};

}  // namespace Platform
}  // namespace QVN
