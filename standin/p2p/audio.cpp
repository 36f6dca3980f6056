// A connection's audio: the microphone's send chain and the remote streams' receive chains.

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "connectioncore.h"

namespace quiven {
namespace p2p {
namespace detail {

void ConnectionCore::StartAudio() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Without webrtc_ the flag stays down, so a call made too early can be repeated once the
    // engine exists. The lock keeps two callers from building two chains.
    if (!webrtc_ || audioStarted_) return;
    audioStarted_ = true;
    BuildAudioSend();
}

// Only sets a flag that OnMicrophoneBlock reads for each block, so muting takes effect at the next
// block while capture and encoding go on.
void ConnectionCore::SetMuted(bool muted) {
    muted_ = muted;
}

// Gives the timestamp of the latest remote block handled by OnRemoteAudioSample. Until there has
// been one it returns false and leaves `out` untouched.
bool ConnectionCore::GetAudioRtpTimestamp(uint32_t* out) {
    if (!out || !haveRtpTimestamp_) return false;
    *out = lastRtpTimestamp_;
    return true;
}

bool ConnectionCore::IsUsingDtx() {
    std::lock_guard<std::mutex> lock(mutex_);
    return audioStarted_ && factory_->dtx.load();
}

int64_t ConnectionCore::LocalBitrate() {
    std::lock_guard<std::mutex> lock(mutex_);
    // This is the configured rate, not a measurement; RemoteBitrate is the measured counterpart.
    return audioStarted_ ? options_.audioBitrate : 0;
}

// Returns the result of the last window closed by OnRemoteRtp. Windows close only when a packet
// arrives, so the figure stays put while the remote side sends nothing.
int64_t ConnectionCore::RemoteBitrate() {
    return remoteBitrate_.load();
}

// Swaps the connection's own processor; null removes it. OnMicrophoneBlock holds micMutex_ while
// it calls the processor, so once the swap is done no block is still inside the old one.
void ConnectionCore::SetMicrophoneProcessor(MicrophoneProcessor* processor) {
    if (processor) processor->AddRef();
    MicrophoneProcessor* old;
    {
        std::lock_guard<std::mutex> lock(micMutex_);
        old = microphoneProcessor_;
        microphoneProcessor_ = processor;
    }
    // Released outside the lock, so whatever the last Release sets off does not run with micMutex_
    // held and the microphone thread waiting.
    if (old) old->Release();
}

// Builds source, conversion, gate, Opus encoder and RTP payloader, links them to a new pad of
// webrtc_, and starts them. The source is an appsrc fed by the application when
// factory_->audioRecord is set, otherwise whatever MakeCaptureSource picks. StartAudio calls it
// with mutex_ held.
void ConnectionCore::BuildAudioSend() {
    GstElement* source = nullptr;
    if (factory_->audioRecord) {
        source = gst_element_factory_make("appsrc", nullptr);
        // One second of 16-bit mono samples may wait here; beyond that the oldest data is dropped,
        // so a stalled chain does not build up delay.
        g_object_set(source, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE,
                     "max-bytes", guint64(kSampleRate * 2), "leaky-type", 2 /*downstream*/,
                     nullptr);
    } else {
        source = MakeCaptureSource();
    }
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* rawCaps = gst_element_factory_make("capsfilter", nullptr);
    // Capture (and the microphone processors) keeps running while the engine holds the
    // stream back before negotiation; what it cannot take is dropped here.
    GstElement* gate = gst_element_factory_make("queue", nullptr);
    GstElement* encoder = gst_element_factory_make("opusenc", nullptr);
    GstElement* payloader = gst_element_factory_make("rtpopuspay", nullptr);
    GstElement* rtpCaps = gst_element_factory_make("capsfilter", nullptr);
    if (!source || !convert || !resample || !rawCaps || !gate || !encoder || !payloader ||
        !rtpCaps) {
        factory_->log("audio elements are missing; audio not started");
        // None of the elements is in the pipeline yet, so each one that was made has to be
        // released here by hand.
        for (GstElement* e :
             {source, convert, resample, rawCaps, gate, encoder, payloader, rtpCaps}) {
            if (!e) continue;
            gst_element_set_state(e, GST_STATE_NULL);  // a chosen device is open
            gst_object_unref(e);
        }
        return;
    }
    // Fixes the sample layout that OnMicrophoneBlock relies on when it treats the bytes as int16_t
    // mono.
    GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=1");
    g_object_set(rawCaps, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // A configured rate of zero or less falls back to 32000 bit/s.
    g_object_set(encoder, "bitrate",
                 static_cast<gint>(options_.audioBitrate > 0 ? options_.audioBitrate : 32000),
                 "dtx", factory_->dtx.load() ? TRUE : FALSE, nullptr);
    gst_util_set_object_arg(G_OBJECT(encoder), "audio-type", "voice");
    g_object_set(payloader, "pt", kOpusPayloadType, nullptr);
    GstCaps* rtp = gst_caps_from_string(
        "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000");
    g_object_set(rtpCaps, "caps", rtp, nullptr);
    // Time is the only limit, since zero turns the other two off. With 10 ms blocks about 20 fit,
    // and then the oldest go first.
    g_object_set(gate, "leaky", 2 /* downstream */, "max-size-buffers", 0u, "max-size-bytes", 0u,
                 "max-size-time", guint64(200 * GST_MSECOND), nullptr);
    // The bin takes ownership of the elements, so from here on the pointers are used without being
    // unreferenced.
    gst_bin_add_many(GST_BIN(pipeline_), source, convert, resample, rawCaps, gate, encoder,
                     payloader, rtpCaps, nullptr);
    if (!gst_element_link_many(source, convert, resample, rawCaps, gate, encoder, payloader,
                               rtpCaps, nullptr)) {
        factory_->log("audio send chain does not link");
    }
    // Requesting this pad makes the engine create the transceiver that is read back from it below.
    GstPad* sink = gst_element_request_pad_simple(webrtc_, "sink_%u");
    GstPad* src = gst_element_get_static_pad(rtpCaps, "src");
    if (sink && src && gst_pad_link(src, sink) == GST_PAD_LINK_OK) {
        GstWebRTCRTPTransceiver* transceiver = nullptr;
        g_object_get(sink, "transceiver", &transceiver, nullptr);
        if (transceiver) {
            // One transceiver both sends and receives, and its codec choice is held to the same
            // Opus caps as the chain.
            g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV,
                         "codec-preferences", rtp, nullptr);
            gst_object_unref(transceiver);
        }
    } else {
        factory_->log("audio send chain does not reach the engine");
    }
    if (src) gst_object_unref(src);
    if (sink) gst_object_unref(sink);
    gst_caps_unref(rtp);

    GstPad* probePad = gst_element_get_static_pad(rawCaps, "src");
    // Sits before the gate, so processors see each block even while the gate is dropping. The
    // handler data belongs to the probe and goes through FreeHandlerData with it.
    gst_pad_add_probe(probePad, GST_PAD_PROBE_TYPE_BUFFER, &ConnectionCore::OnMicrophoneBlock,
                      NewHandlerData(), &FreeHandlerData);
    gst_object_unref(probePad);

    // Only the exact value "1" turns this on. The source is last in the loop, so the wait then
    // happens after every other element has been started.
    const char* runsAhead = getenv("QVNP2P_SOURCE_RUNS_AHEAD");
    const bool letSourceRunAhead = runsAhead && strcmp(runsAhead, "1") == 0;
    // Started from the engine's end back to the source: a source started before the
    // elements after it may push its first block into one still stopped, and a source
    // whose push failed so stops for good (silence on a connection that is up).
    for (GstElement* e : {rtpCaps, payloader, encoder, gate, rawCaps, resample, convert, source}) {
        gst_element_sync_state_with_parent(e);
        if (letSourceRunAhead && e == source) WaitForFirstPush(source);
    }

    if (factory_->audioRecord) {
        recordSource_ = source;
        std::lock_guard<std::mutex> lock(factory_->sourcesMutex);
        // The set keeps its own reference, so the element stays valid there independently of the
        // pipeline.
        factory_->recordSources.insert(GST_ELEMENT(gst_object_ref(source)));
        // The recorder is shared through the factory, so only the first connection sets the format
        // and starts it; later ones just add their source to the set.
        if (!factory_->recordStarted) {
            factory_->recordStarted = true;
            factory_->audioRecord->SetFormat(kSampleRate, 1);
            factory_->audioRecord->Start();
        }
    }
}

// Blocks until the source has pushed a second block, its streaming task has stopped after the
// first, or five seconds have passed. Used only when BuildAudioSend is told to let the source run
// ahead.
void ConnectionCore::WaitForFirstPush(GstElement* source) {
    struct Pushes {
        std::mutex mutex;
        std::condition_variable cv;
        int count = 0;
    };
    // Shared with the probe, which owns a heap copy of the pointer, so a callback still running on
    // the streaming thread as this method returns finds the counter alive.
    auto pushes = std::make_shared<Pushes>();
    GstPad* pad = gst_element_get_static_pad(source, "src");
    if (!pad) return;
    const gulong probe = gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
            auto* p = static_cast<std::shared_ptr<Pushes>*>(data);
            {
                std::lock_guard<std::mutex> lock((*p)->mutex);
                ++(*p)->count;
            }
            (*p)->cv.notify_all();
            return GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<Pushes>(pushes),
        [](gpointer data) { delete static_cast<std::shared_ptr<Pushes>*>(data); });
    // The second block is pushed only once the first push came back.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::unique_lock<std::mutex> lock(pushes->mutex);
    while (std::chrono::steady_clock::now() < deadline && pushes->count < 2) {
        // After one push a task that is no longer running will not push again, so waiting longer
        // is pointless.
        if (pushes->count == 1 && gst_pad_get_task_state(pad) != GST_TASK_STARTED) break;
        // Only a push signals the condition variable. The short timeout makes the loop look at the
        // task state and the deadline as well.
        pushes->cv.wait_for(lock, std::chrono::milliseconds(5));
    }
    // Unlocked first, so a callback waiting for the mutex can finish while the probe is being
    // removed.
    lock.unlock();
    gst_pad_remove_probe(pad, probe);
    gst_object_unref(pad);
}

// Chooses in order: a test tone from the environment, the device set on the factory, then the
// default source. The caller owns the returned element, which may be null if GStreamer cannot make
// it.
GstElement* ConnectionCore::MakeCaptureSource() {
    const char* toneText = getenv("QVNP2P_TONE_HZ");
    const double tone = toneText ? atof(toneText) : 0.0;
    // atof gives 0 for text that is not a number, which counts as no tone. The upper bound is half
    // the sample rate, above which a sine cannot be represented.
    if (tone > 0.0 && tone < kSampleRate / 2) return MakeTone(tone);
    std::string input;
    {
        std::lock_guard<std::mutex> lock(factory_->devicesMutex);
        input = factory_->inputDevice;
    }
    std::string fallback;
    if (input.empty()) {
        GstElement* source = MakeDefaultCaptureSource(&fallback);
        if (fallback == kSyntheticSource)
            factory_->log("no capture device; using %s", kSyntheticSource);
        return source;
    }
    if (GstElement* chosen = gst_element_factory_make("alsasrc", nullptr)) {
        g_object_set(chosen, "device", input.c_str(), nullptr);
        // Opened now: a device that cannot be opened would otherwise fail only once the chain
        // runs, and leave this side silent for the whole session.
        if (gst_element_set_state(chosen, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE)
            return chosen;
        // GStreamer wants an element back in the NULL state before its last reference goes.
        gst_element_set_state(chosen, GST_STATE_NULL);
        gst_object_unref(chosen);
    }
    GstElement* source = MakeDefaultCaptureSource(&fallback);
    factory_->log("the capture device %s cannot be opened; using %s instead", input.c_str(),
                  fallback.c_str());
    return source;
}

// Makes a source for the first capture device found, or a 440 Hz tone when there is none or its
// element cannot be made. `name` receives a description for the caller's log.
GstElement* ConnectionCore::MakeDefaultCaptureSource(std::string* name) {
    // Devices are probed once per process.
    static GstDevice* device = [] {
        GstDevice* found = nullptr;
        GstDeviceMonitor* monitor = gst_device_monitor_new();
        gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
        GList* devices = gst_device_monitor_get_devices(monitor);
        // Takes a reference of its own because freeing the list drops the one the list held. The
        // static keeps it for the life of the process, and a null result is kept just the same.
        if (devices) found = GST_DEVICE(gst_object_ref(devices->data));
        g_list_free_full(devices, gst_object_unref);
        gst_object_unref(monitor);
        return found;
    }();
    GstElement* source = device ? gst_device_create_element(device, nullptr) : nullptr;
    if (source) {
        gchar* displayName = gst_device_get_display_name(device);
        *name = "the default device";
        if (displayName) *name += std::string(" (") + displayName + ")";
        g_free(displayName);
        return source;
    }
    *name = kSyntheticSource;
    return MakeTone(440.0);
}

GstElement* ConnectionCore::MakeTone(double frequency) {
    GstElement* source = gst_element_factory_make("audiotestsrc", nullptr);
    // At 48000 Hz, 480 samples make blocks of 10 ms. Being live, the source produces them in real
    // time rather than as fast as the chain accepts them.
    if (source)
        g_object_set(source, "is-live", TRUE, "samplesperbuffer", 480, "volume", 0.05, "freq",
                     frequency, nullptr);
    return source;
}

// Runs on the streaming thread for each captured block and edits the samples in place: the
// factory's processor first, then the connection's, then muting.
GstPadProbeReturn ConnectionCore::OnMicrophoneBlock(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto self = Resolve(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!self || !buffer) return GST_PAD_PROBE_OK;
    // The buffer may be shared, in which case this returns a copy and drops the reference to the
    // old one. The probe info must then point at the new buffer, or the chain would go on with one
    // it no longer owns.
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) return GST_PAD_PROBE_OK;
    auto* samples = reinterpret_cast<int16_t*>(map.data);
    const uint64_t count = map.size / sizeof(int16_t);
    if (MicrophoneProcessor* p = self->factory_->microphoneProcessor)
        p->ProcessMicrophoneData(samples, count, kSampleRate, 1);
    {
        std::lock_guard<std::mutex> lock(self->micMutex_);
        if (self->microphoneProcessor_)
            self->microphoneProcessor_->ProcessMicrophoneData(samples, count, kSampleRate, 1);
    }
    // Comes last, so the processors still receive the real samples while muted, and nothing they
    // write gets past the mute.
    if (self->muted_) memset(samples, 0, count * sizeof(int16_t));
    gst_buffer_unmap(buffer, &map);
    return GST_PAD_PROBE_OK;
}

// Builds the chain that turns one remote RTP pad into 16-bit mono samples for OnRemoteAudioSample.
// OnRemoteRtp watches the packets on the way in, so that the decoded blocks can be matched to RTP
// timestamps.
void ConnectionCore::BuildAudioReceive(GstPad* pad, const std::shared_ptr<RemoteTrack>& track) {
    GstElement* queue = FormatOf(pad, true);
    GstElement* depay = gst_element_factory_make("rtpopusdepay", nullptr);
    GstElement* decoder = gst_element_factory_make("opusdec", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* rawCaps = gst_element_factory_make("capsfilter", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    std::vector<GstElement*> chain{queue, depay, decoder, convert, resample, rawCaps, sink};
    for (GstElement* e : chain) {
        if (!e) {
            factory_->log("audio receive elements are missing");
            for (GstElement* f : chain)
                if (f) gst_object_unref(f);
            return;
        }
    }
    GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=1");
    g_object_set(rawCaps, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // Samples are handed over as they arrive instead of being held to the clock. If the receiver
    // lags, at most 50 blocks wait and the oldest are dropped.
    g_object_set(sink, "sync", FALSE, "emit-signals", FALSE, "max-buffers", 50, "drop", TRUE,
                 nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &ConnectionCore::OnRemoteAudioSample;
    // Each chain carries its track, whose stream may change with the remote description.
    gst_app_sink_set_callbacks(
        GST_APP_SINK(sink), &callbacks,
        new StreamHandlerData{{shared_from_this(), generation_.load()}, track},
        [](gpointer d) { delete static_cast<StreamHandlerData*>(d); });
    for (GstElement* e : chain) gst_bin_add(GST_BIN(pipeline_), e);
    gst_element_link_many(queue, depay, decoder, convert, resample, rawCaps, sink, nullptr);
    GstPad* depaySink = gst_element_get_static_pad(depay, "sink");
    // Placed before the depayloader because the RTP header, and the timestamp with it, is gone
    // after it.
    gst_pad_add_probe(depaySink, GST_PAD_PROBE_TYPE_BUFFER, &ConnectionCore::OnRemoteRtp,
                      NewHandlerData(), &FreeHandlerData);
    gst_object_unref(depaySink);
    // Every element is started before the pad is linked, so the first packet does not meet a
    // stopped one.
    for (GstElement* e : chain) gst_element_sync_state_with_parent(e);
    GstPad* queueSink = gst_element_get_static_pad(queue, "sink");
    if (gst_pad_link(pad, queueSink) != GST_PAD_LINK_OK)
        factory_->log("remote audio does not link");
    gst_object_unref(queueSink);
}

GstPadProbeReturn ConnectionCore::OnRemoteRtp(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto self = Resolve(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!self || !buffer) return GST_PAD_PROBE_OK;
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) {
        const uint32_t ts = gst_rtp_buffer_get_timestamp(&rtp);
        gst_rtp_buffer_unmap(&rtp);
        std::lock_guard<std::mutex> lock(self->rtpMutex_);
        // Pairs the buffer's presentation time with its RTP timestamp for RtpTimestampFor. Only
        // the newest 64 pairs are kept.
        self->rtpByPts_.push_back({GST_BUFFER_PTS(buffer), ts});
        if (self->rtpByPts_.size() > 64) self->rtpByPts_.pop_front();
        const gint64 now = g_get_monotonic_time();
        // Counts whole RTP packets, headers included. The counters belong to the connection, so
        // several remote chains add up in them.
        self->bitrateBytes_ += gst_buffer_get_size(buffer);
        if (self->bitrateWindowStart_ == 0) self->bitrateWindowStart_ = now;
        // A window closes at the first packet one second or more after it opened, and the division
        // uses the real length. 5000 bytes in 1250000 microseconds give 5000 * 8 * 1000000 /
        // 1250000 = 32000 bit/s.
        if (now - self->bitrateWindowStart_ >= G_USEC_PER_SEC) {
            self->remoteBitrate_ = static_cast<int64_t>(self->bitrateBytes_ * 8 * G_USEC_PER_SEC /
                                                        (now - self->bitrateWindowStart_));
            self->bitrateBytes_ = 0;
            self->bitrateWindowStart_ = now;
        }
    }
    return GST_PAD_PROBE_OK;
}

// Finds the RTP timestamp for a decoded block by its presentation time. It searches from the
// newest pair back to the first one at or before `pts` and adds the samples elapsed since. At
// 48000 Hz, a pair of 1.000 s and 5000 gives 5480 for 1.010 s.
uint32_t ConnectionCore::RtpTimestampFor(GstClockTime pts) {
    std::lock_guard<std::mutex> lock(rtpMutex_);
    for (auto it = rtpByPts_.rbegin(); it != rtpByPts_.rend(); ++it) {
        if (!GST_CLOCK_TIME_IS_VALID(pts) || !GST_CLOCK_TIME_IS_VALID(it->first)) break;
        if (it->first == pts) return it->second;
        if (it->first < pts)
            return it->second + static_cast<uint32_t>(gst_util_uint64_scale(
                                    pts - it->first, kSampleRate, GST_SECOND));
    }
    // Reached when a time is invalid or every pair is later than `pts`. The newest timestamp is
    // the nearest guess then, and 0 means no packet has been recorded.
    return rtpByPts_.empty() ? 0 : rtpByPts_.back().second;
}

GstFlowReturn ConnectionCore::OnRemoteAudioSample(GstAppSink* sink, gpointer data) {
    // Pulled before anything is checked, so the sample leaves the sink's queue even when the
    // connection is gone.
    GstSample* sample = gst_app_sink_pull_sample(sink);
    auto* chain = static_cast<StreamHandlerData*>(data);
    auto self = Resolve(static_cast<HandlerData*>(chain));
    if (!sample) return GST_FLOW_OK;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (self && buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        uint32_t ts = self->RtpTimestampFor(GST_BUFFER_PTS(buffer));
        if (ts == 0) ts = 1;  // 0 means "no timestamp" to the receiver
        // Stored before the flag below, which tells GetAudioRtpTimestamp that there is a value to
        // read.
        self->lastRtpTimestamp_ = ts;
        self->haveRtpTimestamp_ = true;
        // Copied because the mapped memory ends with the unmap below, while the callback given to
        // Deliver holds the samples by shared pointer for as long as it needs them.
        auto samples = std::make_shared<std::vector<int16_t>>(
            reinterpret_cast<const int16_t*>(map.data),
            reinterpret_cast<const int16_t*>(map.data) + map.size / sizeof(int16_t));
        gst_buffer_unmap(buffer, &map);
        if (self->playbackMode_.load() != 0) self->Play(sink, *samples);
        // The stream name can change with the remote description, so it is copied under the
        // track's lock and the callback uses the copy.
        std::lock_guard<std::mutex> lock(chain->track->mutex);
        std::string stream = chain->track->stream;
        self->Deliver([samples, ts, stream](PeerConnectionCallbacks* cb) {
            cb->OnAudioData(stream.c_str(), samples->data(), 16, kSampleRate, 1, samples->size(),
                            ts);
        });
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

}  // namespace detail
}  // namespace p2p
}  // namespace quiven
