#pragma once

// Interface of the peer-to-peer media library (libqvnp2p.so). The real-time base loads the
// library at run time and reaches it only through the three exported functions below and the
// classes they hand out.
//
// Callback objects (PeerConnectionCallbacks, MicrophoneProcessor, AudioRecord) are made by the
// caller with a reference count of 0; the library takes a reference for as long as it keeps
// one and releases it when done (Release deletes the object at zero).
//
// Every callback runs on one of the library's own threads, never inside a call into the
// library. After FreeConnection returns, no callback of that connection runs any more: a
// callback in flight is waited for, unless FreeConnection is called from inside a callback (then
// the callbacks object is released once that callback returns). FreeConnectionFactory ends the
// library's callback thread and waits for it (unless called from a callback).
//
// Remote signals are outside input: ApplyRemoteSignal and UpdateRemoteDescription log and drop a
// text that is malformed (not the expected JSON, fields of the wrong type, numbers out of range,
// missing fields, texts over their size limit); no exception leaves the library.

#include <cstddef>
#include <cstdint>

namespace quiven {
namespace p2p {

class MicrophoneProcessor {
public:
    virtual ~MicrophoneProcessor() = default;
    // One captured block, processed in place: `count` int16 samples (all channels,
    // interleaved).
    virtual void ProcessMicrophoneData(int16_t* samples, uint64_t count, uint32_t sampleRate,
                                       int32_t channels) = 0;
    virtual void AddRef() = 0;
    virtual void Release() = 0;
};

// Receives what an AudioRecord captures; implemented by the library.
class AudioRecordSink {
public:
    virtual ~AudioRecordSink() = default;
    virtual void OnData(const int16_t* samples, size_t frames, int32_t channels,
                        int32_t sampleRate) = 0;
};

// An audio source that replaces the microphone.
class AudioRecord {
public:
    virtual ~AudioRecord() = default;
    virtual void SetSink(AudioRecordSink* sink) = 0;
    virtual bool SetFormat(int32_t sampleRate, int32_t channels) = 0;
    virtual bool Start() = 0;
    virtual bool Stop() = 0;
    virtual bool IsRecording() = 0;
    virtual bool HasBuiltInEchoCancellation() = 0;
    virtual bool HasBuiltInNoiseSuppression() = 0;
    virtual void AddRef() = 0;
    virtual void Release() = 0;
};

// Channel states reported by OnChannelStateChange.
enum ChannelState : int32_t { kChannelClosed = 0, kChannelOpen = 1 };

// Channel kinds of CreateDataChannel.
enum ChannelKind : int32_t { kUnreliable = 1, kReliable = 2 };

// Kinds of signals (local and remote).
enum WebRtcType : int32_t { kOffer = 1, kAnswer = 2, kIceCandidate = 3 };

class PeerConnectionCallbacks {
public:
    virtual ~PeerConnectionCallbacks() = default;
    virtual void OnReserved() {}
    virtual void OnChannelStateChange(int32_t channelId, int32_t state) = 0;
    virtual void OnChannelData(int32_t channelId, const uint8_t* bytes, size_t length) = 0;
    virtual void OnAudioData(const char* streamId, const void* samples, int32_t bitsPerSample,
                             int32_t sampleRate, size_t channels, size_t frames,
                             uint32_t rtpTimestamp) = 0;
    // 0 new, 1 checking, 2 connected, 3 completed, 4 failed, 5 disconnected, 6 closed.
    virtual void OnIceConnectionStateChange(int32_t state) = 0;
    // A remote stream is named by the "a=msid" stream id of its media section (without one, by
    // a name of the library's). Added: its first track arrived; removed: a new remote
    // description no longer carries it. OnAudioData carries the id of the stream it belongs to.
    virtual void OnRemoteStreamAdded(const char* streamId) = 0;
    virtual void OnRemoteStreamRemoved(const char* streamId) = 0;
    virtual void OnRemoteStreamValue(const char* streamId, int64_t value) = 0;
    // Offer and answer texts are JSON {"type", "sdp"}; candidates JSON {"candidate",
    // "sdpMLineIndex", "sdpMid"}.
    virtual void OnLocalSignal(int32_t webrtcType, const char* text) = 0;
    virtual void AddRef() = 0;
    virtual void Release() = 0;
};

struct PeerConnectionOptions {
    bool reserved0 = true;
    int64_t audioBitrate = 32000;  // bit/s
    bool flag0 = false;
    bool flag1 = true;
    bool casting = false;
    int64_t videoWidth = 512;
    int64_t videoHeight = 512;
    int64_t videoFrameRate = 30;
    int64_t videoBitrate = 0;  // 0: none
    int32_t reserved1 = -1;
    bool nativeReceiver = false;
};

class PeerConnection {
public:
    // STUN: user and password null. TURN: "turn:host:port[?transport=udp|tcp]" with both set.
    virtual void AddIceServer(const char* url, const char* username, const char* password) = 0;
    virtual void CreateOffer() = 0;
    virtual void CreateDataChannel(int32_t channelId, int32_t kind) = 0;
    virtual void StartAudio() = 0;
    virtual void StartVideo() = 0;
    virtual void StopVideo() = 0;
    virtual void StartLiveVideo() = 0;
    virtual int64_t GetVideoStreamHandle() = 0;
    // False when the channel does not exist, is not open, or the engine refused the bytes.
    virtual bool SendData(int32_t channelId, const uint8_t* bytes, size_t length) = 0;
    // true: drop the local offer and answer the peer's instead.
    virtual void ResolveOfferCollision(bool yieldToPeer) = 0;
    virtual void ApplyRemoteSignal(int32_t webrtcType, const char* text) = 0;
    virtual void SetPlaybackMode(int32_t mode) = 0;
    virtual void SetVolume(double volume) = 0;
    virtual void SetMuted(bool muted) = 0;
    virtual bool GetAudioRtpTimestamp(uint32_t* timestamp) = 0;
    virtual bool IsUsingDtx() = 0;
    virtual int64_t GetLocalBitrate() = 0;
    virtual int64_t GetRemoteBitrate() = 0;
    // A plain SDP text (not JSON) that replaces the remote description.
    virtual void UpdateRemoteDescription(const char* sdp) = 0;
    virtual void SetMicrophoneProcessor(MicrophoneProcessor* processor) = 0;

protected:
    virtual ~PeerConnection() = default;
};

class PeerConnectionFactory {
public:
    virtual PeerConnection* CreateConnection(const PeerConnectionOptions& options,
                                             PeerConnectionCallbacks* callbacks) = 0;
    virtual void SetAudioDevices(const char* inputId, const char* outputId) = 0;
    virtual void Reserved() {}
    virtual void SetDtxEnabled(bool enabled) = 0;

protected:
    virtual ~PeerConnectionFactory() = default;
};

struct ConnectionFactoryOptions {
    MicrophoneProcessor* microphoneProcessor = nullptr;
    AudioRecord* audioRecord = nullptr;  // null: the library captures the microphone
    bool dtx = false;
    const char* logOptions = "";
};

extern "C" {
PeerConnectionFactory* CreateConnectionFactory(const ConnectionFactoryOptions* options);
void FreeConnectionFactory(PeerConnectionFactory* factory);
void FreeConnection(PeerConnection* connection);
// Diagnostics of a video track, by the handle GetVideoStreamHandle or OnRemoteStreamValue gave:
// the frames it has carried (encoded for a sent track, decoded for a received one) and their
// size. False when the handle names no live track. The platform library does not use it.
bool GetVideoStreamInfo(int64_t handle, uint64_t* frames, int32_t* width, int32_t* height);
}

// Names of the exports, for dlsym.
constexpr const char* kLibraryName = "libqvnp2p.so";
constexpr const char* kCreateConnectionFactoryName = "CreateConnectionFactory";
constexpr const char* kFreeConnectionFactoryName = "FreeConnectionFactory";
constexpr const char* kFreeConnectionName = "FreeConnection";
constexpr const char* kGetVideoStreamInfoName = "GetVideoStreamInfo";
using CreateConnectionFactoryFn = PeerConnectionFactory* (*)(const ConnectionFactoryOptions*);
using FreeConnectionFactoryFn = void (*)(PeerConnectionFactory*);
using FreeConnectionFn = void (*)(PeerConnection*);
using GetVideoStreamInfoFn = bool (*)(int64_t, uint64_t*, int32_t*, int32_t*);

}  // namespace p2p
}  // namespace quiven
