/*
 * Measures the round trip to one peer: Ping numbers a callback and sends its request at once, or
 * queues it until OnStateChange reports the channel open. OnData echoes the peer's requests and
 * matches replies to in-flight entries by number, while StalePingsTimer has ExpireStale answer the
 * ones left over. The maps, the counter and the open flag are shared under mutex_; packets are
 * sent and callbacks run with it released.
 */
#include "networking/pingchannelhandler.h"

#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include "base/log.h"
#include "networking/dataconnection.h"

namespace QVN {
namespace Platform {

namespace {

constexpr uint8_t kRequest = 'p';
constexpr uint8_t kReply = 'P';

int64_t WallClockMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void PutLittleEndian(uint8_t* out, uint64_t value) {
    // Written by shifts, so the packet is the same whatever the host's byte order: 258 (0x0102)
    // becomes 02 01 and six zero bytes.
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t GetLittleEndian(const uint8_t* in) {
    uint64_t value = 0;
    // The cast must precede the shift: a byte promoted to int is too narrow for shifts of up to 56
    // bits.
    for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
    return value;
}

}  // namespace

TimerAction StalePingsTimer::OnFire() {
    std::shared_ptr<DataConnection> connection = connection_.lock();
    if (!connection) return TimerAction::Stop;
    connection->GetPingChannel().ExpireStale(connection->Now());
    return TimerAction::Reschedule;
}

void PingChannelHandler::Start(Context* context, std::weak_ptr<DataConnection> connection) {
    staleTimer_ = std::make_shared<StalePingsTimer>(std::move(connection));
    staleTimer_->Start(context);
}

void PingChannelHandler::Ping(Callback callback) {
    if (connection_->GetState() != kStateConnected) {
        // The peer's side takes a ping's connection without asking its host.
        connection_->SetInternal(true);
        connection_->EnsureConnecting();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t id = nextPingId_++;
    // Tested under the lock that OnStateChange flushes under, so a ping cannot enter the queue
    // just after the flush and be stranded there.
    if (open_) {
        // Recorded before the send, so that even an immediate reply finds its entry.
        inFlight_[id] = {connection_->Now(), std::move(callback)};
        lock.unlock();
        SendRequest(id);
    } else {
        queuedPings_[id] = std::move(callback);
    }
}

void PingChannelHandler::SendRequest(uint64_t id) {
    uint8_t packet[kPacketSize];
    packet[0] = kRequest;
    PutLittleEndian(packet + 1, id);
    // The reply brings this time back, so the entry needs no copy of it; sentMs comes from the
    // connection's clock and serves expiry alone.
    PutLittleEndian(packet + 9, static_cast<uint64_t>(WallClockMicroseconds()));
    connection_->SendData(3, packet, kPacketSize);
}

void PingChannelHandler::OnData(int32_t channelId, const uint8_t* bytes, size_t length) {
    if (length < kPacketSize) {
        Log(__FILE__, "Invalid ping packet received, expected at least %d bytes",
            static_cast<int>(kPacketSize));
        return;
    }
    if (bytes[0] == kRequest) {
        uint8_t reply[kPacketSize];
        std::memcpy(reply, bytes, kPacketSize);
        reply[0] = kReply;
        // Id and time go back untouched, so the sender compares two readings of its own clock and
        // the peers' clocks need not agree.
        connection_->SendData(channelId, reply, kPacketSize);
        return;
    }
    if (bytes[0] != kReply) {
        Log(__FILE__, "Invalid ping packet type byte 0x%02x", bytes[0]);
        return;
    }
    const uint64_t id = GetLittleEndian(bytes + 1);
    Callback callback;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = inFlight_.find(id);
        if (it == inFlight_.end()) {
            Log(__FILE__, "Got a reply for an unexpected packet with id=%llu",
                static_cast<unsigned long long>(id));
            return;
        }
        // Taking the callback and erasing the entry under one lock lets either the reply or
        // ExpireStale answer a ping, not both; a duplicate reply ends in the branch above.
        callback = std::move(it->second.callback);
        inFlight_.erase(it);
    }
    const auto sent = static_cast<int64_t>(GetLittleEndian(bytes + 9));
    int64_t roundTrip = WallClockMicroseconds() - sent;
    // 0 means no answer to the callback, so a measured time is at least 1, even if the wall clock
    // was set back meanwhile.
    if (roundTrip < 1) roundTrip = 1;
    if (callback) callback(connection_->GetPeerId(), roundTrip);
}

void PingChannelHandler::OnStateChange(int32_t /*channelId*/, int32_t state) {
    std::vector<uint64_t> toSend;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = state == 1;
        if (!open_) return;
        // A queued ping ages from here, not from the call to Ping, so a slow connect does not
        // expire it.
        const uint64_t now = connection_->Now();
        for (auto& queued : queuedPings_) {
            inFlight_[queued.first] = {now, std::move(queued.second)};
            toSend.push_back(queued.first);
        }
        queuedPings_.clear();
    }
    for (uint64_t id : toSend) SendRequest(id);
}

void PingChannelHandler::ExpireStale(uint64_t nowMs) {
    std::vector<Callback> expired;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = inFlight_.begin();
        // Ids and send times rise together, so the first fresh entry ends the scan. A ping stamped
        // 1000 is kept at 31000 and expires at 31001.
        while (it != inFlight_.end() && it->second.sentMs + kStaleMs < nowMs) {
            expired.push_back(std::move(it->second.callback));
            it = inFlight_.erase(it);
        }
    }
    // Called outside the lock: a callback may ping again.
    const uint64_t peer = connection_->GetPeerId();
    for (Callback& callback : expired)
        if (callback) callback(peer, 0);
}

}  // namespace Platform
}  // namespace QVN
