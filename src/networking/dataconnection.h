#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "networking/appchannelhandler.h"
#include "networking/baseconnection.h"
#include "networking/pingchannelhandler.h"

namespace QVN {
namespace Platform {

class SequencedRunner;

// The connection of type 1 ("data"): the host's packets on channels 1 and 2, pings on 3.
class DataConnection : public BaseConnection {
public:
    static constexpr uint64_t kIdleAfterMs = 60000;

    DataConnection(uint64_t peerId, ConnectionId localId, P2PNetworkTransport* transport,
                   std::shared_ptr<SequencedRunner> runner);

    // Starts the stale-ping timer; the transport calls it once the connection is shared.
    void Start();
    bool SendPacket(int sendPolicy, const void* bytes, size_t length);
    void Ping(NetworkTransport::PingCallback callback);
    void PushStateChange(qvnPeerConnectionState state);
    void SetInternal(bool internal) { internal_.store(internal); }
    PingChannelHandler& GetPingChannel() { return pingChannel_; }
    uint64_t Now() const { return NowMs(); }

    void OnPeerConnectionCreated(bool answering) override;
    void OnInternalStateChange(uint8_t) override {}
    void OnConnectRequest() override;
    void OnConnect() override;
    void OnAccept() override;
    void OnStateChange(qvnPeerConnectionState state) override;
    void OnChannelStateChange(int32_t channelId, int32_t state) override;
    void OnChannelData(int32_t channelId, const uint8_t* bytes, size_t length) override;
    bool IsInternal() const override { return internal_.load(); }
    bool IsIdle() override;

private:
    ChannelHandler* HandlerOf(int32_t channelId);
    // On the runner: sends the queued packets, oldest first, until none is left.
    void SendQueued();

    std::atomic<bool> internal_{false};
    AppChannelHandler appChannels_;
    PingChannelHandler pingChannel_;
    std::shared_ptr<SequencedRunner> runner_;
    // Packets (send policy, bytes) waiting for the runner; drainQueued_: a SendQueued task is
    // posted or running.
    std::mutex outgoingMutex_;
    std::deque<std::pair<int, std::string>> outgoing_;
    bool drainQueued_ = false;
};

}  // namespace Platform
}  // namespace QVN
