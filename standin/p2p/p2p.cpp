// The peer-to-peer media library over GStreamer's webrtcbin: ICE through libnice (STUN and
// TURN), DTLS-SCTP data channels, Opus audio over SRTP.
//
// Threads: every factory runs one event thread that delivers the connection callbacks (never
// inside a call into the library). webrtcbin and libnice run their own threads; microphone
// blocks are processed on the capture streaming thread.
//
// Test knobs (environment, read when a connection is made): QVNP2P_LOCAL_ADDRESSES, a
// comma-separated list of local addresses to gather host candidates on (default: every
// interface); QVNP2P_RELAY_ONLY=1 gathers and uses relay candidates only;
// QVNP2P_PLAYBACK_FILE=<path> plays remote audio into that file (raw S16LE, 48000 Hz, mono) in
// place of the output device (read when playback starts).
// QVNP2P_TONE_HZ=<Hz> sends the synthetic tone at that pitch in place of the capture device (a
// demo's hosts each at a pitch of their own).
// QVNP2P_SOURCE_RUNS_AHEAD=1 lets the audio or video source of a send chain push its first
// blocks before any element started after it is started, as a busy machine may schedule it (the
// source's first push is waited for, at most 5 s).

#include "quiven/p2p.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <memory>
#include <mutex>
#include <utility>

#include "connectioncore.h"
#include "engine.h"

namespace quiven {
namespace p2p {

using namespace detail;

namespace {

// Hands the blocks of the factory's audio record to the send chains of its connections.
class RecordSink : public AudioRecordSink {
public:
    explicit RecordSink(FactoryCore* core) : core_(core) {}
    void OnData(const int16_t* samples, size_t frames, int32_t channels,
                int32_t sampleRate) override {
        if (!samples || frames == 0 || channels <= 0 || sampleRate <= 0) return;
        const size_t bytes = frames * static_cast<size_t>(channels) * sizeof(int16_t);
        std::lock_guard<std::mutex> lock(core_->sourcesMutex);
        for (GstElement* src : core_->recordSources) {
            GstCaps* caps =
                gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout",
                                    G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, sampleRate,
                                    "channels", G_TYPE_INT, channels, nullptr);
            GstCaps* current = gst_app_src_get_caps(GST_APP_SRC(src));
            if (!current || !gst_caps_is_equal(current, caps))
                gst_app_src_set_caps(GST_APP_SRC(src), caps);
            if (current) gst_caps_unref(current);
            gst_caps_unref(caps);
            GstBuffer* buffer = gst_buffer_new_memdup(samples, bytes);
            gst_app_src_push_buffer(GST_APP_SRC(src), buffer);
        }
    }

private:
    FactoryCore* core_;
};

class Connection : public PeerConnection {
public:
    explicit Connection(std::shared_ptr<ConnectionCore> core) : core_(std::move(core)) {}
    ~Connection() override { core_->Close(); }

    void AddIceServer(const char* url, const char* user, const char* password) override {
        core_->AddIceServer(url, user, password);
    }
    void CreateOffer() override { core_->CreateOffer(); }
    void CreateDataChannel(int32_t id, int32_t kind) override {
        core_->CreateDataChannel(id, kind);
    }
    void StartAudio() override { core_->StartAudio(); }
    void StartVideo() override { core_->StartVideo(); }
    void StopVideo() override { core_->StopVideo(); }
    // A live-video session sends the video and the microphone (mixed with game audio by its
    // microphone processor).
    void StartLiveVideo() override {
        core_->StartAudio();
        core_->StartVideo();
    }
    int64_t GetVideoStreamHandle() override { return core_->VideoHandle(); }
    bool SendData(int32_t id, const uint8_t* bytes, size_t length) override {
        return core_->SendData(id, bytes, length);
    }
    void ResolveOfferCollision(bool yieldToPeer) override {
        core_->ResolveOfferCollision(yieldToPeer);
    }
    void ApplyRemoteSignal(int32_t type, const char* text) override {
        core_->ApplyRemoteSignal(type, text);
    }
    void SetPlaybackMode(int32_t mode) override { core_->SetPlaybackMode(mode); }
    void SetVolume(double volume) override { core_->SetVolume(volume); }
    void SetMuted(bool muted) override { core_->SetMuted(muted); }
    bool GetAudioRtpTimestamp(uint32_t* timestamp) override {
        return core_->GetAudioRtpTimestamp(timestamp);
    }
    bool IsUsingDtx() override { return core_->IsUsingDtx(); }
    int64_t GetLocalBitrate() override { return core_->LocalBitrate(); }
    int64_t GetRemoteBitrate() override { return core_->RemoteBitrate(); }
    void UpdateRemoteDescription(const char* sdp) override { core_->UpdateRemoteDescription(sdp); }
    void SetMicrophoneProcessor(MicrophoneProcessor* processor) override {
        core_->SetMicrophoneProcessor(processor);
    }

private:
    std::shared_ptr<ConnectionCore> core_;
};

class Factory : public PeerConnectionFactory {
public:
    explicit Factory(const ConnectionFactoryOptions& options)
        : core_(std::make_shared<FactoryCore>()), sink_(core_.get()) {
        core_->log = Logger(options.logOptions && *options.logOptions);
        core_->dtx = options.dtx;
        core_->events = EventThread::Start();
        core_->microphoneProcessor = options.microphoneProcessor;
        if (core_->microphoneProcessor) core_->microphoneProcessor->AddRef();
        core_->audioRecord = options.audioRecord;
        if (core_->audioRecord) {
            core_->audioRecord->AddRef();
            core_->audioRecord->SetSink(&sink_);
        }
    }

    ~Factory() override {
        if (AudioRecord* record = core_->audioRecord) {
            record->Stop();
            record->SetSink(nullptr);
            record->Release();
            core_->audioRecord = nullptr;
        }
        {
            std::lock_guard<std::mutex> lock(core_->sourcesMutex);
            for (GstElement* e : core_->recordSources) gst_object_unref(e);
            core_->recordSources.clear();
        }
        core_->events->Stop();
        if (core_->microphoneProcessor) core_->microphoneProcessor->Release();
        core_->microphoneProcessor = nullptr;
    }

    PeerConnection* CreateConnection(const PeerConnectionOptions& options,
                                     PeerConnectionCallbacks* callbacks) override {
        auto core = std::make_shared<ConnectionCore>(core_, options, callbacks);
        core->Init();
        return new Connection(std::move(core));
    }

    void SetAudioDevices(const char* inputId, const char* outputId) override {
        {
            std::lock_guard<std::mutex> lock(core_->devicesMutex);
            core_->inputDevice = inputId ? inputId : "";
            core_->outputDevice = outputId ? outputId : "";
        }
        core_->log("audio devices set (input %s, output %s)",
                   inputId && *inputId ? "given" : "default",
                   outputId && *outputId ? "given" : "default");
    }

    void SetDtxEnabled(bool enabled) override { core_->dtx = enabled; }

private:
    std::shared_ptr<FactoryCore> core_;
    RecordSink sink_;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) PeerConnectionFactory* CreateConnectionFactory(
    const ConnectionFactoryOptions* options) {
    static std::once_flag once;
    static bool initialized = false;
    std::call_once(once, [] { initialized = gst_init_check(nullptr, nullptr, nullptr); });
    if (!initialized) return nullptr;
    ConnectionFactoryOptions defaults;
    return new Factory(options ? *options : defaults);
}

__attribute__((visibility("default"))) void FreeConnectionFactory(PeerConnectionFactory* factory) {
    delete static_cast<Factory*>(factory);
}

__attribute__((visibility("default"))) void FreeConnection(PeerConnection* connection) {
    delete static_cast<Connection*>(connection);
}

__attribute__((visibility("default"))) bool GetVideoStreamInfo(int64_t handle, uint64_t* frames,
                                                               int32_t* width, int32_t* height) {
    std::shared_ptr<VideoStats> stats = VideoRegistry::Get().Find(handle);
    if (!stats) return false;
    if (frames) *frames = stats->frames.load();
    if (width) *width = stats->width.load();
    if (height) *height = stats->height.load();
    return true;
}

}  // extern "C"

}  // namespace p2p
}  // namespace quiven
