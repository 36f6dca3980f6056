#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "models/systemstate.h"

namespace QVN {
namespace Platform {

class Context;
class RtcBase;
struct SystemVoipState;

// The VoIP face of the networking object.
class VoipInterface {
public:
    // A copy of the system-voice state last handed to the transport. Default: the empty state.
    virtual SystemVoipState GetSystemVoipState() { return SystemVoipState(); }
    virtual ~VoipInterface() = default;
    // The platform's system VoIP changed to `state`. Default: nothing.
    virtual void SystemVoipStateChanged(const SystemVoipState& /*state*/) {}
    // The capture and playback devices the platform chose (empty: the system's default).
    // Default: nothing.
    virtual void SelectAudioDevices(const std::string& /*inputDeviceId*/,
                                    const std::string& /*outputDeviceId*/) {}
};

// One received packet: made by the data connection, owned by whoever pops it with ReadPacket
// (the host releases it with qvn_Packet_Free).
struct Packet {
    uint64_t senderId = 0;
    // The data; a std::string, so a zero byte always follows the last data byte.
    std::string bytes;
    // 0 unreliable (arrived on channel 1), 1 reliable (channel 2).
    uint8_t sendPolicy = 0;
};

// Peer-to-peer networking: handed to the Context at initialization, which owns it from then on.
// The host's qvn_Net_ exports, matchmaking's candidate pings and the push handler's incoming
// signalling all end here.
class NetworkTransport {
public:
    // Receives (peer id, round trip in microseconds); 0 microseconds means no answer.
    using PingCallback = std::function<void(uint64_t peerId, int64_t roundTripUs)>;

    virtual ~NetworkTransport() = default;
    // Keeps the Context and starts the transport's timers (their first firings are held until
    // the Context is initialized).
    virtual void Start(Context* context) = 0;
    // Keeps a share of the connection factory's owner.
    virtual void SetRtcBase(std::shared_ptr<RtcBase> rtcBase) = 0;
    // The oldest received packet, or null when none is waiting.
    virtual std::unique_ptr<Packet> ReadPacket() = 0;
    // Sends `size` bytes to `peerId` with the qvnSendPolicy value `sendPolicy`.
    virtual bool SendPacket(uint64_t peerId, size_t size, const void* bytes, int sendPolicy) = 0;
    virtual void Connect(uint64_t peerId) = 0;
    virtual void Accept(uint64_t peerId) = 0;
    virtual void Close(uint64_t peerId) = 0;
    virtual bool IsConnected(uint64_t peerId) = 0;
    // The VoIP face, or null where the transport has none.
    virtual VoipInterface* GetVoip() { return nullptr; }
    // Measures the round trip to `peerId`; `callback` runs once a reply (or no reply) is known.
    virtual void Ping(uint64_t peerId, PingCallback callback) = 0;
    // Accepts the members of the current room; false outside a room.
    virtual bool AcceptForRoom() = 0;
    // Sends to every other member of the current room; false outside a room.
    virtual bool SendToRoom(size_t size, const void* bytes, int sendPolicy) = 0;
    virtual void CloseForRoom() = 0;
    // A peer's signalling message that arrived as a push notification: the sender's user id
    // and the message text. Runs on a request worker.
    virtual void OnSignalMessage(uint64_t senderId, const std::string& blob) = 0;
};

}  // namespace Platform
}  // namespace QVN
