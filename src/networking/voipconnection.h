#pragma once

// The voice connection (type 2) to one peer. The peer-to-peer library captures, encodes, sends,
// receives and decodes the audio; this connection switches the library connection's audio on,
// applies the microphone mute, tells the host about requests and state changes, and keeps the
// peer's decoded audio in a receive ring that the host reads through the transport's VoIP face.

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "networking/baseconnection.h"
#include "voice/hasvoicedata.h"

namespace QVN {
namespace Platform {

class VoipConnection : public BaseConnection, public HasVoiceDataConstants {
public:
    VoipConnection(uint64_t peerId, ConnectionId localId, P2PNetworkTransport* transport);

    void OnPeerConnectionCreated(bool answering) override;
    void OnInternalStateChange(uint8_t state) override;
    void OnConnectRequest() override;
    void OnStateChange(qvnPeerConnectionState state) override;
    void OnAudioData(const void* samples, int32_t bitsPerSample, int32_t sampleRate,
                     size_t channels, size_t frames, uint32_t rtpTimestamp) override;
    void ApplyMicrophoneMute() override;
    // A voice connection is never closed for idleness.
    bool IsIdle() override { return false; }
    // Never while INITIALIZED; otherwise the base's rule.
    bool IsTimedOut() override;

    // The receive ring, read by host threads.
    size_t GetPCM(int16_t* buffer, size_t max);
    size_t GetPCMFloat(float* buffer, size_t max);
    size_t GetPCMWithTimestamp(int16_t* buffer, size_t max, uint32_t* timestamp);
    size_t GetPCMWithTimestampFloat(float* buffer, size_t max, uint32_t* timestamp);
    size_t GetPCMSize();

    // The library connection's current audio RTP timestamp; 0 before it exists.
    uint32_t GetSyncTimestamp();
    // What the library connection reports; Unknown (0) before it exists.
    qvnVoipDtxState GetDtxState();
    int64_t GetLocalBitrate();
    int64_t GetRemoteBitrate();

private:
    std::mutex voiceMutex_;
    HasVoiceData ring_;
};

}  // namespace Platform
}  // namespace QVN
