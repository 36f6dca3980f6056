/*
 * Carries the host's packets over channels 1 and 2 and holds what cannot move yet in either
 * direction. Outgoing reliable packets wait in pending_ until both channels are open; incoming
 * packets wait in incoming_ until the host has used the connection. Use and channel opening can
 * come in either order, so DeliverHeld and OnStateChange both check for the two together, and
 * connectedPushed_ lets just one of them push the Connected state.
 */
#include "networking/appchannelhandler.h"

#include "base/log.h"
#include "networking/dataconnection.h"
#include "networking/p2pnetworktransport.h"

namespace QVN {
namespace Platform {

void PendingPacketQueue::Push(int32_t channelId, std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.emplace_back(channelId, std::move(bytes));
}

void PendingPacketQueue::Flush(BaseConnection& connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    while (!entries_.empty()) {
        const auto& entry = entries_.front();
        connection.SendData(entry.first, reinterpret_cast<const uint8_t*>(entry.second.data()),
                            entry.second.size());
        // Popped only after the send, since the pointer given to SendData points into this entry.
        entries_.pop_front();
    }
}

AppChannelHandler::~AppChannelHandler() {
    std::lock_guard<std::mutex> lock(mutex_);
    ReportDropped();
}

void AppChannelHandler::ReportDropped() {
    if (dropped_ == 0) return;
    Log(__FILE__,
        "Peer %llu: %llu packets that arrived before the host took the connection were dropped",
        static_cast<unsigned long long>(connection_->GetPeerId()),
        static_cast<unsigned long long>(dropped_));
    // Without the reset the destructor would report the same drops again.
    dropped_ = 0;
}

int32_t AppChannelHandler::GetChannelType(int32_t channelId) {
    return channelId == 1 ? 1 : channelId == 2 ? 2 : -1;
}

void AppChannelHandler::MarkUsed() {
    // Set before delivery, because DeliverHeld returns at once while the flag is false.
    used_.store(true);
    DeliverHeld();
}

bool AppChannelHandler::Send(int sendPolicy, const std::string& bytes) {
    MarkUsed();
    if (connection_->GetState() != kStateConnected) connection_->EnsureConnecting();
    int32_t channel = -1;
    if (sendPolicy == 0)
        channel = 1;
    else if (sendPolicy == 1)
        channel = 2;
    else if (sendPolicy == 2)
        Log(__FILE__, "AppChannelHandler::GetChannelIdFromPolicy: Unknown qvnSendPolicy");
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (bothOpen_.load()) {
        // Reliable packets still waiting from before the channels opened go first.
        pending_.Flush(*connection_);
        return connection_->SendData(channel, data, bytes.size());
    }
    // Only policy 1 waits for the channels: a policy 0 packet sent too early is refused with
    // false. True below means queued, not sent.
    if (sendPolicy != 1) return false;
    pending_.Push(channel, bytes);
    // The channels may have opened between the first check and the Push, with OnStateChange's
    // flush already past, so the flag is read again.
    if (bothOpen_.load()) pending_.Flush(*connection_);
    return true;
}

void AppChannelHandler::OnData(int32_t channelId, const uint8_t* bytes, size_t length) {
    auto packet = std::make_unique<Packet>();
    packet->senderId = connection_->GetPeerId();
    packet->bytes.assign(reinterpret_cast<const char*>(bytes), length);
    // The reverse of Send's mapping: channel 1 gives policy 0, channel 2 gives policy 1.
    packet->sendPolicy = channelId == 1 ? 0 : 1;
    bool pushRequest = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        incoming_.push_back(std::move(packet));
        heldBytes_ += length;
        // Until the host takes the connection, the peer decides how much arrives: the oldest
        // packets give way.
        while (!used_.load() && !incoming_.empty() &&
               (incoming_.size() > kMaxHeldPackets || heldBytes_ > kMaxHeldBytes)) {
            heldBytes_ -= incoming_.front()->bytes.size();
            incoming_.pop_front();
            if (dropped_++ == 0)
                Log(__FILE__,
                    "Peer %llu: more than %zu packets or %zu bytes arrived before the host took "
                    "the connection; dropping the oldest",
                    static_cast<unsigned long long>(connection_->GetPeerId()), kMaxHeldPackets,
                    kMaxHeldBytes);
        }
        // Only the first packet before use raises a connect request; later ones just wait in the
        // queue.
        if (!used_.load() && !connectRequestPushed_) {
            connectRequestPushed_ = true;
            pushRequest = true;
        }
    }
    if (pushRequest)
        connection_->OnConnectRequest();
    else
        DeliverHeld();
}

void AppChannelHandler::DeliverHeld() {
    if (!used_.load()) return;
    bool pushConnected = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Delivering under mutex_ keeps arrival order when OnData and MarkUsed run on different
        // threads.
        while (!incoming_.empty()) {
            connection_->GetTransport()->DeliverPacket(std::move(incoming_.front()));
            incoming_.pop_front();
        }
        heldBytes_ = 0;
        ReportDropped();
        if (bothOpen_.load() && !connectedPushed_) {
            connectedPushed_ = true;
            pushConnected = true;
        }
    }
    if (pushConnected) connection_->PushStateChange(qvnPeerConnectionState_Connected);
}

void AppChannelHandler::OnStateChange(int32_t channelId, int32_t state) {
    const bool open = state == 1;
    bool pushConnected = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (channelId == 1)
            channel1Open_ = open;
        else if (channelId == 2)
            channel2Open_ = open;
        else
            return;
        // Goes back to false when either channel closes, and Send then queues reliable packets
        // again.
        bothOpen_.store(channel1Open_ && channel2Open_);
        if (!bothOpen_.load()) return;
        if (used_.load() && !connectedPushed_) {
            connectedPushed_ = true;
            pushConnected = true;
        }
    }
    if (pushConnected) connection_->PushStateChange(qvnPeerConnectionState_Connected);
    pending_.Flush(*connection_);
}

}  // namespace Platform
}  // namespace QVN
