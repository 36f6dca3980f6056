#pragma once

// A peer-to-peer connection over webrtcbin: the pipeline and its signalling (connection.cpp), its
// data channels (datachannels.cpp), the tracks the peer sends (remotetracks.cpp), the audio send
// and receive chains (audio.cpp), the played mix (playback.cpp) and the video chains
// (video.cpp).

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine.h"
#include "playback.h"
#include "quiven/p2p.h"

namespace quiven {
namespace p2p {
namespace detail {

// Limits of the peer's signal texts: a session description (with its candidates) is a few
// kilobytes, a candidate line a few hundred bytes.
constexpr size_t kMaxSignalBytes = 256 * 1024;
constexpr size_t kMaxCandidateBytes = 4096;
constexpr int kOpusPayloadType = 111;
constexpr int kVp8PayloadType = 96;
// VP8 codes sides of at most 16383 pixels.
constexpr int64_t kMaxVideoSide = 16383;
constexpr int64_t kMaxFrameRate = 240;
// How long an offer waits for a track just started to reach the engine with its format.
constexpr std::chrono::milliseconds kFormatWait(1000);
// How long a session that lost its peer stays "disconnected" before it is "failed".
constexpr std::chrono::milliseconds kDisconnectedGrace(30000);

// What GStreamer signal handlers and promises hold: the connection's core and the generation
// of the pipeline they were made for (a pipeline replaced after an offer collision is
// ignored).
class ConnectionCore;
struct HandlerData {
    std::weak_ptr<ConnectionCore> core;
    uint64_t generation;
};
// A remote track: its media section and the stream that section names now (it changes when an
// updated description names another stream there).
struct RemoteTrack {
    std::string mid;    // empty when the engine could not tie the track to its section
    std::string kind;   // "audio" or "video"
    int64_t video = 0;  // a video track's handle
    std::mutex mutex;   // guards stream
    std::string stream;
};
// ... and for a remote track's chain, that track.
struct StreamHandlerData : HandlerData {
    std::shared_ptr<RemoteTrack> track;
};

class ConnectionCore : public std::enable_shared_from_this<ConnectionCore> {
public:
    ConnectionCore(std::shared_ptr<FactoryCore> factory, const PeerConnectionOptions& options,
                   PeerConnectionCallbacks* callbacks);

    ~ConnectionCore();
    void Init();
    void Close();
    void AddIceServer(const char* url, const char* user, const char* password);
    void CreateOffer();

    // An offer names a sent track's RTP source only once the engine knows the track's format,
    // which comes with its first data: a track started just before (video switched on for a
    // renegotiation) is waited for, at most kFormatWait, so that the peer can tell its packets
    // from the other tracks'.
    void AwaitSendFormats();
    void CreateDataChannel(int32_t id, int32_t kind);
    void StartAudio();

    // The video track: switched on and off. A stopped track sends nothing and has no handle;
    // the caller renegotiates after either change. The engine cannot turn a section that a
    // negotiation stopped sending back on, so a track started after such a stop is a new one,
    // on a section of its own.
    void StartVideo();
    void StopVideo();
    int64_t VideoHandle();
    bool SendData(int32_t id, const uint8_t* bytes, size_t length);
    void ResolveOfferCollision(bool yieldToPeer);
    void ApplyRemoteSignal(int32_t type, const char* text);
    void UpdateRemoteDescription(const char* sdp);

    // Whether an updated description from the peer is a new offer on this connection (the peer
    // renegotiates from its side: it adds, renames or ends streams) rather than the answer to
    // ours: only an offer of ours still unanswered can be answered, and an answer never offers
    // both DTLS roles. A peer that renegotiates keeps the role it holds, and its new offer may
    // have as many sections as ours, or fewer.
    bool IsNewOffer(const std::string& sdp);

    // The volume of the played mix (the audio callbacks get the streams as they arrived).
    void SetVolume(double volume);
    void SetMuted(bool muted);
    // Non-zero: the remote audio is also played on the output device (opened now, with the
    // device or file chosen now); 0 stops it and closes the device.
    void SetPlaybackMode(int32_t mode);
    bool GetAudioRtpTimestamp(uint32_t* out);
    bool IsUsingDtx();
    int64_t LocalBitrate();
    int64_t RemoteBitrate();
    void SetMicrophoneProcessor(MicrophoneProcessor* processor);

private:
    struct IceServer {
        std::string url, user, password;
        bool withCredentials;
    };
    struct PendingCandidate {
        guint mline;
        std::string candidate;
    };

    void ApplyCheckedRemoteSignal(int32_t type, const char* text);
    HandlerData* NewHandlerData();
    static void FreeHandlerData(gpointer data);
    static std::shared_ptr<ConnectionCore> Resolve(gpointer data);

    // Queues a callback on the factory's event thread.
    void Deliver(std::function<void(PeerConnectionCallbacks*)> f);
    void BuildPipeline();

    struct Detached {
        GstElement* pipeline = nullptr;
        std::vector<GstWebRTCDataChannel*> channels;
    };

    // Takes the pipeline out (under mutex_); every handler of it is stale from here on.
    Detached DetachPipeline();

    // Stops a detached pipeline; outside mutex_, since stopping waits for the engine's threads,
    // which may be about to take it.
    static void DestroyDetached(Detached old);

    // Stops a pipeline whose bus nobody reads and lets it go: the messages queued on the bus
    // hold their sources, so they are dropped first, or the pipeline (with its device) would
    // never be finalized.
    static void DestroyPipeline(GstElement* pipeline);
    bool IsCurrent(gpointer data) const;
    void Connect(gpointer instance, const char* signal, GCallback callback);
    void ApplyIceServer(const IceServer& server);
    void SetRemoteDescription(GstWebRTCSDPType type, const std::string& sdpText);

    // Remote description in place: candidates held back go to the engine.
    void FlushCandidates(gpointer data);
    void OnLocalDescription(GstWebRTCSessionDescription* desc, int32_t kind, gpointer data);
    static GstWebRTCSessionDescription* TakeDescription(GstPromise* promise, const char* field);
    static void OnOfferCreated(GstPromise* promise, gpointer data);
    static void OnAnswerCreated(GstPromise* promise, gpointer data);

    // Whether a description was applied; the engine's reason is logged when it was not.
    bool DescriptionApplied(GstPromise* promise, const char* what);
    static void OnRemoteOfferSet(GstPromise* promise, gpointer data);
    static void OnRemoteAnswerSet(GstPromise* promise, gpointer data);
    static void OnDescriptionSet(GstPromise* promise, gpointer data);

    // With every stream bundled there is one ICE transport, and its state is the connection's
    // ICE state. (The element's own collated state leaves out a data-only session.)
    void HookIceTransport(gpointer data);
    static void OnIceTransportState(GObject* ice, GParamSpec*, gpointer data);

    // ICE's agent declares a pair that stops answering failed at once. A session that was up
    // reports "disconnected" first, as WebRTC engines do, and "failed" only when it stays so for
    // kDisconnectedGrace; any other state meanwhile cancels that.
    void ReportIceState(int32_t value);
    void ReportIceStateNow(int32_t value);
    static void OnIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data);
    static void OnIceStateNotify(GstElement* webrtc, GParamSpec*, gpointer data);
    static void OnRemoteDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data);

    struct ChannelData {
        std::weak_ptr<ConnectionCore> core;
        int32_t id;
        uint64_t generation;
    };

    void AttachChannel(GstWebRTCDataChannel* channel, int32_t id);
    static std::shared_ptr<ConnectionCore> ResolveChannel(gpointer data);
    void ReportChannelState(int32_t id, GstWebRTCDataChannelState state);
    static void OnChannelStateNotify(GstWebRTCDataChannel* channel, GParamSpec*, gpointer data);
    void DeliverChannelData(int32_t id, const void* bytes, size_t size);
    static void OnChannelMessageData(GstWebRTCDataChannel*, GBytes* bytes, gpointer data);
    static void OnChannelMessageString(GstWebRTCDataChannel*, gchar* text, gpointer data);
    static GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer data);

    // --- audio -----------------------------------------------------------------------------

    // Microphone (or record, or synthetic source) -> 48 kHz mono S16 -> processors -> Opus ->
    // RTP -> webrtcbin.
    void BuildAudioSend();

    // Waits (at most 5 s) until `source` has pushed its first block downstream and that push
    // has returned, or its streaming task has stopped.
    static void WaitForFirstPush(GstElement* source);

    // The chosen capture device, else the default one, or a synthetic tone when the machine
    // has none. A chosen device that cannot be opened gives way to the default one.
    GstElement* MakeCaptureSource();

    // The default capture device, or a synthetic tone when the machine has none; `name` says
    // which.
    static constexpr const char* kSyntheticSource = "a synthetic source";
    GstElement* MakeDefaultCaptureSource(std::string* name);
    static GstElement* MakeTone(double frequency);
    static GstPadProbeReturn OnMicrophoneBlock(GstPad*, GstPadProbeInfo* info, gpointer data);

    // --- playback --------------------------------------------------------------------------

    // Hands one decoded block of a remote stream's chain to the playback mix.
    void Play(GstAppSink* chain, const std::vector<int16_t>& samples);
    void StartPlayback();

    // The mix of the remote streams, played in real time. A live silent source paced by the
    // system clock makes the output's blocks of 10 ms; each block is filled with the mix as it
    // passes. The output runs in a pipeline of its own, so that a device that fails never holds
    // up the connection or its audio callbacks.
    static GstPadProbeReturn OnOutputBlock(GstPad*, GstPadProbeInfo* info, gpointer data);

    // Under playbackMutex_: the mix -> the output device (or the test file).
    void BuildPlayback();

    // Ends playback and closes the device; the next non-zero mode opens it again.
    void StopPlayback();

    // --- video -----------------------------------------------------------------------------

    // A generated moving pattern (there is no camera or screen to capture) -> I420 at the
    // connection's size and frame rate -> valve -> VP8 -> RTP -> webrtcbin. Under mutex_.
    bool BuildVideoSend();

    // The direction a media section announces (RFC 3264: send and receive when it names none).
    static GstWebRTCRTPTransceiverDirection DirectionOf(const GstSDPMedia* media);

    // Under mutex_: what the last negotiation gave the video track's section, read from the
    // two current descriptions (the engine's own "current-direction" does not follow them).
    // False when the section has not been negotiated yet.
    bool NegotiatedVideoSection(bool* sends, bool* receives);

    // Under mutex_: whether the video track's section may still send: not negotiated yet, or
    // negotiated as sending.
    bool VideoSectionSends();

    // Under mutex_: takes the stopped video track's chain out of the pipeline. Its section
    // stays, receiving only (the engine keeps every section it negotiated).
    void RetireVideoSend();

    // Switches the built video track on or off (under mutex_): the pattern runs only while it
    // is sent, and the transceiver's direction tells the peer at the next negotiation. A
    // section that also carries the peer's video keeps its direction: the engine cannot
    // negotiate it to receiving only, and would refuse the whole description.
    void SetVideoSending(bool on);

    // Remote video: RTP -> VP8 -> decoded frames, counted; reported by its handle. No queue
    // of its own: the engine's jitter buffer pushes from a thread of its own already, and one
    // more hand-off per packet would only add a thread wake-up.
    void BuildVideoReceive(GstPad* pad, RemoteTrack& track);

    // Under mutex_: the handles of this pipeline's tracks end with it.
    void ReleaseVideoHandles();

    // The head of a remote track's chain: a filter that takes only the track's own format
    // (trackformat.h) and, when `queued`, a queue behind it.
    static GstElement* FormatOf(GstPad* pad, bool queued);

    // Remote audio: RTP -> Opus -> 48 kHz mono S16 -> the audio callback and the playback mix.
    static void OnPadAdded(GstElement*, GstPad* pad, gpointer data);

    // Under mutex_: a new remote pad's track, with the stream its section names (by its
    // transceiver's mid).
    std::shared_ptr<RemoteTrack> NewRemoteTrack(GstPad* pad);

    // Under mutex_, with a new remote description in place: each track belongs to the stream its
    // section names now (a section that names none keeps the track's stream). A stream named
    // again after it left, or named for the first time on a section whose track already
    // arrived, is added; a video track reports its handle under its new stream.
    void FollowRenamedSections();

    // Under mutex_: a stream is added with its first track. Whether it was added now.
    bool NoteStreamTrack(const std::string& stream);
    void BuildAudioReceive(GstPad* pad, const std::shared_ptr<RemoteTrack>& track);

    // Remembers the RTP timestamp of every remote packet by its presentation time, so that the
    // decoded block can carry it.
    static GstPadProbeReturn OnRemoteRtp(GstPad*, GstPadProbeInfo* info, gpointer data);
    uint32_t RtpTimestampFor(GstClockTime pts);
    static GstFlowReturn OnRemoteAudioSample(GstAppSink* sink, gpointer data);
    std::shared_ptr<FactoryCore> factory_;
    PeerConnectionOptions options_;
    CallbackGate gate_;
    std::atomic<bool> closed_{false};

    std::mutex mutex_;  // guards the pipeline and everything below up to micMutex_
    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    GstElement* recordSource_ = nullptr;
    std::map<int32_t, GstWebRTCDataChannel*> channels_;
    std::vector<IceServer> iceServers_;
    std::vector<PendingCandidate> pendingCandidates_;
    bool remoteDescriptionSet_ = false;
    bool localOfferPending_ = false;  // an offer of ours is set and not yet answered
    bool audioStarted_ = false;
    std::set<std::string> addedStreams_;  // remote streams reported added, not yet removed
    std::map<std::string, std::string> remoteStreamByMid_;
    std::map<std::string, std::string> remoteStreamByKind_;
    std::set<std::string> remoteStreams_;  // the streams the latest remote description names
    std::string remoteStreamName_;         // from the remote description's "a=msid" line, if any
    struct ObjectUnref {
        void operator()(gpointer object) const { gst_object_unref(object); }
    };
    GstElement* videoSource_ = nullptr;  // the sent track's pattern, once built
    GstElement* videoValve_ = nullptr;
    std::vector<GstElement*> videoChain_;  // the sent track's elements, source first
    std::unique_ptr<GstWebRTCRTPTransceiver, ObjectUnref> videoTransceiver_;
    std::shared_ptr<VideoStats> videoSendStats_;
    int64_t videoHandle_ = 0;             // non-zero while the track is sent
    std::vector<int64_t> receivedVideo_;  // handles of the remote video tracks
    std::vector<std::shared_ptr<RemoteTrack>> remoteTracks_;
    std::atomic<uint64_t> generation_{0};
    std::atomic<int32_t> lastIceState_{-1};
    std::atomic<uint64_t> iceReportMark_{0};
    std::atomic<bool> iceHooked_{false};

    std::mutex micMutex_;
    MicrophoneProcessor* microphoneProcessor_ = nullptr;
    std::atomic<bool> muted_{false};
    std::atomic<int32_t> playbackMode_{0};

    std::atomic<double> volume_{1.0};
    std::mutex playbackMutex_;  // guards the playback pipeline and its mix
    GstElement* playbackPipeline_ = nullptr;
    std::shared_ptr<PlaybackMixer> mixer_;
    bool playbackFailed_ = false;  // the device could not be opened: not tried again until
                                   // playback is switched off and on

    std::mutex rtpMutex_;
    std::deque<std::pair<GstClockTime, uint32_t>> rtpByPts_;
    uint64_t bitrateBytes_ = 0;
    gint64 bitrateWindowStart_ = 0;
    std::atomic<int64_t> remoteBitrate_{0};
    std::atomic<uint32_t> lastRtpTimestamp_{0};
    std::atomic<bool> haveRtpTimestamp_{false};
};

}  // namespace detail
}  // namespace p2p
}  // namespace quiven
