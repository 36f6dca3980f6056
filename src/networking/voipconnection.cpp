/*
 * Moves one peer's decoded audio from OnAudioData through a ring to the PCM readers, with
 * voiceMutex_ held on both sides because they may run on different threads. State changes and
 * connect requests become host messages that carry a record built by PeerRecord. Methods that need
 * the library connection fetch it on each call and handle null, so they may be called before it
 * exists.
 */
#include "networking/voipconnection.h"

#include "base/log.h"
#include "models/networking.h"
#include "networking/p2pnetworktransport.h"

namespace QVN {
namespace Platform {

namespace {

NetworkingPeer PeerRecord(uint64_t peerId, qvnPeerConnectionState state) {
    NetworkingPeer peer;
    peer.id_ = peerId;
    peer.state_ = state;
    return peer;
}

}  // namespace

VoipConnection::VoipConnection(uint64_t peerId, ConnectionId localId,
                               P2PNetworkTransport* transport)
    : BaseConnection(peerId, kConnectionTypeVoice, localId, transport) {}

void VoipConnection::OnPeerConnectionCreated(bool /*answering*/) {
    quiven::p2p::PeerConnection* connection = GetPeerConnection();
    if (connection == nullptr) return;
    connection->StartAudio();
    connection->SetPlaybackMode(GetTransport()->GetPlaybackMode());
    // ApplyMicrophoneMute does nothing while there is no library connection, so a mute chosen
    // earlier takes effect through this call.
    ApplyMicrophoneMute();
}

void VoipConnection::OnInternalStateChange(uint8_t state) {
    // Just the connected state is announced from here; the states passed to OnStateChange are
    // posted there.
    if (state != kStateConnected) return;
    PostPeerMessage(qvnMessage_Notification_Voip_StateChange,
                    PeerRecord(GetPeerId(), qvnPeerConnectionState_Connected));
}

void VoipConnection::OnConnectRequest() {
    PostPeerMessage(qvnMessage_Notification_Voip_ConnectRequest,
                    PeerRecord(GetPeerId(), qvnPeerConnectionState_Unknown));
}

void VoipConnection::OnStateChange(qvnPeerConnectionState state) {
    Log(__FILE__, "Connection to %llu closed: %s", static_cast<unsigned long long>(GetPeerId()),
        PeerStateToString(state));
    PostPeerMessage(qvnMessage_Notification_Voip_StateChange, PeerRecord(GetPeerId(), state));
}

void VoipConnection::OnAudioData(const void* samples, int32_t /*bitsPerSample*/, int32_t sampleRate,
                                 size_t channels, size_t frames, uint32_t rtpTimestamp) {
    // Fetched before the lock is taken, so that the mutex covers the ring alone and no call into
    // the transport.
    const int32_t outputRate = GetTransport()->GetOutputSampleRate();
    std::lock_guard<std::mutex> lock(voiceMutex_);
    // The samples must be 16-bit integers: the cast relies on it and bitsPerSample is not
    // consulted.
    ring_.InsertVoiceData(static_cast<const int16_t*>(samples), sampleRate, channels, frames,
                          rtpTimestamp, outputRate);
}

void VoipConnection::ApplyMicrophoneMute() {
    quiven::p2p::PeerConnection* connection = GetPeerConnection();
    if (connection == nullptr) return;
    P2PNetworkTransport* transport = GetTransport();
    // Either cause mutes. The result is worked out from both on each call, so the end of a system
    // call restores the host's own choice once this runs again.
    const bool muted = transport->GetMicrophoneMuteState() == qvnVoipMuteState_Muted ||
                       transport->IsSystemVoipActive();
    connection->SetMuted(muted);
}

bool VoipConnection::IsTimedOut() {
    // Tested first, so the base's rule is not consulted at all in this state.
    if (GetState() == kStateInitialized) return false;
    return BaseConnection::IsTimedOut();
}

size_t VoipConnection::GetPCM(int16_t* buffer, size_t max) {
    std::lock_guard<std::mutex> lock(voiceMutex_);
    return ring_.ReadVoiceData(buffer, max);
}

size_t VoipConnection::GetPCMFloat(float* buffer, size_t max) {
    std::lock_guard<std::mutex> lock(voiceMutex_);
    return ring_.ReadVoiceData(buffer, max);
}

size_t VoipConnection::GetPCMWithTimestamp(int16_t* buffer, size_t max, uint32_t* timestamp) {
    std::lock_guard<std::mutex> lock(voiceMutex_);
    // Samples and timestamp come from one call under the lock, so no newly arrived audio can get
    // between them.
    return ring_.ReadVoiceDataWithTimestamp(buffer, max, timestamp);
}

size_t VoipConnection::GetPCMWithTimestampFloat(float* buffer, size_t max, uint32_t* timestamp) {
    std::lock_guard<std::mutex> lock(voiceMutex_);
    return ring_.ReadVoiceDataWithTimestamp(buffer, max, timestamp);
}

size_t VoipConnection::GetPCMSize() {
    // The count is a snapshot: once the lock is released, new audio or another reader may change
    // the ring. A reader must go by what its own read returns.
    std::lock_guard<std::mutex> lock(voiceMutex_);
    return ring_.BufferedSamples();
}

uint32_t VoipConnection::GetSyncTimestamp() {
    quiven::p2p::PeerConnection* connection = GetPeerConnection();
    if (connection == nullptr) {
        Log(__FILE__, "GetSyncTimestamp() called before the connection was created.");
        return 0;
    }
    // Starts at 0, so a failed query that leaves it untouched returns 0, the same as a missing
    // connection. The caller can tell these apart from a real timestamp of 0 by the log alone.
    uint32_t timestamp = 0;
    if (!connection->GetAudioRtpTimestamp(&timestamp))
        Log(__FILE__, "GetAudioRtpTimestamp() failed.");
    return timestamp;
}

qvnVoipDtxState VoipConnection::GetDtxState() {
    quiven::p2p::PeerConnection* connection = GetPeerConnection();
    // Unknown is kept apart from Disabled, so the host can tell a connection that does not exist
    // yet from one not using DTX.
    if (connection == nullptr) return qvnVoipDtxState_Unknown;
    return connection->IsUsingDtx() ? qvnVoipDtxState_Enabled : qvnVoipDtxState_Disabled;
}

int64_t VoipConnection::GetLocalBitrate() {
    quiven::p2p::PeerConnection* connection = GetPeerConnection();
    // 0 also stands for a missing connection, so it does not prove that one exists and is silent.
    return connection != nullptr ? connection->GetLocalBitrate() : 0;
}

int64_t VoipConnection::GetRemoteBitrate() {
    quiven::p2p::PeerConnection* connection = GetPeerConnection();
    return connection != nullptr ? connection->GetRemoteBitrate() : 0;
}

}  // namespace Platform
}  // namespace QVN
