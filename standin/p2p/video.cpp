// A connection's video: the sent track's chain, its direction, and the received tracks' chains.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "connectioncore.h"

namespace quiven {
namespace p2p {
namespace detail {

namespace {

// Counts the frames that pass a pad and notes their size from its caps.
GstPadProbeReturn CountVideoFrame(GstPad* pad, GstPadProbeInfo*, gpointer data) {
    // The probe owns a heap copy of the shared_ptr, so the counters outlive videoSendStats_: a
    // buffer still in flight after that member was reset counts into live memory.
    VideoStats* stats = static_cast<std::shared_ptr<VideoStats>*>(data)->get();
    // Width 0 means the size is not known yet. Once it is set, later frames skip the caps lookup
    // and only count.
    if (stats->width.load() == 0) {
        if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
            const GstStructure* s = gst_caps_get_structure(caps, 0);
            gint w = 0, h = 0;
            if (s && gst_structure_get_int(s, "width", &w) &&
                gst_structure_get_int(s, "height", &h)) {
                // Height goes in before width, because a non-zero width is what marks the size as
                // known: whoever sees it must find the height already there.
                stats->height = h;
                stats->width = w;
            }
            gst_caps_unref(caps);
        }
    }
    ++stats->frames;
    // OK lets the buffer pass on and keeps the probe installed for the next one.
    return GST_PAD_PROBE_OK;
}

// Puts CountVideoFrame on the named pad. The probe gets its own shared_ptr copy, which the destroy
// callback deletes when the probe goes away with its pad. An element without such a pad is left
// uncounted.
void AddFrameCounter(GstElement* element, const char* padName,
                     const std::shared_ptr<VideoStats>& stats) {
    GstPad* pad = gst_element_get_static_pad(element, padName);
    if (!pad) return;
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &CountVideoFrame,
                      new std::shared_ptr<VideoStats>(stats),
                      [](gpointer d) { delete static_cast<std::shared_ptr<VideoStats>*>(d); });
    gst_object_unref(pad);
}

// Real-time VP8: the encoder keeps up with the frame rate; a key frame at least every two
// seconds lets a receiver that joined late start. `bitrate` in kbit/s, 0 for the encoder's own.
void ConfigureVp8Encoder(GstElement* encoder, int64_t frameRate, int64_t bitrate) {
    // g_object_set is variadic and converts nothing, so every value must have the property's exact
    // width; hence gint64 for the deadline and the cast to gint. A deadline of 1 is libvpx's
    // real-time mode. At 30 frames per second the key frame distance becomes 60.
    g_object_set(encoder, "deadline", gint64(1), "cpu-used", 8, "threads", 1, "keyframe-max-dist",
                 static_cast<gint>(frameRate * 2), "error-resilient", 1, nullptr);
    // The encoder takes bit/s in a gint, so 1500 kbit/s becomes 1500000. Above 2147483 the product
    // would overflow; such values leave the encoder's own setting, as 0 does.
    if (bitrate > 0 && bitrate <= G_MAXINT / 1000)
        g_object_set(encoder, "target-bitrate", static_cast<gint>(bitrate * 1000), nullptr);
}

}  // namespace

// Does nothing while video is already sending, which a non-zero videoHandle_ marks. A chain left
// from an earlier start is reused, unless its section was negotiated as not sending; then it is
// retired first, which clears videoSource_ and makes the next line build a new one. The helpers
// run under mutex_ and must not lock it again, since std::mutex is not recursive.
void ConnectionCore::StartVideo() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!webrtc_ || videoHandle_ != 0) return;
    if (videoSource_ && !VideoSectionSends()) RetireVideoSend();
    if (!videoSource_ && !BuildVideoSend()) return;
    SetVideoSending(true);
}

// Keeps the chain in the pipeline, so the next StartVideo can resume it without building anew.
void ConnectionCore::StopVideo() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (videoHandle_ != 0) SetVideoSending(false);
}

// Gives 0 while video is not sending. It takes mutex_, so code that already holds the lock must
// read videoHandle_ directly.
int64_t ConnectionCore::VideoHandle() {
    std::lock_guard<std::mutex> lock(mutex_);
    return videoHandle_;
}

// Checks the options before it makes any element, then builds, links and starts the chain with its
// valve closed. No frame reaches the encoder until SetVideoSending opens the valve.
bool ConnectionCore::BuildVideoSend() {
    int64_t width = 512, height = 512;
    // The sides count only as a pair: 640x0 falls back to 512x512. A negative side passes here and
    // is refused by the next check.
    if (options_.videoWidth != 0 && options_.videoHeight != 0) {
        width = options_.videoWidth;
        height = options_.videoHeight;
    }
    if (width <= 0 || height <= 0 || width > kMaxVideoSide || height > kMaxVideoSide) {
        factory_->log("video size %lldx%lld cannot be encoded; video not started",
                      static_cast<long long>(width), static_cast<long long>(height));
        return false;
    }
    // Zero or a negative rate means 30; too high a rate is lowered to the limit, whereas too large
    // a size is refused.
    int64_t frameRate = options_.videoFrameRate > 0 ? options_.videoFrameRate : 30;
    if (frameRate > kMaxFrameRate) frameRate = kMaxFrameRate;

    GstElement* source = gst_element_factory_make("videotestsrc", nullptr);
    GstElement* rawCaps = gst_element_factory_make("capsfilter", nullptr);
    GstElement* valve = gst_element_factory_make("valve", nullptr);
    GstElement* gate = gst_element_factory_make("queue", nullptr);
    GstElement* encoder = gst_element_factory_make("vp8enc", nullptr);
    GstElement* payloader = gst_element_factory_make("rtpvp8pay", nullptr);
    GstElement* rtpCaps = gst_element_factory_make("capsfilter", nullptr);
    // Kept in data order, which later steps rely on: linking runs forward, starting runs backward,
    // and RetireVideoSend takes the last element as the one joined to the engine.
    std::vector<GstElement*> chain{source, rawCaps, valve, gate, encoder, payloader, rtpCaps};
    for (GstElement* e : chain) {
        if (e) continue;
        factory_->log("video elements are missing; video not started");
        // Not yet in a bin, these elements belong to nobody else, so they are released here. After
        // gst_bin_add the pipeline owns them.
        for (GstElement* f : chain)
            if (f) gst_object_unref(f);
        return false;
    }
    // SetVideoSending counts on a live source: pausing it stops production.
    g_object_set(source, "is-live", TRUE, nullptr);
    gst_util_set_object_arg(G_OBJECT(source), "pattern", "ball");
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width",
                                        G_TYPE_INT, static_cast<gint>(width), "height", G_TYPE_INT,
                                        static_cast<gint>(height), "framerate", GST_TYPE_FRACTION,
                                        static_cast<gint>(frameRate), 1, nullptr);
    g_object_set(rawCaps, "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_object_set(valve, "drop", TRUE, nullptr);
    // Frames the engine holds back before negotiation are dropped, not queued up.
    g_object_set(gate, "leaky", 2 /* downstream */, "max-size-buffers", 2u, "max-size-bytes", 0u,
                 "max-size-time", guint64(0), nullptr);
    ConfigureVp8Encoder(encoder, frameRate, options_.videoBitrate);
    // Must agree with payload=96 in the caps below, or the last capsfilter would refuse the
    // payloader's output.
    g_object_set(payloader, "pt", kVp8PayloadType, nullptr);
    // One caps object serves twice: it fixes what leaves the chain, and as codec preference it
    // holds the transceiver to the same format.
    GstCaps* rtp = gst_caps_from_string(
        "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000");
    g_object_set(rtpCaps, "caps", rtp, nullptr);
    // The bin takes over the floating references. Elements need a common parent before they can be
    // linked, so this comes first.
    for (GstElement* e : chain) gst_bin_add(GST_BIN(pipeline_), e);
    bool linked =
        gst_element_link_many(source, rawCaps, valve, gate, encoder, payloader, rtpCaps, nullptr);
    // Requesting a sink pad makes the engine set up a transceiver for it, so it is asked for only
    // once the chain itself is linked.
    GstPad* sink = linked ? gst_element_request_pad_simple(webrtc_, "sink_%u") : nullptr;
    GstPad* src = gst_element_get_static_pad(rtpCaps, "src");
    linked = sink && src && gst_pad_link(src, sink) == GST_PAD_LINK_OK;
    if (linked) {
        GstWebRTCRTPTransceiver* transceiver = nullptr;
        // g_object_get hands out a new reference, which videoTransceiver_ takes over.
        g_object_get(sink, "transceiver", &transceiver, nullptr);
        if (transceiver) {
            g_object_set(transceiver, "codec-preferences", rtp, nullptr);
            videoTransceiver_.reset(transceiver);
        }
    } else {
        factory_->log("video send chain does not reach the engine");
    }
    if (src) gst_object_unref(src);
    if (sink) gst_object_unref(sink);
    gst_caps_unref(rtp);
    // Must exist before SetVideoSending registers it. Counting at the encoder's output leaves out
    // frames that the valve or the leaky queue dropped.
    videoSendStats_ = std::make_shared<VideoStats>();
    AddFrameCounter(encoder, "src", videoSendStats_);
    // From the engine's end back to the source, as for audio: a live source's first push
    // into an element not yet started would stop it for good.
    const char* runsAhead = getenv("QVNP2P_SOURCE_RUNS_AHEAD");
    // Only the exact text "1" switches this on. The source comes last in the reversed order, so
    // the wait begins when the rest of the chain has been started.
    const bool letSourceRunAhead = runsAhead && strcmp(runsAhead, "1") == 0;
    for (auto e = chain.rbegin(); e != chain.rend(); ++e) {
        gst_element_sync_state_with_parent(*e);
        if (letSourceRunAhead && *e == source) WaitForFirstPush(source);
    }
    videoSource_ = source;
    videoValve_ = valve;
    videoChain_ = chain;
    factory_->log("video %lldx%lld at %lld frames per second", static_cast<long long>(width),
                  static_cast<long long>(height), static_cast<long long>(frameRate));
    return linked;
}

// A section without a direction attribute is sendrecv, the default in SDP.
GstWebRTCRTPTransceiverDirection ConnectionCore::DirectionOf(const GstSDPMedia* media) {
    if (gst_sdp_media_get_attribute_val(media, "sendonly"))
        return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY;
    if (gst_sdp_media_get_attribute_val(media, "recvonly"))
        return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY;
    if (gst_sdp_media_get_attribute_val(media, "inactive"))
        return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE;
    return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
}

// Tells whether both sides have settled the video section, and which way media flows in it. A
// direction counts only if both sides agree: ours sendrecv against theirs sendonly gives sends
// false, receives true. Both outputs are false when the result is false.
bool ConnectionCore::NegotiatedVideoSection(bool* sends, bool* receives) {
    *sends = *receives = false;
    if (!videoTransceiver_ || !webrtc_) return false;
    // G_MAXUINT fails the length checks below, so a transceiver without a section index counts as
    // not negotiated.
    guint mline = G_MAXUINT;
    g_object_get(videoTransceiver_.get(), "mlineindex", &mline, nullptr);
    GstWebRTCSessionDescription* local = nullptr;
    GstWebRTCSessionDescription* remote = nullptr;
    // Reads the current descriptions, not the pending ones: an offer still waiting for its answer
    // changes nothing here. The copies are freed below.
    g_object_get(webrtc_, "current-local-description", &local, "current-remote-description",
                 &remote, nullptr);
    const bool negotiated = local && remote && mline < gst_sdp_message_medias_len(local->sdp) &&
                            mline < gst_sdp_message_medias_len(remote->sdp);
    if (negotiated) {
        using D = GstWebRTCRTPTransceiverDirection;
        const D ours = DirectionOf(gst_sdp_message_get_media(local->sdp, mline));
        const D theirs = DirectionOf(gst_sdp_message_get_media(remote->sdp, mline));
        auto sending = [](D d) {
            return d == GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV ||
                   d == GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY;
        };
        auto receiving = [](D d) {
            return d == GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV ||
                   d == GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY;
        };
        *sends = sending(ours) && receiving(theirs);
        *receives = receiving(ours) && sending(theirs);
    }
    if (local) gst_webrtc_session_description_free(local);
    if (remote) gst_webrtc_session_description_free(remote);
    return negotiated;
}

// Also true while nothing is negotiated, since the coming negotiation can still make the section
// send. Only a settled section that does not send makes StartVideo replace the chain.
bool ConnectionCore::VideoSectionSends() {
    bool sends = false, receives = false;
    return !NegotiatedVideoSection(&sends, &receives) || sends;
}

// Runs only while videoHandle_ is 0, so no registry entry for the old stats is left behind.
void ConnectionCore::RetireVideoSend() {
    factory_->log(
        "the video section was negotiated as not sending; video restarts on a "
        "new one");
    GstElement* last = videoChain_.empty() ? nullptr : videoChain_.back();
    // Detaches the chain from the engine's pad before its elements are stopped and removed.
    if (GstPad* src = last ? gst_element_get_static_pad(last, "src") : nullptr) {
        if (GstPad* peer = gst_pad_get_peer(src)) {
            gst_pad_unlink(src, peer);
            gst_object_unref(peer);
        }
        gst_object_unref(src);
    }
    for (GstElement* e : videoChain_) {
        // An element must be in the NULL state before the bin drops what may be its last
        // reference.
        gst_element_set_state(e, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(pipeline_), e);
    }
    videoChain_.clear();
    // These pointers own nothing and would dangle now. A null videoSource_ also tells StartVideo
    // to build.
    videoSource_ = nullptr;
    videoValve_ = nullptr;
    videoTransceiver_.reset();
    videoSendStats_.reset();
}

// Turning on asks for sendrecv. Turning off asks for recvonly only if the peer's video does not
// arrive through the same section; otherwise the direction stays and just the valve and the source
// stop the frames.
void ConnectionCore::SetVideoSending(bool on) {
    if (!videoSource_) return;
    bool sends = false, receives = false;
    NegotiatedVideoSection(&sends, &receives);
    if (videoTransceiver_ && (on || !receives))
        g_object_set(videoTransceiver_.get(), "direction",
                     on ? GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV
                        : GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY,
                     nullptr);
    else if (videoTransceiver_)
        factory_->log(
            "video stopped; its section still announces it (it carries the peer's "
            "video too)");
    g_object_set(videoValve_, "drop", on ? FALSE : TRUE, nullptr);
    // A live source makes nothing while paused.
    gst_element_set_state(videoSource_, on ? GST_STATE_PLAYING : GST_STATE_PAUSED);
    if (on) {
        // The handle lives only while video is sending. A resumed chain registers the same stats
        // again, so its frame count carries on.
        videoHandle_ = VideoRegistry::Get().Add(videoSendStats_);
    } else {
        VideoRegistry::Get().Remove(videoHandle_);
        videoHandle_ = 0;
    }
}

// Decodes a received track into a sink that only counts, then announces its handle. If an element
// is missing it returns early: the pad stays unlinked, track.video is untouched and no callback is
// delivered.
void ConnectionCore::BuildVideoReceive(GstPad* pad, RemoteTrack& track) {
    GstElement* format = FormatOf(pad, false);
    GstElement* depay = gst_element_factory_make("rtpvp8depay", nullptr);
    GstElement* decoder = gst_element_factory_make("vp8dec", nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    std::vector<GstElement*> chain{format, depay, decoder, sink};
    for (GstElement* e : chain) {
        if (e) continue;
        factory_->log("video receive elements are missing");
        for (GstElement* f : chain)
            if (f) gst_object_unref(f);
        return;
    }
    // Without sync, frames are consumed as soon as they are decoded; without async, the sink does
    // not hold up the pipeline's state change while it waits for a first frame.
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    for (GstElement* e : chain) gst_bin_add(GST_BIN(pipeline_), e);
    gst_element_link_many(format, depay, decoder, sink, nullptr);
    auto stats = std::make_shared<VideoStats>();
    AddFrameCounter(sink, "sink", stats);
    // Started before the pad is linked, so the first packet meets running elements.
    for (GstElement* e : chain) gst_element_sync_state_with_parent(e);
    GstPad* formatSink = gst_element_get_static_pad(format, "sink");
    if (gst_pad_link(pad, formatSink) != GST_PAD_LINK_OK)
        factory_->log("remote video does not link");
    gst_object_unref(formatSink);
    const int64_t handle = VideoRegistry::Get().Add(std::move(stats));
    // Remembered for ReleaseVideoHandles, which takes it out of the registry again.
    receivedVideo_.push_back(handle);
    track.video = handle;
    const std::string stream = track.stream;
    factory_->log("remote video track of stream %s", stream.c_str());
    // Captures copies, so the callback does not depend on the track still existing.
    Deliver([stream, handle](PeerConnectionCallbacks* cb) {
        cb->OnRemoteStreamValue(stream.c_str(), handle);
    });
}

// Empties the registry of this connection's entries but leaves the chains alone. Their probes hold
// the stats themselves, so frames still passing do no harm.
void ConnectionCore::ReleaseVideoHandles() {
    for (int64_t handle : receivedVideo_) VideoRegistry::Get().Remove(handle);
    receivedVideo_.clear();
    if (videoHandle_ != 0) VideoRegistry::Get().Remove(videoHandle_);
    videoHandle_ = 0;
    videoSendStats_.reset();
}

}  // namespace detail
}  // namespace p2p
}  // namespace quiven
