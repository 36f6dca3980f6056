#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "networking/channelhandler.h"
#include "runtime/networktransport.h"

namespace QVN {
namespace Platform {

class BaseConnection;

// Reliable packets asked for before the channels opened, sent once they are.
class PendingPacketQueue {
public:
    void Push(int32_t channelId, std::string bytes);
    // Sends every queued packet in order (results ignored). The queue's lock is held while
    // sending, so a send that follows a flush never overtakes the flushed packets.
    void Flush(BaseConnection& connection);

private:
    std::mutex mutex_;
    std::deque<std::pair<int32_t, std::string>> entries_;
};

// Channels 1 (unreliable) and 2 (reliable): the host's packets.
class AppChannelHandler : public ChannelHandler {
public:
    static constexpr uint64_t kIdleTimeoutMs = 300000;
    // What is held for the host before it uses the connection: at most this many packets and
    // bytes; beyond either the oldest packets are dropped.
    static constexpr size_t kMaxHeldPackets = 4096;
    static constexpr size_t kMaxHeldBytes = 4 * 1024 * 1024;

    explicit AppChannelHandler(DataConnection* connection)
        : ChannelHandler(kIdleTimeoutMs, connection) {}
    ~AppChannelHandler() override;

    void OnData(int32_t channelId, const uint8_t* bytes, size_t length) override;
    void OnStateChange(int32_t channelId, int32_t state) override;
    int32_t GetChannelType(int32_t channelId) override;

    bool Send(int sendPolicy, const std::string& bytes);
    // The host has sent on, connected or accepted the connection: held packets go out.
    void MarkUsed();
    bool IsUsed() const { return used_.load(); }
    bool BothOpen() const { return bothOpen_.load(); }

private:
    void DeliverHeld();
    // Logs how many held packets were dropped since the last report (under mutex_).
    void ReportDropped();

    std::atomic<bool> used_{false};
    std::atomic<bool> bothOpen_{false};
    bool channel1Open_ = false;
    bool channel2Open_ = false;
    bool connectRequestPushed_ = false;
    bool connectedPushed_ = false;
    std::deque<std::unique_ptr<Packet>> incoming_;
    size_t heldBytes_ = 0;
    uint64_t dropped_ = 0;
    PendingPacketQueue pending_;
    std::mutex mutex_;
};

}  // namespace Platform
}  // namespace QVN
