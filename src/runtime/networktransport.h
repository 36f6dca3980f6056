#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "models/systemstate.h"
#include "qvn_Enums.h"
#include "qvn_Types.h"
#include "qvn_Voip.h"

struct qvnVoipOptions;

namespace QVN {
namespace Platform {

class Context;
class RtcBase;
struct SystemVoipState;

// The VoIP face of the networking object: voice connections to peers (connection type 2),
// their decoded audio, the microphone's filter and mute, the options of new connections, and
// the platform's system VoIP. The qvn_Voip_ exports reach it through Context::GetNetworkingVoip
// on the host's threads; the local-service back end reports the system-VoIP state and the audio
// devices to it. A peer without a voice connection is no error: readers answer 0.
class VoipInterface {
public:
    virtual ~VoipInterface() = default;

    // Gets or makes the voice connection to `peerId` and connects it.
    virtual void StartVoip(qvnID peerId) = 0;
    // Removes the voice connection to `peerId`; the peer is told.
    virtual void StopVoip(qvnID peerId) = 0;
    // Gets or makes the voice connection to `peerId` and accepts its request.
    virtual void AcceptVoip(qvnID peerId) = 0;
    // Reads up to `size` samples of the peer's decoded voice at the output rate; returns the
    // count (0 without a voice connection or while the system VoIP is active).
    virtual size_t GetPCM(qvnID peerId, int16_t* buffer, size_t size) = 0;
    virtual size_t GetPCMFloat(qvnID peerId, float* buffer, size_t size) = 0;
    // Samples waiting for the peer.
    virtual size_t GetPCMSize(qvnID peerId) = 0;
    // 1 -> 24000 Hz, 2 -> 44100 Hz, 3 -> 48000 Hz; anything else raises "Unknown sample rate".
    virtual void SetOutputSampleRate(qvnVoipSampleRate rate) = 0;
    // The host's filter over captured audio, run on whole captured blocks (null: none).
    virtual void SetMicrophoneFilterCallback(qvnVoipMicrophoneFilterCallback callback) = 0;
    // The same, run on blocks of at most `size` samples.
    virtual void SetMicrophoneFilterCallbackWithFixedSizeBuffer(
        qvnVoipMicrophoneFilterCallback callback, size_t size) = 0;
    // With system-VoIP passthrough on, goes to the platform; otherwise stored and applied to
    // every voice connection.
    virtual void SetMicrophoneMuted(qvnVoipMuteState state) = 0;
    // Applies the microphone mute to every voice connection.
    virtual void UpdateConnectionsMuteState() = 0;
    // The voice connection's current audio RTP timestamp.
    virtual uint32_t GetSyncTimestamp(qvnID peerId) = 0;
    // Reads from the oldest block only and reports its RTP timestamp.
    virtual size_t GetPCMWithTimestamp(qvnID peerId, int16_t* buffer, size_t size,
                                       uint32_t* timestamp) = 0;
    virtual size_t GetPCMWithTimestampFloat(qvnID peerId, float* buffer, size_t size,
                                            uint32_t* timestamp) = 0;
    // The platform's system VoIP changed to `state`.
    virtual void OnSystemVoipStateChanged(const SystemVoipState& state) = 0;
    // The peers the system VoIP carries (passthrough only): each gets a voice connection.
    virtual void SetSystemVoipPeers(const qvnID* peerIds, size_t count) = 0;
    // One block of system-VoIP audio of `peerId` (16-bit, 48000 Hz, mono).
    virtual void OnSystemVoipPCM(qvnID peerId, const int16_t* samples, size_t count,
                                 uint32_t rtpTimestamp) = 0;
    virtual bool IsSystemVoipPassthrough() = 0;
    // A copy of the system-VoIP state last handed over (shared memory handle -1).
    virtual SystemVoipState GetSystemVoipState() = 0;
    // Whether system-VoIP audio is being received.
    virtual bool HasSystemVoipAudio() = 0;
    // Passthrough off and the status ACTIVE.
    virtual bool IsSystemVoipActive() = 0;
    // The playback mode handed to new voice connections.
    virtual int GetPlaybackMode() = 0;
    virtual qvnVoipDtxState GetIsConnectionUsingDtx(qvnID peerId) = 0;
    virtual qvnVoipBitrate GetLocalBitrate(qvnID peerId) = 0;
    virtual qvnVoipBitrate GetRemoteBitrate(qvnID peerId) = 0;
    // Bit rate and DTX of connections made from now on; null raises "Voip options must be
    // passed in to set new connection options".
    virtual void SetNewConnectionOptions(const qvnVoipOptions* options) = 0;
    // The capture and playback devices the platform chose (empty: the system's default).
    virtual void SetAudioDevices(const std::string& inputDeviceId,
                                 const std::string& outputDeviceId) = 0;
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
