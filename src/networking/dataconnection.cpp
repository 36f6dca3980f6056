/*
 * Carries packets and pings for one peer: channels 1 and 2 belong to the app handler, channel 3 to
 * the ping handler. Outgoing packets are queued on the caller's thread and sent by a task on the
 * runner; channel events go directly to the handler their id selects. Start has to wait until a
 * shared_ptr owns the object, because it calls shared_from_this.
 */
#include "networking/dataconnection.h"

#include <string>

#include "base/log.h"
#include "models/networking.h"
#include "networking/p2pnetworktransport.h"

namespace QVN {
namespace Platform {

DataConnection::DataConnection(uint64_t peerId, ConnectionId localId,
                               P2PNetworkTransport* transport,
                               std::shared_ptr<SequencedRunner> runner)
    : BaseConnection(peerId, kConnectionTypeData, localId, transport),
      appChannels_(this),
      pingChannel_(this),
      runner_(std::move(runner)) {}

void DataConnection::Start() {
    Context* context = GetTransport()->GetContext();
    if (context != nullptr)
        pingChannel_.Start(context, std::static_pointer_cast<DataConnection>(shared_from_this()));
}

ChannelHandler* DataConnection::HandlerOf(int32_t channelId) {
    if (channelId == 1 || channelId == 2) return &appChannels_;
    if (channelId == 3) return &pingChannel_;
    return nullptr;
}

// True means queued, not sent. A policy other than 1 needs both app channels open; on a new
// connection it therefore returns false, though Connect has been called. Policy 1 is queued even
// while they are closed.
bool DataConnection::SendPacket(int sendPolicy, const void* bytes, size_t length) {
    if (GetState() != kStateConnected) Connect();
    if (!appChannels_.BothOpen() && sendPolicy != 1) return false;
    bool post;
    {
        std::lock_guard<std::mutex> lock(outgoingMutex_);
        outgoing_.emplace_back(sendPolicy, std::string(static_cast<const char*>(bytes), length));
        // Read and set under the lock that SendQueued clears it under, so a packet is either
        // picked up by the pending task or posts a new one: three quick sends post one task.
        post = !drainQueued_;
        drainQueued_ = true;
    }
    // One runner task sends every packet queued until it runs, in order: a burst of sends wakes
    // the runner once instead of once per packet.
    if (post) {
        // Weak, so that a waiting task does not keep a removed connection alive.
        std::weak_ptr<BaseConnection> weak = weak_from_this();
        runner_->Run([weak] {
            if (std::shared_ptr<BaseConnection> self = weak.lock())
                static_cast<DataConnection&>(*self).SendQueued();
        });
    }
    return true;
}

void DataConnection::SendQueued() {
    for (;;) {
        std::deque<std::pair<int, std::string>> batch;
        {
            std::lock_guard<std::mutex> lock(outgoingMutex_);
            if (outgoing_.empty()) {
                drainQueued_ = false;
                return;
            }
            // Taken out whole so that sending runs without the lock; the loop returns for packets
            // queued meanwhile.
            batch.swap(outgoing_);
        }
        for (const auto& packet : batch) {
            appChannels_.Touch(Now());
            appChannels_.Send(packet.first, packet.second);
        }
    }
}

void DataConnection::Ping(NetworkTransport::PingCallback callback) {
    pingChannel_.Ping(std::move(callback));
}

void DataConnection::PushStateChange(qvnPeerConnectionState state) {
    Log(__FILE__, "Pushing a state change message for peer %llu: %s",
        static_cast<unsigned long long>(GetPeerId()), PeerStateToString(state));
    NetworkingPeer peer;
    peer.id_ = GetPeerId();
    peer.state_ = state;
    PostPeerMessage(qvnMessage_Notification_Networking_ConnectionStateChange, peer);
    LogStateChangeEvent(state);
}

void DataConnection::OnPeerConnectionCreated(bool answering) {
    if (answering) return;
    for (int32_t channel : {1, 2, 3})
        CreateDataChannel(channel, HandlerOf(channel)->GetChannelType(channel));
}

void DataConnection::OnConnectRequest() {
    Log(__FILE__, "Pushing a connection request message from %llu",
        static_cast<unsigned long long>(GetPeerId()));
    NetworkingPeer peer;
    peer.id_ = GetPeerId();
    peer.state_ = qvnPeerConnectionState_Unknown;
    PostPeerMessage(qvnMessage_Notification_Networking_PeerConnectRequest, peer);
}

void DataConnection::OnConnect() {
    appChannels_.MarkUsed();
}

void DataConnection::OnAccept() {
    appChannels_.MarkUsed();
}

void DataConnection::OnStateChange(qvnPeerConnectionState state) {
    // A timeout reaches the host only if the app channels are marked used; a close is reported
    // either way.
    if (state == qvnPeerConnectionState_Timeout) {
        if (appChannels_.IsUsed()) PushStateChange(state);
    } else if (state == qvnPeerConnectionState_Closed) {
        PushStateChange(state);
    }
}

void DataConnection::OnChannelStateChange(int32_t channelId, int32_t state) {
    ChannelHandler* handler = HandlerOf(channelId);
    if (handler == nullptr) {
        Log(__FILE__, "Ignoring unknown channel with id=%d", channelId);
        return;
    }
    handler->OnStateChange(channelId, state);
}

void DataConnection::OnChannelData(int32_t channelId, const uint8_t* bytes, size_t length) {
    ChannelHandler* handler = HandlerOf(channelId);
    if (handler == nullptr) {
        Log(__FILE__, "Ignoring unknown channel with id=%d", channelId);
        return;
    }
    handler->OnData(channelId, bytes, length);
    handler->Touch(Now());
}

// Anything not connected is left to IsTimedOut. The first check on the time since the last state
// change protects a fresh connection, whose handlers may still hold a stamp of 0 and would look
// idle at once.
bool DataConnection::IsIdle() {
    if (GetState() != kStateConnected) return false;
    const uint64_t now = Now();
    if (now - LastStateChangeMs() <= kIdleAfterMs) return false;
    return appChannels_.IsIdle(now) && pingChannel_.IsIdle(now);
}

}  // namespace Platform
}  // namespace QVN
