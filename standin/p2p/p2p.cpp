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

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>
#include <json/json.h>
#include <nice/agent.h>
#include <sys/socket.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quiven/p2p.h"
#include "trackformat.h"

namespace quiven {
namespace p2p {
namespace {

constexpr int kSampleRate = 48000;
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

// --- logging -------------------------------------------------------------------------------

class Logger {
public:
    explicit Logger(bool on) : on_(on) {}
    void operator()(const char* format, ...) const __attribute__((format(printf, 2, 3))) {
        if (!on_) return;
        char text[512];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
        fprintf(stderr, "[qvnp2p] %s\n", text);
    }

private:
    bool on_;
};

const char* SignalKindName(int32_t type) {
    switch (type) {
        case kOffer:
            return "offer";
        case kAnswer:
            return "answer";
        case kIceCandidate:
            return "candidate";
        default:
            return "unknown";
    }
}

// --- event thread --------------------------------------------------------------------------

// Runs posted tasks one after another on its own thread.
class EventThread : public std::enable_shared_from_this<EventThread> {
public:
    static std::shared_ptr<EventThread> Start() {
        auto self = std::shared_ptr<EventThread>(new EventThread());
        self->thread_ = std::thread([self] { self->Run(); });
        return self;
    }

    void Post(std::function<void()> task) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        tasks_.push_back(std::move(task));
        cv_.notify_one();
    }

    // Runs `task` on the thread once `delay` has passed (dropped when the thread stops first).
    void PostAfter(std::chrono::milliseconds delay, std::function<void()> task) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        timed_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
        cv_.notify_one();
    }

    bool OnThread() const { return std::this_thread::get_id() == threadId_.load(); }

    // Ends the thread once the task it runs (if any) returns, and waits for that; tasks not
    // yet started are dropped. Called on the thread itself (from inside a task), it cannot wait
    // for itself: the thread then ends on its own after that task.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            cv_.notify_one();
        }
        if (OnThread())
            thread_.detach();
        else
            thread_.join();
    }

private:
    EventThread() = default;

    void Run() {
        threadId_ = std::this_thread::get_id();
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            while (!timed_.empty() && timed_.begin()->first <= now) {
                tasks_.push_back(std::move(timed_.begin()->second));
                timed_.erase(timed_.begin());
            }
            if (stopping_) break;
            if (tasks_.empty()) {
                if (timed_.empty()) {
                    cv_.wait(lock);
                } else {
                    cv_.wait_until(lock, timed_.begin()->first);
                }
                continue;
            }
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            // No exception leaves the library's own thread (it would end the process).
            try {
                task();
            } catch (const std::exception& e) {
                fprintf(stderr, "[qvnp2p] a task on the event thread failed: %s\n", e.what());
            } catch (...) {
                fprintf(stderr, "[qvnp2p] a task on the event thread failed\n");
            }
            task = nullptr;
            lock.lock();
        }
        tasks_.clear();
        timed_.clear();
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timed_;
    bool stopping_ = false;
    std::atomic<std::thread::id> threadId_{};
    std::thread thread_;
};

// Holds a connection's callbacks object. Once closed no callback starts any more; Close waits
// for the one that may be running (unless it is called from inside that callback, on the event
// thread), so that nothing of the connection is called after FreeConnection returns.
class CallbackGate {
public:
    explicit CallbackGate(PeerConnectionCallbacks* callbacks) : callbacks_(callbacks) {
        if (callbacks_) callbacks_->AddRef();
    }

    template <typename F>
    void Call(F&& f) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!open_ || !callbacks_) return;
            ++inFlight_;
        }
        f(callbacks_);
        PeerConnectionCallbacks* toRelease = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (--inFlight_ == 0) {
                // Closed from inside this callback: the reference goes now that it has ended.
                if (!open_ && !closerWaiting_) std::swap(toRelease, callbacks_);
                idle_.notify_all();
            }
        }
        if (toRelease) toRelease->Release();
    }

    // `insideCallback`: the caller runs on the event thread, where the only callback that can
    // be running is the caller's own.
    void Close(bool insideCallback) {
        PeerConnectionCallbacks* toRelease = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            open_ = false;
            if (!insideCallback) {
                closerWaiting_ = true;
                idle_.wait(lock, [this] { return inFlight_ == 0; });
                closerWaiting_ = false;
            }
            if (inFlight_ == 0) std::swap(toRelease, callbacks_);
        }
        if (toRelease) toRelease->Release();
    }

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    PeerConnectionCallbacks* callbacks_;
    bool open_ = true;
    bool closerWaiting_ = false;
    int inFlight_ = 0;
};

class Factory;
class Connection;

// The shared part of a factory that its connections and record sink reach.
struct FactoryCore {
    std::shared_ptr<EventThread> events;

    // The devices SetAudioDevices chose; empty: the default.
    std::mutex devicesMutex;
    std::string inputDevice, outputDevice;
    Logger log{false};
    std::atomic<bool> dtx{false};
    MicrophoneProcessor* microphoneProcessor = nullptr;  // reference held
    AudioRecord* audioRecord = nullptr;                  // reference held

    // Sources fed by the audio record: one appsrc per connection with audio.
    std::mutex sourcesMutex;
    std::set<GstElement*> recordSources;  // each holds a GStreamer reference
    bool recordStarted = false;
};

// --- video streams -------------------------------------------------------------------------

// What a video track (sent or received) has carried so far; read through its handle.
struct VideoStats {
    std::atomic<uint64_t> frames{0};
    std::atomic<int32_t> width{0};
    std::atomic<int32_t> height{0};
};

// Handles of the live video tracks of this process: non-zero, never reused.
class VideoRegistry {
public:
    static VideoRegistry& Get() {
        static VideoRegistry* registry = new VideoRegistry();  // outlives every connection
        return *registry;
    }
    int64_t Add(std::shared_ptr<VideoStats> stats) {
        std::lock_guard<std::mutex> lock(mutex_);
        const int64_t handle = next_++;
        streams_[handle] = std::move(stats);
        return handle;
    }
    void Remove(int64_t handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        streams_.erase(handle);
    }
    std::shared_ptr<VideoStats> Find(int64_t handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = streams_.find(handle);
        return it == streams_.end() ? nullptr : it->second;
    }

private:
    std::mutex mutex_;
    int64_t next_ = 1;
    std::map<int64_t, std::shared_ptr<VideoStats>> streams_;
};

// Counts the frames that pass a pad and notes their size from its caps.
GstPadProbeReturn CountVideoFrame(GstPad* pad, GstPadProbeInfo*, gpointer data) {
    VideoStats* stats = static_cast<std::shared_ptr<VideoStats>*>(data)->get();
    if (stats->width.load() == 0) {
        if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
            const GstStructure* s = gst_caps_get_structure(caps, 0);
            gint w = 0, h = 0;
            if (s && gst_structure_get_int(s, "width", &w) &&
                gst_structure_get_int(s, "height", &h)) {
                stats->height = h;
                stats->width = w;
            }
            gst_caps_unref(caps);
        }
    }
    ++stats->frames;
    return GST_PAD_PROBE_OK;
}

void AddFrameCounter(GstElement* element, const char* padName,
                     const std::shared_ptr<VideoStats>& stats) {
    GstPad* pad = gst_element_get_static_pad(element, padName);
    if (!pad) return;
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &CountVideoFrame,
                      new std::shared_ptr<VideoStats>(stats),
                      [](gpointer d) { delete static_cast<std::shared_ptr<VideoStats>*>(d); });
    gst_object_unref(pad);
}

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

// Mixes the decoded remote streams of a connection into its one playback output. Each stream's
// blocks wait in a queue of its own; every block of the output takes the same stretch of each
// queue, adds them up and scales the sum by the connection's volume. A stream is heard once
// kMixLead of it waits, so that the jitter of its blocks does not break it up; a queue that
// runs dry (its stream paused, stopped or left) is out of the mix until it has that lead again,
// and one that has had nothing for kMixIdle is forgotten. A queue that grows past kMixMaxQueued
// (a burst after a stall) drops its oldest samples down to the lead.
class PlaybackMixer {
public:
    static constexpr size_t kMixLead = kSampleRate / 25;      // 40 ms
    static constexpr size_t kMixMaxQueued = kSampleRate / 5;  // 200 ms
    static constexpr gint64 kMixIdle = G_USEC_PER_SEC;        // 1 s
    static constexpr double kMaxVolume = 10.0;

    void SetVolume(double volume) { volume_ = volume; }

    // `stream`: any value that tells the stream's chain from the others while it lives.
    void Push(uintptr_t stream, const int16_t* samples, size_t count) {
        std::lock_guard<std::mutex> lock(mutex_);
        Queue& queue = queues_[stream];
        queue.samples.insert(queue.samples.end(), samples, samples + count);
        if (queue.samples.size() > kMixMaxQueued)
            queue.samples.erase(queue.samples.begin(),
                                queue.samples.end() - static_cast<std::ptrdiff_t>(kMixLead));
        queue.lastPush = g_get_monotonic_time();
    }

    // Fills `out` with the next `count` samples of the mix.
    void Mix(int16_t* out, size_t count) {
        sum_.assign(count, 0);
        const gint64 now = g_get_monotonic_time();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = queues_.begin(); it != queues_.end();) {
                Queue& queue = it->second;
                if (!queue.playing && queue.samples.size() >= kMixLead) queue.playing = true;
                if (queue.playing) {
                    const size_t taken = std::min(count, queue.samples.size());
                    for (size_t i = 0; i < taken; ++i) sum_[i] += queue.samples[i];
                    queue.samples.erase(queue.samples.begin(),
                                        queue.samples.begin() + static_cast<std::ptrdiff_t>(taken));
                    if (taken < count) queue.playing = false;
                }
                if (queue.samples.empty() && now - queue.lastPush > kMixIdle)
                    it = queues_.erase(it);
                else
                    ++it;
            }
        }
        const double volume = std::min(std::max(volume_.load(), 0.0), kMaxVolume);
        for (size_t i = 0; i < count; ++i) {
            const double value = sum_[i] * volume;
            out[i] = static_cast<int16_t>(value > 32767.0    ? 32767
                                          : value < -32768.0 ? -32768
                                                             : static_cast<int32_t>(value));
        }
    }

private:
    struct Queue {
        std::deque<int16_t> samples;
        bool playing = false;
        gint64 lastPush = 0;
    };
    std::mutex mutex_;
    std::map<uintptr_t, Queue> queues_;
    std::vector<int32_t> sum_;  // used by Mix only, on the output's one streaming thread
    std::atomic<double> volume_{1.0};
};

std::vector<std::string> SplitList(const char* text) {
    std::vector<std::string> out;
    if (!text) return out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty()) out.push_back(item);
    return out;
}

// The receive buffer of the socket that carries a connection's traffic. The kernel's default
// (about 90 datagrams of a full-sized data channel message) overflows whenever the peer's SCTP
// sends a window's worth while the thread that reads the socket waits for a core; the datagrams
// at the end of such a burst are then lost with nothing behind them to reveal the gap, and SCTP
// waits out its one-second retransmission time-out. Capped by the system's limit.
constexpr int kReceiveBufferBytes = 2 * 1024 * 1024;

// The agent chose the pair a component's traffic takes: its socket gets the larger buffer.
// (No socket is handed out for a relayed pair; that one keeps its own.)
void EnlargeReceiveBuffer(NiceAgent* agent, guint stream, guint component, NiceCandidate*,
                          NiceCandidate*, gpointer) {
    GSocket* socket = nice_agent_get_selected_socket(agent, stream, component);
    if (!socket) return;
    int size = kReceiveBufferBytes;
    setsockopt(g_socket_get_fd(socket), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    g_object_unref(socket);
}

std::string UriEscape(const char* text) {
    gchar* escaped = g_uri_escape_string(text ? text : "", nullptr, FALSE);
    std::string out(escaped);
    g_free(escaped);
    return out;
}

std::string CompactJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

bool ParseJson(const char* text, Json::Value* out) {
    if (!text) return false;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    const size_t n = strlen(text);
    return reader->parse(text, text + n, out, &errors) && out->isObject();
}

// The stream id of the first "a=msid:<stream> <track>" line of `sdp`; empty without one.
std::string FirstMsidStream(const std::string& sdp);

// The streams of a session description: each media section's "a=mid" and the stream id of its
// "a=msid:<stream> <track>" line.
struct DescribedStreams {
    std::map<std::string, std::string> streamByMid;
    std::map<std::string, std::string> streamByKind;  // the first of each media kind
    std::set<std::string> streams;
};

DescribedStreams StreamsOf(const std::string& sdp) {
    DescribedStreams out;
    std::istringstream in(sdp);
    std::string line, mid, stream, kind;
    auto flush = [&] {
        if (!stream.empty()) {
            out.streams.insert(stream);
            if (!mid.empty()) out.streamByMid[mid] = stream;
            out.streamByKind.emplace(kind, stream);
        }
        mid.clear();
        stream.clear();
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("m=", 0) == 0) {
            flush();
            kind = line.substr(
                2, line.find(' ') == std::string::npos ? std::string::npos : line.find(' ') - 2);
        } else if (line.rfind("a=mid:", 0) == 0) {
            mid = line.substr(6);
        } else if (line.rfind("a=msid:", 0) == 0 && stream.empty()) {
            stream = line.substr(
                7, line.find(' ') == std::string::npos ? std::string::npos : line.find(' ') - 7);
        }
    }
    flush();
    return out;
}

std::string FirstMsidStream(const std::string& sdp) {
    std::istringstream in(sdp);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("a=msid:", 0) != 0) continue;
        std::string stream = line.substr(7);
        const size_t end = stream.find_first_of(" \r");
        return end == std::string::npos ? stream : stream.substr(0, end);
    }
    return std::string();
}

// Whether `text` is an ICE candidate line: "candidate:<foundation> <component> <transport>
// <priority> <address> <port> typ <type>" and then name-value pairs (an "a=" in front allowed).
// The engine trusts its tokens: a line that falls short trips assertions inside it.
bool IsCandidateLine(const std::string& text) {
    std::string line = text.rfind("a=", 0) == 0 ? text.substr(2) : text;
    if (line.rfind("candidate:", 0) != 0) return false;
    line = line.substr(10);
    std::vector<std::string> tokens;
    size_t at = 0;
    while (at <= line.size()) {
        const size_t space = line.find(' ', at);
        const size_t end = space == std::string::npos ? line.size() : space;
        if (end == at) return false;  // empty token: a doubled, leading or trailing space
        tokens.push_back(line.substr(at, end - at));
        if (space == std::string::npos) break;
        at = space + 1;
    }
    auto digits = [](const std::string& t, size_t most) {
        return !t.empty() && t.size() <= most &&
               t.find_first_not_of("0123456789") == std::string::npos;
    };
    auto iceChars = [](const std::string& t) {
        if (t.empty() || t.size() > 32) return false;
        for (char c : t)
            if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/') return false;
        return true;
    };
    auto printable = [](const std::string& t) {
        for (char c : t)
            if (c <= ' ' || c > '~') return false;
        return true;
    };
    if (tokens.size() < 8 || tokens.size() % 2 != 0) return false;
    const std::string& type = tokens[7];
    if (!iceChars(tokens[0]) || !digits(tokens[1], 3) || atoi(tokens[1].c_str()) < 1 ||
        atoi(tokens[1].c_str()) > 256 || !printable(tokens[2]) || !digits(tokens[3], 10) ||
        !printable(tokens[4]) || !digits(tokens[5], 5) || atoi(tokens[5].c_str()) > 65535 ||
        tokens[6] != "typ" ||
        (type != "host" && type != "srflx" && type != "prflx" && type != "relay"))
        return false;
    for (size_t i = 8; i < tokens.size(); i += 2) {
        if (!printable(tokens[i]) || !printable(tokens[i + 1])) return false;
        if (tokens[i] == "rport" &&
            (!digits(tokens[i + 1], 5) || atoi(tokens[i + 1].c_str()) > 65535))
            return false;
    }
    return true;
}

// Real-time VP8: the encoder keeps up with the frame rate; a key frame at least every two
// seconds lets a receiver that joined late start. `bitrate` in kbit/s, 0 for the encoder's own.
void ConfigureVp8Encoder(GstElement* encoder, int64_t frameRate, int64_t bitrate) {
    g_object_set(encoder, "deadline", gint64(1), "cpu-used", 8, "threads", 1, "keyframe-max-dist",
                 static_cast<gint>(frameRate * 2), "error-resilient", 1, nullptr);
    if (bitrate > 0 && bitrate <= G_MAXINT / 1000)
        g_object_set(encoder, "target-bitrate", static_cast<gint>(bitrate * 1000), nullptr);
}

// --- connection ----------------------------------------------------------------------------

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
                   PeerConnectionCallbacks* callbacks)
        : factory_(std::move(factory)), options_(options), gate_(callbacks) {}

    ~ConnectionCore() { DestroyDetached(DetachPipeline()); }

    void Init() {
        std::lock_guard<std::mutex> lock(mutex_);
        BuildPipeline();
    }

    void Close() {
        gate_.Close(factory_->events->OnThread());
        closed_ = true;
        SetMicrophoneProcessor(nullptr);
        StopPlayback();
        Detached old;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            old = DetachPipeline();
        }
        DestroyDetached(std::move(old));
    }

    void AddIceServer(const char* url, const char* user, const char* password) {
        if (!url) return;
        std::lock_guard<std::mutex> lock(mutex_);
        iceServers_.push_back({url, user ? user : "", password ? password : "", user != nullptr});
        ApplyIceServer(iceServers_.back());
    }

    void CreateOffer() {
        AwaitSendFormats();
        std::lock_guard<std::mutex> lock(mutex_);
        if (!webrtc_) return;
        GstPromise* promise = gst_promise_new_with_change_func(&ConnectionCore::OnOfferCreated,
                                                               NewHandlerData(), &FreeHandlerData);
        g_signal_emit_by_name(webrtc_, "create-offer", nullptr, promise);
    }

    // An offer names a sent track's RTP source only once the engine knows the track's format,
    // which comes with its first data: a track started just before (video switched on for a
    // renegotiation) is waited for, at most kFormatWait, so that the peer can tell its packets
    // from the other tracks'.
    void AwaitSendFormats() {
        std::vector<GstPad*> waiting;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!webrtc_) return;
            GstIterator* pads = gst_element_iterate_sink_pads(webrtc_);
            GValue item = G_VALUE_INIT;
            while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
                GstPad* pad = GST_PAD(g_value_get_object(&item));
                if (gst_pad_is_linked(pad) && !gst_pad_has_current_caps(pad))
                    waiting.push_back(GST_PAD(gst_object_ref(pad)));
                g_value_reset(&item);
            }
            g_value_unset(&item);
            gst_iterator_free(pads);
        }
        const auto deadline = std::chrono::steady_clock::now() + kFormatWait;
        for (GstPad* pad : waiting) {
            while (!gst_pad_has_current_caps(pad) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            gst_object_unref(pad);
        }
    }

    void CreateDataChannel(int32_t id, int32_t kind) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!webrtc_ || id < 0 || id > 65534 || (kind != kUnreliable && kind != kReliable)) return;
        if (channels_.count(id)) return;
        GstStructure* init =
            kind == kReliable
                ? gst_structure_new("init", "ordered", G_TYPE_BOOLEAN, TRUE, "id", G_TYPE_INT, id,
                                    nullptr)
                : gst_structure_new("init", "ordered", G_TYPE_BOOLEAN, FALSE, "max-retransmits",
                                    G_TYPE_INT, 0, "id", G_TYPE_INT, id, nullptr);
        GstWebRTCDataChannel* channel = nullptr;
        const std::string label = std::to_string(id);
        g_signal_emit_by_name(webrtc_, "create-data-channel", label.c_str(), init, &channel);
        gst_structure_free(init);
        if (!channel) {
            factory_->log("data channel %d could not be made", id);
            return;
        }
        AttachChannel(channel, id);
        g_object_unref(channel);
    }

    void StartAudio() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!webrtc_ || audioStarted_) return;
        audioStarted_ = true;
        BuildAudioSend();
    }

    // The video track: switched on and off. A stopped track sends nothing and has no handle;
    // the caller renegotiates after either change. The engine cannot turn a section that a
    // negotiation stopped sending back on, so a track started after such a stop is a new one,
    // on a section of its own.
    void StartVideo() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!webrtc_ || videoHandle_ != 0) return;
        if (videoSource_ && !VideoSectionSends()) RetireVideoSend();
        if (!videoSource_ && !BuildVideoSend()) return;
        SetVideoSending(true);
    }

    void StopVideo() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (videoHandle_ != 0) SetVideoSending(false);
    }

    int64_t VideoHandle() {
        std::lock_guard<std::mutex> lock(mutex_);
        return videoHandle_;
    }

    bool SendData(int32_t id, const uint8_t* bytes, size_t length) {
        GstWebRTCDataChannel* channel = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = channels_.find(id);
            if (it == channels_.end()) return false;
            channel = GST_WEBRTC_DATA_CHANNEL(g_object_ref(it->second));
        }
        GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
        g_object_get(channel, "ready-state", &state, nullptr);
        bool ok = false;
        if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) {
            GBytes* data = g_bytes_new(bytes, bytes ? length : 0);
            GError* error = nullptr;
            ok = gst_webrtc_data_channel_send_data_full(channel, data, &error);
            if (error) g_error_free(error);
            g_bytes_unref(data);
        }
        g_object_unref(channel);
        return ok;
    }

    void ResolveOfferCollision(bool yieldToPeer) {
        if (!yieldToPeer) return;
        factory_->log("offer collision: yielding to the peer's offer");
        Detached old;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            old = DetachPipeline();
            BuildPipeline();
            for (const auto& server : iceServers_) ApplyIceServer(server);
        }
        DestroyDetached(std::move(old));
    }

    void ApplyRemoteSignal(int32_t type, const char* text) {
        // The peer's text: whatever it holds is logged and dropped, never thrown.
        try {
            ApplyCheckedRemoteSignal(type, text);
        } catch (const std::exception& e) {
            factory_->log("remote %s refused: %s", SignalKindName(type), e.what());
        } catch (...) {
            factory_->log("remote %s refused", SignalKindName(type));
        }
    }

    void UpdateRemoteDescription(const char* sdp) {
        const size_t size = sdp ? strlen(sdp) : 0;
        if (size == 0 || size > kMaxSignalBytes) {
            factory_->log("updated remote description of %zu bytes; dropped", size);
            return;
        }
        try {
            const std::string text(sdp);
            SetRemoteDescription(
                IsNewOffer(text) ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, text);
        } catch (const std::exception& e) {
            factory_->log("updated remote description refused: %s", e.what());
        }
    }

    // Whether an updated description from the peer is a new offer on this connection (the peer
    // renegotiates from its side: it adds, renames or ends streams) rather than the answer to
    // ours: only an offer of ours still unanswered can be answered, and an answer never offers
    // both DTLS roles. A peer that renegotiates keeps the role it holds, and its new offer may
    // have as many sections as ours, or fewer.
    bool IsNewOffer(const std::string& sdp) {
        std::istringstream in(sdp);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line == "a=setup:actpass") return true;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        return !localOfferPending_;
    }

    // The volume of the played mix (the audio callbacks get the streams as they arrived).
    void SetVolume(double volume) {
        volume_ = volume >= 0 ? volume : 0.0;  // NaN too
        std::lock_guard<std::mutex> lock(playbackMutex_);
        if (mixer_) mixer_->SetVolume(volume_);
    }

    void SetMuted(bool muted) { muted_ = muted; }
    // Non-zero: the remote audio is also played on the output device (opened now, with the
    // device or file chosen now); 0 stops it and closes the device.
    void SetPlaybackMode(int32_t mode) {
        playbackMode_ = mode;
        if (mode == 0)
            StopPlayback();
        else
            StartPlayback();
    }

    bool GetAudioRtpTimestamp(uint32_t* out) {
        if (!out || !haveRtpTimestamp_) return false;
        *out = lastRtpTimestamp_;
        return true;
    }

    bool IsUsingDtx() {
        std::lock_guard<std::mutex> lock(mutex_);
        return audioStarted_ && factory_->dtx.load();
    }

    int64_t LocalBitrate() {
        std::lock_guard<std::mutex> lock(mutex_);
        return audioStarted_ ? options_.audioBitrate : 0;
    }
    int64_t RemoteBitrate() { return remoteBitrate_.load(); }

    void SetMicrophoneProcessor(MicrophoneProcessor* processor) {
        if (processor) processor->AddRef();
        MicrophoneProcessor* old;
        {
            std::lock_guard<std::mutex> lock(micMutex_);
            old = microphoneProcessor_;
            microphoneProcessor_ = processor;
        }
        if (old) old->Release();
    }

private:
    struct IceServer {
        std::string url, user, password;
        bool withCredentials;
    };
    struct PendingCandidate {
        guint mline;
        std::string candidate;
    };

    void ApplyCheckedRemoteSignal(int32_t type, const char* text) {
        const char* kind = SignalKindName(type);
        if (type != kOffer && type != kAnswer && type != kIceCandidate) {
            factory_->log("remote signal of unknown kind %d; dropped", type);
            return;
        }
        const size_t size = text ? strlen(text) : 0;
        factory_->log("remote %s, %zu bytes", kind, size);
        if (size > kMaxSignalBytes) {
            factory_->log("remote %s over %zu bytes; dropped", kind, kMaxSignalBytes);
            return;
        }
        Json::Value json;
        if (!ParseJson(text, &json)) {
            factory_->log("remote %s is not a JSON object; dropped", kind);
            return;
        }
        if (type == kOffer || type == kAnswer) {
            const Json::Value& sdp = json["sdp"];
            if (!sdp.isString() || sdp.asString().empty()) {
                factory_->log("remote %s carries no description; dropped", kind);
                return;
            }
            SetRemoteDescription(
                type == kOffer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER,
                sdp.asString());
            return;
        }
        const Json::Value& candidateValue = json["candidate"];
        const Json::Value& mlineValue = json["sdpMLineIndex"];
        // isInt: an integer (or an integral number) that fits in 32 bits.
        if (!candidateValue.isString() || !mlineValue.isInt() || mlineValue.asInt() < 0) {
            factory_->log("remote candidate without a usable candidate or line index; dropped");
            return;
        }
        std::string candidate = candidateValue.asString();
        if (candidate.empty() || candidate.size() > kMaxCandidateBytes ||
            candidate.find('\0') != std::string::npos) {
            factory_->log("remote candidate of %zu bytes; dropped", candidate.size());
            return;
        }
        if (!IsCandidateLine(candidate)) {
            factory_->log("remote candidate of %zu bytes is not a candidate line; dropped",
                          candidate.size());
            return;
        }
        const int mline = mlineValue.asInt();
        std::lock_guard<std::mutex> lock(mutex_);
        if (!remoteDescriptionSet_) {
            pendingCandidates_.push_back({static_cast<guint>(mline), candidate});
            return;
        }
        if (webrtc_)
            g_signal_emit_by_name(webrtc_, "add-ice-candidate", static_cast<guint>(mline),
                                  candidate.c_str());
    }

    HandlerData* NewHandlerData();
    static void FreeHandlerData(gpointer data);
    static std::shared_ptr<ConnectionCore> Resolve(gpointer data);

    // Queues a callback on the factory's event thread.
    void Deliver(std::function<void(PeerConnectionCallbacks*)> f) {
        if (closed_) return;
        std::weak_ptr<ConnectionCore> weak = shared_from_this();
        factory_->events->Post([weak, f = std::move(f)] {
            if (auto self = weak.lock()) self->gate_.Call(f);
        });
    }

    void BuildPipeline() {
        ++generation_;
        // Candidates held back stay: after a collision they belong to the offer answered next.
        remoteDescriptionSet_ = false;
        localOfferPending_ = false;
        audioStarted_ = false;
        iceHooked_ = false;
        lastIceState_ = -1;
        ++iceReportMark_;
        pipeline_ = gst_pipeline_new(nullptr);
        webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
        if (!pipeline_ || !webrtc_) {
            factory_->log("webrtcbin is not available");
            if (webrtc_) gst_object_unref(webrtc_);
            webrtc_ = nullptr;
            return;
        }
        g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
        const char* relayOnly = getenv("QVNP2P_RELAY_ONLY");
        if (relayOnly && strcmp(relayOnly, "1") == 0)
            g_object_set(webrtc_, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY,
                         nullptr);
        gst_bin_add(GST_BIN(pipeline_), webrtc_);

        GstWebRTCICE* ice = nullptr;
        g_object_get(webrtc_, "ice-agent", &ice, nullptr);
        if (ice) {
            for (const auto& address : SplitList(getenv("QVNP2P_LOCAL_ADDRESSES"))) {
                gboolean added = FALSE;
                g_signal_emit_by_name(ice, "add-local-ip-address", address.c_str(), &added);
            }
            // Keepalives as connectivity checks, so that a vanished peer is reported. No
            // router port mappings: the agent would otherwise search the local network for
            // one and parse every device announcement it hears, for the life of the
            // connection.
            if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
                GObject* agent = nullptr;
                g_object_get(ice, "agent", &agent, nullptr);
                if (agent) {
                    GObjectClass* agentClass = G_OBJECT_GET_CLASS(agent);
                    if (g_object_class_find_property(agentClass, "keepalive-conncheck"))
                        g_object_set(agent, "keepalive-conncheck", TRUE, nullptr);
                    if (g_object_class_find_property(agentClass, "upnp"))
                        g_object_set(agent, "upnp", FALSE, nullptr);
                    if (NICE_IS_AGENT(agent))
                        g_signal_connect(agent, "new-selected-pair-full",
                                         G_CALLBACK(&EnlargeReceiveBuffer), nullptr);
                    g_object_unref(agent);
                }
            }
            gst_object_unref(ice);
        }

        Connect(webrtc_, "on-ice-candidate", G_CALLBACK(&ConnectionCore::OnIceCandidate));
        Connect(webrtc_, "notify::ice-connection-state",
                G_CALLBACK(&ConnectionCore::OnIceStateNotify));
        Connect(webrtc_, "on-data-channel", G_CALLBACK(&ConnectionCore::OnRemoteDataChannel));
        Connect(webrtc_, "pad-added", G_CALLBACK(&ConnectionCore::OnPadAdded));

        GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
        gst_bus_set_sync_handler(bus, &ConnectionCore::OnBusMessage, NewHandlerData(),
                                 &FreeHandlerData);
        gst_object_unref(bus);
        gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    }

    struct Detached {
        GstElement* pipeline = nullptr;
        std::vector<GstWebRTCDataChannel*> channels;
    };

    // Takes the pipeline out (under mutex_); every handler of it is stale from here on.
    Detached DetachPipeline() {
        Detached out;
        ++generation_;
        out.pipeline = pipeline_;
        pipeline_ = nullptr;
        webrtc_ = nullptr;
        remoteTracks_.clear();
        videoSource_ = nullptr;
        videoValve_ = nullptr;
        videoChain_.clear();
        videoTransceiver_.reset();
        ReleaseVideoHandles();
        for (auto& entry : channels_) out.channels.push_back(entry.second);
        channels_.clear();
        if (recordSource_) {
            std::lock_guard<std::mutex> lock(factory_->sourcesMutex);
            if (factory_->recordSources.erase(recordSource_)) gst_object_unref(recordSource_);
            recordSource_ = nullptr;
        }
        return out;
    }

    // Stops a detached pipeline; outside mutex_, since stopping waits for the engine's threads,
    // which may be about to take it.
    static void DestroyDetached(Detached old) {
        if (old.pipeline) gst_element_set_state(old.pipeline, GST_STATE_NULL);
        for (GstWebRTCDataChannel* channel : old.channels) g_object_unref(channel);
        if (!old.pipeline) return;
        GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(old.pipeline));
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        // A message still queued holds its source, and so the pipeline that owns the bus.
        gst_bus_set_flushing(bus, TRUE);
        gst_object_unref(bus);
        gst_object_unref(old.pipeline);
    }

    // Stops a pipeline whose bus nobody reads and lets it go: the messages queued on the bus
    // hold their sources, so they are dropped first, or the pipeline (with its device) would
    // never be finalized.
    static void DestroyPipeline(GstElement* pipeline) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
        gst_bus_set_flushing(bus, TRUE);
        gst_object_unref(bus);
        gst_object_unref(pipeline);
    }

    bool IsCurrent(gpointer data) const {
        return static_cast<HandlerData*>(data)->generation == generation_.load();
    }

    void Connect(gpointer instance, const char* signal, GCallback callback) {
        g_signal_connect_data(
            instance, signal, callback, NewHandlerData(),
            [](gpointer data, GClosure*) { FreeHandlerData(data); }, GConnectFlags(0));
    }

    void ApplyIceServer(const IceServer& server) {
        if (!webrtc_) return;
        const std::string& url = server.url;
        if (url.rfind("stun:", 0) == 0) {
            std::string uri = "stun://" + url.substr(5);
            g_object_set(webrtc_, "stun-server", uri.c_str(), nullptr);
        } else if (url.rfind("turn:", 0) == 0 || url.rfind("turns:", 0) == 0) {
            const bool secure = url.rfind("turns:", 0) == 0;
            std::string rest = url.substr(secure ? 6 : 5);
            std::string uri = std::string(secure ? "turns://" : "turn://") +
                              UriEscape(server.user.c_str()) + ":" +
                              UriEscape(server.password.c_str()) + "@" + rest;
            gboolean ok = FALSE;
            g_signal_emit_by_name(webrtc_, "add-turn-server", uri.c_str(), &ok);
            if (!ok) factory_->log("a TURN server was refused");
        } else {
            factory_->log("ICE server of unknown scheme ignored");
        }
    }

    void SetRemoteDescription(GstWebRTCSDPType type, const std::string& sdpText) {
        GstSDPMessage* sdp = nullptr;
        if (gst_sdp_message_new_from_text(sdpText.c_str(), &sdp) != GST_SDP_OK || !sdp) {
            factory_->log("remote description does not parse; dropped");
            if (sdp) gst_sdp_message_free(sdp);
            return;
        }
        GstWebRTCSessionDescription* desc = gst_webrtc_session_description_new(type, sdp);
        std::lock_guard<std::mutex> lock(mutex_);
        if (!webrtc_) {
            gst_webrtc_session_description_free(desc);
            return;
        }
        // Each remote track belongs to the stream its media section names; a track of a section
        // without one, to the description's first stream. A stream this description no longer
        // carries has left.
        const std::string msid = FirstMsidStream(sdpText);
        if (!msid.empty()) remoteStreamName_ = msid;
        DescribedStreams described = StreamsOf(sdpText);
        for (auto it = addedStreams_.begin(); it != addedStreams_.end();) {
            if (described.streams.count(*it) || !remoteStreams_.count(*it)) {
                ++it;
                continue;
            }
            const std::string removed = *it;
            it = addedStreams_.erase(it);
            factory_->log("remote stream %s removed", removed.c_str());
            Deliver([removed](PeerConnectionCallbacks* cb) {
                cb->OnRemoteStreamRemoved(removed.c_str());
            });
        }
        remoteStreamByMid_ = std::move(described.streamByMid);
        remoteStreamByKind_ = std::move(described.streamByKind);
        remoteStreams_ = std::move(described.streams);
        FollowRenamedSections();
        if (type == GST_WEBRTC_SDP_TYPE_ANSWER) localOfferPending_ = false;
        GstPromise* promise = gst_promise_new_with_change_func(
            type == GST_WEBRTC_SDP_TYPE_OFFER ? &ConnectionCore::OnRemoteOfferSet
                                              : &ConnectionCore::OnRemoteAnswerSet,
            NewHandlerData(), &FreeHandlerData);
        g_signal_emit_by_name(webrtc_, "set-remote-description", desc, promise);
        gst_webrtc_session_description_free(desc);
    }

    // Remote description in place: candidates held back go to the engine.
    void FlushCandidates(gpointer data) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!IsCurrent(data)) return;
        remoteDescriptionSet_ = true;
        if (!webrtc_) return;
        for (const auto& c : pendingCandidates_)
            g_signal_emit_by_name(webrtc_, "add-ice-candidate", c.mline, c.candidate.c_str());
        pendingCandidates_.clear();
    }

    void OnLocalDescription(GstWebRTCSessionDescription* desc, int32_t kind, gpointer data) {
        gchar* text = gst_sdp_message_as_text(desc->sdp);
        Json::Value json;
        json["type"] = kind == kOffer ? "offer" : "answer";
        json["sdp"] = text;
        g_free(text);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!webrtc_ || !IsCurrent(data)) return;
            if (kind == kOffer) localOfferPending_ = true;
            GstPromise* promise = gst_promise_new_with_change_func(
                &ConnectionCore::OnDescriptionSet, NewHandlerData(), &FreeHandlerData);
            g_signal_emit_by_name(webrtc_, "set-local-description", desc, promise);
        }
        std::string signal = CompactJson(json);
        factory_->log("local %s, %zu bytes", SignalKindName(kind), signal.size());
        Deliver([kind, signal](PeerConnectionCallbacks* cb) {
            cb->OnLocalSignal(kind, signal.c_str());
        });
    }

    static GstWebRTCSessionDescription* TakeDescription(GstPromise* promise, const char* field) {
        if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) return nullptr;
        const GstStructure* reply = gst_promise_get_reply(promise);
        GstWebRTCSessionDescription* desc = nullptr;
        if (reply && gst_structure_has_field(reply, field))
            gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
        return desc;
    }

    static void OnOfferCreated(GstPromise* promise, gpointer data) {
        auto self = Resolve(data);
        GstWebRTCSessionDescription* desc = TakeDescription(promise, "offer");
        gst_promise_unref(promise);
        if (!desc) return;
        if (self) self->OnLocalDescription(desc, kOffer, data);
        gst_webrtc_session_description_free(desc);
    }

    static void OnAnswerCreated(GstPromise* promise, gpointer data) {
        auto self = Resolve(data);
        GstWebRTCSessionDescription* desc = TakeDescription(promise, "answer");
        gst_promise_unref(promise);
        if (!desc) return;
        if (self) self->OnLocalDescription(desc, kAnswer, data);
        gst_webrtc_session_description_free(desc);
    }

    // Whether a description was applied; the engine's reason is logged when it was not.
    bool DescriptionApplied(GstPromise* promise, const char* what) {
        const GstStructure* reply = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED
                                        ? gst_promise_get_reply(promise)
                                        : nullptr;
        GError* error = nullptr;
        if (reply && gst_structure_has_field(reply, "error"))
            gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
        if (!error) return true;
        factory_->log("%s does not apply: %s", what, error->message);
        g_error_free(error);
        return false;
    }

    static void OnRemoteOfferSet(GstPromise* promise, gpointer data) {
        auto self = Resolve(data);
        const bool applied = !self || self->DescriptionApplied(promise, "the remote offer");
        gst_promise_unref(promise);
        if (!self || !applied) return;
        self->FlushCandidates(data);
        self->HookIceTransport(data);
        std::lock_guard<std::mutex> lock(self->mutex_);
        if (!self->webrtc_ || !self->IsCurrent(data)) return;
        GstPromise* answer = gst_promise_new_with_change_func(
            &ConnectionCore::OnAnswerCreated, self->NewHandlerData(), &FreeHandlerData);
        g_signal_emit_by_name(self->webrtc_, "create-answer", nullptr, answer);
    }

    static void OnRemoteAnswerSet(GstPromise* promise, gpointer data) {
        auto self = Resolve(data);
        if (self) self->DescriptionApplied(promise, "the remote answer");
        gst_promise_unref(promise);
        if (self) {
            self->FlushCandidates(data);
            self->HookIceTransport(data);
        }
    }

    static void OnDescriptionSet(GstPromise* promise, gpointer data) {
        auto self = Resolve(data);
        if (self) self->DescriptionApplied(promise, "the local description");
        gst_promise_unref(promise);
        if (self) self->HookIceTransport(data);
    }

    // With every stream bundled there is one ICE transport, and its state is the connection's
    // ICE state. (The element's own collated state leaves out a data-only session.)
    void HookIceTransport(gpointer data) {
        GstWebRTCICETransport* ice = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!webrtc_ || !IsCurrent(data) || iceHooked_) return;
            GstWebRTCDTLSTransport* dtls = nullptr;
            GstWebRTCSCTPTransport* sctp = nullptr;
            g_object_get(webrtc_, "sctp-transport", &sctp, nullptr);
            if (sctp) {
                g_object_get(sctp, "transport", &dtls, nullptr);
                gst_object_unref(sctp);
            }
            if (!dtls) {
                GstWebRTCRTPTransceiver* transceiver = nullptr;
                g_signal_emit_by_name(webrtc_, "get-transceiver", 0, &transceiver);
                if (transceiver) {
                    GstWebRTCRTPSender* sender = nullptr;
                    g_object_get(transceiver, "sender", &sender, nullptr);
                    if (sender) {
                        g_object_get(sender, "transport", &dtls, nullptr);
                        gst_object_unref(sender);
                    }
                    gst_object_unref(transceiver);
                }
            }
            if (!dtls) return;
            g_object_get(dtls, "transport", &ice, nullptr);
            gst_object_unref(dtls);
            if (!ice) return;
            iceHooked_ = true;
            Connect(ice, "notify::state", G_CALLBACK(&ConnectionCore::OnIceTransportState));
        }
        GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
        g_object_get(ice, "state", &state, nullptr);
        ReportIceState(static_cast<int32_t>(state));
        gst_object_unref(ice);
    }

    static void OnIceTransportState(GObject* ice, GParamSpec*, gpointer data) {
        auto self = Resolve(data);
        if (!self) return;
        GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
        g_object_get(ice, "state", &state, nullptr);
        self->ReportIceState(static_cast<int32_t>(state));
    }

    // ICE's agent declares a pair that stops answering failed at once. A session that was up
    // reports "disconnected" first, as WebRTC engines do, and "failed" only when it stays so for
    // kDisconnectedGrace; any other state meanwhile cancels that.
    void ReportIceState(int32_t value) {
        const int32_t previous = lastIceState_.load();
        const uint64_t mark = ++iceReportMark_;
        if (value == GST_WEBRTC_ICE_CONNECTION_STATE_FAILED &&
            (previous == GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED ||
             previous == GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED)) {
            ReportIceStateNow(GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED);
            std::weak_ptr<ConnectionCore> weak = shared_from_this();
            factory_->events->PostAfter(kDisconnectedGrace, [weak, mark] {
                auto self = weak.lock();
                if (self && self->iceReportMark_ == mark)
                    self->ReportIceStateNow(GST_WEBRTC_ICE_CONNECTION_STATE_FAILED);
            });
            return;
        }
        ReportIceStateNow(value);
    }

    void ReportIceStateNow(int32_t value) {
        if (lastIceState_.exchange(value) == value) return;
        factory_->log("ICE state %d", value);
        Deliver([value](PeerConnectionCallbacks* cb) { cb->OnIceConnectionStateChange(value); });
    }

    static void OnIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
        auto self = Resolve(data);
        if (!self || !candidate || !*candidate) return;
        Json::Value json;
        json["candidate"] = candidate;
        json["sdpMLineIndex"] = mline;
        std::string signal = CompactJson(json);
        self->factory_->log("local candidate, %zu bytes", signal.size());
        self->Deliver([signal](PeerConnectionCallbacks* cb) {
            cb->OnLocalSignal(kIceCandidate, signal.c_str());
        });
    }

    static void OnIceStateNotify(GstElement* webrtc, GParamSpec*, gpointer data) {
        auto self = Resolve(data);
        if (!self) return;
        if (self->iceHooked_) return;  // the transport's own state is followed
        GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
        g_object_get(webrtc, "ice-connection-state", &state, nullptr);
        self->ReportIceState(static_cast<int32_t>(state));
    }

    static void OnRemoteDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
        auto self = Resolve(data);
        if (!self) return;
        // The label carries the id the opening side asked for; the stream id the engine picked
        // may differ (its parity follows the DTLS role).
        gint id = -1;
        gchar* label = nullptr;
        g_object_get(channel, "label", &label, "id", &id, nullptr);
        if (label) {
            char* end = nullptr;
            long asked = strtol(label, &end, 10);
            if (end != label && *end == '\0' && asked >= 0 && asked <= 65535)
                id = static_cast<gint>(asked);
            g_free(label);
        }
        std::lock_guard<std::mutex> lock(self->mutex_);
        if (!self->webrtc_ || !self->IsCurrent(data) || id < 0 || self->channels_.count(id)) return;
        self->AttachChannel(channel, id);
        GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
        g_object_get(channel, "ready-state", &state, nullptr);
        if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) self->ReportChannelState(id, state);
    }

    struct ChannelData {
        std::weak_ptr<ConnectionCore> core;
        int32_t id;
        uint64_t generation;
    };

    void AttachChannel(GstWebRTCDataChannel* channel, int32_t id) {
        channels_[id] = GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel));
        auto connectChannel = [&](const char* signal, GCallback cb) {
            g_signal_connect_data(
                channel, signal, cb, new ChannelData{shared_from_this(), id, generation_},
                [](gpointer d, GClosure*) { delete static_cast<ChannelData*>(d); },
                GConnectFlags(0));
        };
        connectChannel("notify::ready-state", G_CALLBACK(&ConnectionCore::OnChannelStateNotify));
        connectChannel("on-message-data", G_CALLBACK(&ConnectionCore::OnChannelMessageData));
        connectChannel("on-message-string", G_CALLBACK(&ConnectionCore::OnChannelMessageString));
    }

    static std::shared_ptr<ConnectionCore> ResolveChannel(gpointer data) {
        auto* d = static_cast<ChannelData*>(data);
        auto self = d->core.lock();
        if (!self || self->generation_.load() != d->generation) return nullptr;
        return self;
    }

    void ReportChannelState(int32_t id, GstWebRTCDataChannelState state) {
        int32_t value;
        if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN)
            value = kChannelOpen;
        else if (state == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED)
            value = kChannelClosed;
        else
            return;
        factory_->log("channel %d %s", id, value == kChannelOpen ? "open" : "closed");
        Deliver([id, value](PeerConnectionCallbacks* cb) { cb->OnChannelStateChange(id, value); });
    }

    static void OnChannelStateNotify(GstWebRTCDataChannel* channel, GParamSpec*, gpointer data) {
        auto self = ResolveChannel(data);
        if (!self) return;
        GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
        g_object_get(channel, "ready-state", &state, nullptr);
        self->ReportChannelState(static_cast<ChannelData*>(data)->id, state);
    }

    void DeliverChannelData(int32_t id, const void* bytes, size_t size) {
        auto copy = std::make_shared<std::vector<uint8_t>>(
            static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
        Deliver([id, copy](PeerConnectionCallbacks* cb) {
            cb->OnChannelData(id, copy->data(), copy->size());
        });
    }

    static void OnChannelMessageData(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
        auto self = ResolveChannel(data);
        if (!self) return;
        gsize size = 0;
        const void* p = bytes ? g_bytes_get_data(bytes, &size) : nullptr;
        self->DeliverChannelData(static_cast<ChannelData*>(data)->id, p, p ? size : 0);
    }

    static void OnChannelMessageString(GstWebRTCDataChannel*, gchar* text, gpointer data) {
        auto self = ResolveChannel(data);
        if (!self) return;
        self->DeliverChannelData(static_cast<ChannelData*>(data)->id, text,
                                 text ? strlen(text) : 0);
    }

    static GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            if (auto self = Resolve(data)) {
                GError* error = nullptr;
                gst_message_parse_error(message, &error, nullptr);
                self->factory_->log("engine error: %s", error ? error->message : "?");
                if (error) g_error_free(error);
            }
        }
        // A dropped message is the handler's to free: it holds a reference to its source, and
        // through it to the pipeline, which would otherwise never be finalized.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    // --- audio -----------------------------------------------------------------------------

    // Microphone (or record, or synthetic source) -> 48 kHz mono S16 -> processors -> Opus ->
    // RTP -> webrtcbin.
    void BuildAudioSend() {
        GstElement* source = nullptr;
        if (factory_->audioRecord) {
            source = gst_element_factory_make("appsrc", nullptr);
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
            for (GstElement* e :
                 {source, convert, resample, rawCaps, gate, encoder, payloader, rtpCaps}) {
                if (!e) continue;
                gst_element_set_state(e, GST_STATE_NULL);  // a chosen device is open
                gst_object_unref(e);
            }
            return;
        }
        GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=1");
        g_object_set(rawCaps, "caps", caps, nullptr);
        gst_caps_unref(caps);
        g_object_set(encoder, "bitrate",
                     static_cast<gint>(options_.audioBitrate > 0 ? options_.audioBitrate : 32000),
                     "dtx", factory_->dtx.load() ? TRUE : FALSE, nullptr);
        gst_util_set_object_arg(G_OBJECT(encoder), "audio-type", "voice");
        g_object_set(payloader, "pt", kOpusPayloadType, nullptr);
        GstCaps* rtp = gst_caps_from_string(
            "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000");
        g_object_set(rtpCaps, "caps", rtp, nullptr);
        g_object_set(gate, "leaky", 2 /* downstream */, "max-size-buffers", 0u, "max-size-bytes",
                     0u, "max-size-time", guint64(200 * GST_MSECOND), nullptr);
        gst_bin_add_many(GST_BIN(pipeline_), source, convert, resample, rawCaps, gate, encoder,
                         payloader, rtpCaps, nullptr);
        if (!gst_element_link_many(source, convert, resample, rawCaps, gate, encoder, payloader,
                                   rtpCaps, nullptr)) {
            factory_->log("audio send chain does not link");
        }
        GstPad* sink = gst_element_request_pad_simple(webrtc_, "sink_%u");
        GstPad* src = gst_element_get_static_pad(rtpCaps, "src");
        if (sink && src && gst_pad_link(src, sink) == GST_PAD_LINK_OK) {
            GstWebRTCRTPTransceiver* transceiver = nullptr;
            g_object_get(sink, "transceiver", &transceiver, nullptr);
            if (transceiver) {
                g_object_set(transceiver, "direction",
                             GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, "codec-preferences",
                             rtp, nullptr);
                gst_object_unref(transceiver);
            }
        } else {
            factory_->log("audio send chain does not reach the engine");
        }
        if (src) gst_object_unref(src);
        if (sink) gst_object_unref(sink);
        gst_caps_unref(rtp);

        GstPad* probePad = gst_element_get_static_pad(rawCaps, "src");
        gst_pad_add_probe(probePad, GST_PAD_PROBE_TYPE_BUFFER, &ConnectionCore::OnMicrophoneBlock,
                          NewHandlerData(), &FreeHandlerData);
        gst_object_unref(probePad);

        const char* runsAhead = getenv("QVNP2P_SOURCE_RUNS_AHEAD");
        const bool letSourceRunAhead = runsAhead && strcmp(runsAhead, "1") == 0;
        // Started from the engine's end back to the source: a source started before the
        // elements after it may push its first block into one still stopped, and a source
        // whose push failed so stops for good (silence on a connection that is up).
        for (GstElement* e :
             {rtpCaps, payloader, encoder, gate, rawCaps, resample, convert, source}) {
            gst_element_sync_state_with_parent(e);
            if (letSourceRunAhead && e == source) WaitForFirstPush(source);
        }

        if (factory_->audioRecord) {
            recordSource_ = source;
            std::lock_guard<std::mutex> lock(factory_->sourcesMutex);
            factory_->recordSources.insert(GST_ELEMENT(gst_object_ref(source)));
            if (!factory_->recordStarted) {
                factory_->recordStarted = true;
                factory_->audioRecord->SetFormat(kSampleRate, 1);
                factory_->audioRecord->Start();
            }
        }
    }

    // Waits (at most 5 s) until `source` has pushed its first block downstream and that push
    // has returned, or its streaming task has stopped.
    static void WaitForFirstPush(GstElement* source) {
        struct Pushes {
            std::mutex mutex;
            std::condition_variable cv;
            int count = 0;
        };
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
            if (pushes->count == 1 && gst_pad_get_task_state(pad) != GST_TASK_STARTED) break;
            pushes->cv.wait_for(lock, std::chrono::milliseconds(5));
        }
        lock.unlock();
        gst_pad_remove_probe(pad, probe);
        gst_object_unref(pad);
    }

    // The chosen capture device, else the default one, or a synthetic tone when the machine
    // has none. A chosen device that cannot be opened gives way to the default one.
    GstElement* MakeCaptureSource() {
        const char* toneText = getenv("QVNP2P_TONE_HZ");
        const double tone = toneText ? atof(toneText) : 0.0;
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
            gst_element_set_state(chosen, GST_STATE_NULL);
            gst_object_unref(chosen);
        }
        GstElement* source = MakeDefaultCaptureSource(&fallback);
        factory_->log("the capture device %s cannot be opened; using %s instead", input.c_str(),
                      fallback.c_str());
        return source;
    }

    // The default capture device, or a synthetic tone when the machine has none; `name` says
    // which.
    static constexpr const char* kSyntheticSource = "a synthetic source";
    GstElement* MakeDefaultCaptureSource(std::string* name) {
        // Devices are probed once per process.
        static GstDevice* device = [] {
            GstDevice* found = nullptr;
            GstDeviceMonitor* monitor = gst_device_monitor_new();
            gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
            GList* devices = gst_device_monitor_get_devices(monitor);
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

    static GstElement* MakeTone(double frequency) {
        GstElement* source = gst_element_factory_make("audiotestsrc", nullptr);
        if (source)
            g_object_set(source, "is-live", TRUE, "samplesperbuffer", 480, "volume", 0.05, "freq",
                         frequency, nullptr);
        return source;
    }

    static GstPadProbeReturn OnMicrophoneBlock(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto self = Resolve(data);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!self || !buffer) return GST_PAD_PROBE_OK;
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
        if (self->muted_) memset(samples, 0, count * sizeof(int16_t));
        gst_buffer_unmap(buffer, &map);
        return GST_PAD_PROBE_OK;
    }

    // --- playback --------------------------------------------------------------------------

    // Hands one decoded block of a remote stream's chain to the playback mix.
    void Play(GstAppSink* chain, const std::vector<int16_t>& samples) {
        std::lock_guard<std::mutex> lock(playbackMutex_);
        if (mixer_)
            mixer_->Push(reinterpret_cast<uintptr_t>(chain), samples.data(), samples.size());
    }

    void StartPlayback() {
        std::lock_guard<std::mutex> lock(playbackMutex_);
        if (closed_ || playbackPipeline_ || playbackFailed_) return;
        BuildPlayback();
    }

    // The mix of the remote streams, played in real time. A live silent source paced by the
    // system clock makes the output's blocks of 10 ms; each block is filled with the mix as it
    // passes. The output runs in a pipeline of its own, so that a device that fails never holds
    // up the connection or its audio callbacks.
    static GstPadProbeReturn OnOutputBlock(GstPad*, GstPadProbeInfo* info, gpointer data) {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!buffer) return GST_PAD_PROBE_OK;
        buffer = gst_buffer_make_writable(buffer);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) return GST_PAD_PROBE_OK;
        static_cast<std::shared_ptr<PlaybackMixer>*>(data)->get()->Mix(
            reinterpret_cast<int16_t*>(map.data), map.size / sizeof(int16_t));
        gst_buffer_unmap(buffer, &map);
        // The source marks its silence as a gap, which an audio device would skip.
        GST_BUFFER_FLAG_UNSET(buffer, GST_BUFFER_FLAG_GAP);
        return GST_PAD_PROBE_OK;
    }

    // Under playbackMutex_: the mix -> the output device (or the test file).
    void BuildPlayback() {
        std::string device;
        {
            std::lock_guard<std::mutex> lock(factory_->devicesMutex);
            device = factory_->outputDevice;
        }
        const char* fileVariable = getenv("QVNP2P_PLAYBACK_FILE");
        const std::string file = fileVariable ? fileVariable : "";
        GstElement* pipeline = gst_pipeline_new(nullptr);
        GstElement* source = gst_element_factory_make("audiotestsrc", nullptr);
        GstElement* format = gst_element_factory_make("capsfilter", nullptr);
        GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
        GstElement* resample = gst_element_factory_make("audioresample", nullptr);
        GstElement* sink =
            gst_element_factory_make(file.empty() ? "alsasink" : "filesink", nullptr);
        if (!pipeline || !source || !format || !convert || !resample || !sink) {
            factory_->log("playback elements are missing; nothing is played");
            for (GstElement* e : {pipeline, source, format, convert, resample, sink})
                if (e) gst_object_unref(e);
            playbackFailed_ = true;
            return;
        }
        g_object_set(source, "is-live", TRUE, "samplesperbuffer", kSampleRate / 100, nullptr);
        gst_util_set_object_arg(G_OBJECT(source), "wave", "silence");
        GstCaps* caps = gst_caps_from_string(
            "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1");
        g_object_set(format, "caps", caps, nullptr);
        gst_caps_unref(caps);
        if (!file.empty())
            g_object_set(sink, "location", file.c_str(), "sync", FALSE, "async", FALSE,
                         "buffer-mode", 2 /* unbuffered */, nullptr);
        else
            g_object_set(sink, "device", device.empty() ? "default" : device.c_str(), "sync", FALSE,
                         "async", FALSE, nullptr);
        // The source's pace is real time, whatever clock the device would offer.
        GstClock* clock = gst_system_clock_obtain();
        gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
        gst_object_unref(clock);
        auto mixer = std::make_shared<PlaybackMixer>();
        mixer->SetVolume(volume_);
        GstPad* mixed = gst_element_get_static_pad(format, "src");
        gst_pad_add_probe(mixed, GST_PAD_PROBE_TYPE_BUFFER, &ConnectionCore::OnOutputBlock,
                          new std::shared_ptr<PlaybackMixer>(mixer), [](gpointer d) {
                              delete static_cast<std::shared_ptr<PlaybackMixer>*>(d);
                          });
        gst_object_unref(mixed);
        gst_bin_add_many(GST_BIN(pipeline), source, format, convert, resample, sink, nullptr);
        if (!gst_element_link_many(source, format, convert, resample, sink, nullptr) ||
            gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            factory_->log("the playback device cannot be opened; nothing is played");
            DestroyPipeline(pipeline);
            playbackFailed_ = true;
            return;
        }
        factory_->log("playing the remote audio on the %s", !file.empty()    ? "test file"
                                                            : device.empty() ? "default device"
                                                                             : "chosen device");
        playbackPipeline_ = pipeline;
        mixer_ = std::move(mixer);
    }

    // Ends playback and closes the device; the next non-zero mode opens it again.
    void StopPlayback() {
        GstElement* pipeline = nullptr;
        {
            std::lock_guard<std::mutex> lock(playbackMutex_);
            pipeline = playbackPipeline_;
            playbackPipeline_ = nullptr;
            mixer_.reset();
            playbackFailed_ = false;
        }
        if (!pipeline) return;
        DestroyPipeline(pipeline);
    }

    // --- video -----------------------------------------------------------------------------

    // A generated moving pattern (there is no camera or screen to capture) -> I420 at the
    // connection's size and frame rate -> valve -> VP8 -> RTP -> webrtcbin. Under mutex_.
    bool BuildVideoSend() {
        int64_t width = 512, height = 512;
        if (options_.videoWidth != 0 && options_.videoHeight != 0) {
            width = options_.videoWidth;
            height = options_.videoHeight;
        }
        if (width <= 0 || height <= 0 || width > kMaxVideoSide || height > kMaxVideoSide) {
            factory_->log("video size %lldx%lld cannot be encoded; video not started",
                          static_cast<long long>(width), static_cast<long long>(height));
            return false;
        }
        int64_t frameRate = options_.videoFrameRate > 0 ? options_.videoFrameRate : 30;
        if (frameRate > kMaxFrameRate) frameRate = kMaxFrameRate;

        GstElement* source = gst_element_factory_make("videotestsrc", nullptr);
        GstElement* rawCaps = gst_element_factory_make("capsfilter", nullptr);
        GstElement* valve = gst_element_factory_make("valve", nullptr);
        GstElement* gate = gst_element_factory_make("queue", nullptr);
        GstElement* encoder = gst_element_factory_make("vp8enc", nullptr);
        GstElement* payloader = gst_element_factory_make("rtpvp8pay", nullptr);
        GstElement* rtpCaps = gst_element_factory_make("capsfilter", nullptr);
        std::vector<GstElement*> chain{source, rawCaps, valve, gate, encoder, payloader, rtpCaps};
        for (GstElement* e : chain) {
            if (e) continue;
            factory_->log("video elements are missing; video not started");
            for (GstElement* f : chain)
                if (f) gst_object_unref(f);
            return false;
        }
        g_object_set(source, "is-live", TRUE, nullptr);
        gst_util_set_object_arg(G_OBJECT(source), "pattern", "ball");
        GstCaps* caps = gst_caps_new_simple(
            "video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
            static_cast<gint>(width), "height", G_TYPE_INT, static_cast<gint>(height), "framerate",
            GST_TYPE_FRACTION, static_cast<gint>(frameRate), 1, nullptr);
        g_object_set(rawCaps, "caps", caps, nullptr);
        gst_caps_unref(caps);
        g_object_set(valve, "drop", TRUE, nullptr);
        // Frames the engine holds back before negotiation are dropped, not queued up.
        g_object_set(gate, "leaky", 2 /* downstream */, "max-size-buffers", 2u, "max-size-bytes",
                     0u, "max-size-time", guint64(0), nullptr);
        ConfigureVp8Encoder(encoder, frameRate, options_.videoBitrate);
        g_object_set(payloader, "pt", kVp8PayloadType, nullptr);
        GstCaps* rtp = gst_caps_from_string(
            "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000");
        g_object_set(rtpCaps, "caps", rtp, nullptr);
        for (GstElement* e : chain) gst_bin_add(GST_BIN(pipeline_), e);
        bool linked = gst_element_link_many(source, rawCaps, valve, gate, encoder, payloader,
                                            rtpCaps, nullptr);
        GstPad* sink = linked ? gst_element_request_pad_simple(webrtc_, "sink_%u") : nullptr;
        GstPad* src = gst_element_get_static_pad(rtpCaps, "src");
        linked = sink && src && gst_pad_link(src, sink) == GST_PAD_LINK_OK;
        if (linked) {
            GstWebRTCRTPTransceiver* transceiver = nullptr;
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
        videoSendStats_ = std::make_shared<VideoStats>();
        AddFrameCounter(encoder, "src", videoSendStats_);
        // From the engine's end back to the source, as for audio: a live source's first push
        // into an element not yet started would stop it for good.
        const char* runsAhead = getenv("QVNP2P_SOURCE_RUNS_AHEAD");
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

    // The direction a media section announces (RFC 3264: send and receive when it names none).
    static GstWebRTCRTPTransceiverDirection DirectionOf(const GstSDPMedia* media) {
        if (gst_sdp_media_get_attribute_val(media, "sendonly"))
            return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY;
        if (gst_sdp_media_get_attribute_val(media, "recvonly"))
            return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY;
        if (gst_sdp_media_get_attribute_val(media, "inactive"))
            return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE;
        return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
    }

    // Under mutex_: what the last negotiation gave the video track's section, read from the
    // two current descriptions (the engine's own "current-direction" does not follow them).
    // False when the section has not been negotiated yet.
    bool NegotiatedVideoSection(bool* sends, bool* receives) {
        *sends = *receives = false;
        if (!videoTransceiver_ || !webrtc_) return false;
        guint mline = G_MAXUINT;
        g_object_get(videoTransceiver_.get(), "mlineindex", &mline, nullptr);
        GstWebRTCSessionDescription* local = nullptr;
        GstWebRTCSessionDescription* remote = nullptr;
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

    // Under mutex_: whether the video track's section may still send: not negotiated yet, or
    // negotiated as sending.
    bool VideoSectionSends() {
        bool sends = false, receives = false;
        return !NegotiatedVideoSection(&sends, &receives) || sends;
    }

    // Under mutex_: takes the stopped video track's chain out of the pipeline. Its section
    // stays, receiving only (the engine keeps every section it negotiated).
    void RetireVideoSend() {
        factory_->log(
            "the video section was negotiated as not sending; video restarts on a "
            "new one");
        GstElement* last = videoChain_.empty() ? nullptr : videoChain_.back();
        if (GstPad* src = last ? gst_element_get_static_pad(last, "src") : nullptr) {
            if (GstPad* peer = gst_pad_get_peer(src)) {
                gst_pad_unlink(src, peer);
                gst_object_unref(peer);
            }
            gst_object_unref(src);
        }
        for (GstElement* e : videoChain_) {
            gst_element_set_state(e, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(pipeline_), e);
        }
        videoChain_.clear();
        videoSource_ = nullptr;
        videoValve_ = nullptr;
        videoTransceiver_.reset();
        videoSendStats_.reset();
    }

    // Switches the built video track on or off (under mutex_): the pattern runs only while it
    // is sent, and the transceiver's direction tells the peer at the next negotiation. A
    // section that also carries the peer's video keeps its direction: the engine cannot
    // negotiate it to receiving only, and would refuse the whole description.
    void SetVideoSending(bool on) {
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
            videoHandle_ = VideoRegistry::Get().Add(videoSendStats_);
        } else {
            VideoRegistry::Get().Remove(videoHandle_);
            videoHandle_ = 0;
        }
    }

    // Remote video: RTP -> VP8 -> decoded frames, counted; reported by its handle. No queue
    // of its own: the engine's jitter buffer pushes from a thread of its own already, and one
    // more hand-off per packet would only add a thread wake-up.
    void BuildVideoReceive(GstPad* pad, RemoteTrack& track) {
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
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        for (GstElement* e : chain) gst_bin_add(GST_BIN(pipeline_), e);
        gst_element_link_many(format, depay, decoder, sink, nullptr);
        auto stats = std::make_shared<VideoStats>();
        AddFrameCounter(sink, "sink", stats);
        for (GstElement* e : chain) gst_element_sync_state_with_parent(e);
        GstPad* formatSink = gst_element_get_static_pad(format, "sink");
        if (gst_pad_link(pad, formatSink) != GST_PAD_LINK_OK)
            factory_->log("remote video does not link");
        gst_object_unref(formatSink);
        const int64_t handle = VideoRegistry::Get().Add(std::move(stats));
        receivedVideo_.push_back(handle);
        track.video = handle;
        const std::string stream = track.stream;
        factory_->log("remote video track of stream %s", stream.c_str());
        Deliver([stream, handle](PeerConnectionCallbacks* cb) {
            cb->OnRemoteStreamValue(stream.c_str(), handle);
        });
    }

    // Under mutex_: the handles of this pipeline's tracks end with it.
    void ReleaseVideoHandles() {
        for (int64_t handle : receivedVideo_) VideoRegistry::Get().Remove(handle);
        receivedVideo_.clear();
        if (videoHandle_ != 0) VideoRegistry::Get().Remove(videoHandle_);
        videoHandle_ = 0;
        videoSendStats_.reset();
    }

    // The head of a remote track's chain: a filter that takes only the track's own format
    // (trackformat.h) and, when `queued`, a queue behind it.
    static GstElement* FormatOf(GstPad* pad, bool queued) {
        GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
        if (!filter) return nullptr;
        GstCaps* fixed = TrackFormatCaps(pad);
        g_object_set(filter, "caps", fixed, nullptr);
        gst_caps_unref(fixed);
        if (!queued) return filter;
        GstElement* bin = gst_bin_new(nullptr);
        GstElement* queue = gst_element_factory_make("queue", nullptr);
        if (!bin || !queue) {
            for (GstElement* e : {bin, filter, queue})
                if (e) gst_object_unref(e);
            return nullptr;
        }
        gst_bin_add_many(GST_BIN(bin), filter, queue, nullptr);
        gst_element_link(filter, queue);
        GstPad* sink = gst_element_get_static_pad(filter, "sink");
        GstPad* src = gst_element_get_static_pad(queue, "src");
        gst_element_add_pad(bin, gst_ghost_pad_new("sink", sink));
        gst_element_add_pad(bin, gst_ghost_pad_new("src", src));
        gst_object_unref(sink);
        gst_object_unref(src);
        return bin;
    }

    // Remote audio: RTP -> Opus -> 48 kHz mono S16 -> the audio callback and the playback mix.
    static void OnPadAdded(GstElement*, GstPad* pad, gpointer data) {
        auto self = Resolve(data);
        if (!self || GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
        std::lock_guard<std::mutex> lock(self->mutex_);
        if (!self->pipeline_ || !self->IsCurrent(data)) return;
        const std::shared_ptr<RemoteTrack> track = self->NewRemoteTrack(pad);
        self->NoteStreamTrack(track->stream);
        if (track->kind == "video")
            self->BuildVideoReceive(pad, *track);
        else
            self->BuildAudioReceive(pad, track);
    }

    // Under mutex_: a new remote pad's track, with the stream its section names (by its
    // transceiver's mid).
    std::shared_ptr<RemoteTrack> NewRemoteTrack(GstPad* pad) {
        auto track = std::make_shared<RemoteTrack>();
        track->kind = TrackMedia(pad);
        GstWebRTCRTPTransceiver* transceiver = nullptr;
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(pad), "transceiver"))
            g_object_get(pad, "transceiver", &transceiver, nullptr);
        if (transceiver) {
            gchar* mid = nullptr;
            g_object_get(transceiver, "mid", &mid, nullptr);
            if (mid) track->mid = mid;
            g_free(mid);
            gst_object_unref(transceiver);
        }
        auto named = remoteStreamByMid_.find(track->mid);
        if (!track->mid.empty() && named != remoteStreamByMid_.end()) track->stream = named->second;
        // A track the engine could not tie to its section: the first stream of its kind.
        if (track->stream.empty()) {
            auto it = remoteStreamByKind_.find(track->kind);
            if (it != remoteStreamByKind_.end()) track->stream = it->second;
        }
        if (track->stream.empty()) track->stream = remoteStreamName_;
        if (track->stream.empty()) {
            gchar* name = gst_pad_get_name(pad);
            track->stream = name ? name : "remote";
            g_free(name);
        }
        remoteTracks_.push_back(track);
        return track;
    }

    // Under mutex_, with a new remote description in place: each track belongs to the stream its
    // section names now (a section that names none keeps the track's stream). A stream named
    // again after it left, or named for the first time on a section whose track already
    // arrived, is added; a video track reports its handle under its new stream.
    void FollowRenamedSections() {
        for (const auto& track : remoteTracks_) {
            std::string now;
            auto byMid = remoteStreamByMid_.find(track->mid);
            if (!track->mid.empty() && byMid != remoteStreamByMid_.end()) {
                now = byMid->second;
            } else if (track->mid.empty()) {
                auto byKind = remoteStreamByKind_.find(track->kind);
                if (byKind != remoteStreamByKind_.end()) now = byKind->second;
            }
            bool renamed = false;
            {
                // The audio callback reads the name and posts its block under this lock: every
                // block under the old name is queued before the reports below.
                std::lock_guard<std::mutex> lock(track->mutex);
                if (!now.empty() && now != track->stream) {
                    factory_->log("remote %s track of section %s moves from stream %s to %s",
                                  track->kind.c_str(), track->mid.c_str(), track->stream.c_str(),
                                  now.c_str());
                    track->stream = now;
                    renamed = true;
                }
                now = track->stream;
            }
            if (!remoteStreams_.count(now)) continue;
            const bool added = NoteStreamTrack(now);
            if (track->video != 0 && (renamed || added)) {
                const int64_t handle = track->video;
                Deliver([now, handle](PeerConnectionCallbacks* cb) {
                    cb->OnRemoteStreamValue(now.c_str(), handle);
                });
            }
        }
    }

    // Under mutex_: a stream is added with its first track. Whether it was added now.
    bool NoteStreamTrack(const std::string& stream) {
        if (!addedStreams_.insert(stream).second) return false;
        factory_->log("remote stream %s added", stream.c_str());
        Deliver([stream](PeerConnectionCallbacks* cb) { cb->OnRemoteStreamAdded(stream.c_str()); });
        return true;
    }

    void BuildAudioReceive(GstPad* pad, const std::shared_ptr<RemoteTrack>& track) {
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
        gst_pad_add_probe(depaySink, GST_PAD_PROBE_TYPE_BUFFER, &ConnectionCore::OnRemoteRtp,
                          NewHandlerData(), &FreeHandlerData);
        gst_object_unref(depaySink);
        for (GstElement* e : chain) gst_element_sync_state_with_parent(e);
        GstPad* queueSink = gst_element_get_static_pad(queue, "sink");
        if (gst_pad_link(pad, queueSink) != GST_PAD_LINK_OK)
            factory_->log("remote audio does not link");
        gst_object_unref(queueSink);
    }

    // Remembers the RTP timestamp of every remote packet by its presentation time, so that the
    // decoded block can carry it.
    static GstPadProbeReturn OnRemoteRtp(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto self = Resolve(data);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!self || !buffer) return GST_PAD_PROBE_OK;
        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
        if (gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) {
            const uint32_t ts = gst_rtp_buffer_get_timestamp(&rtp);
            gst_rtp_buffer_unmap(&rtp);
            std::lock_guard<std::mutex> lock(self->rtpMutex_);
            self->rtpByPts_.push_back({GST_BUFFER_PTS(buffer), ts});
            if (self->rtpByPts_.size() > 64) self->rtpByPts_.pop_front();
            const gint64 now = g_get_monotonic_time();
            self->bitrateBytes_ += gst_buffer_get_size(buffer);
            if (self->bitrateWindowStart_ == 0) self->bitrateWindowStart_ = now;
            if (now - self->bitrateWindowStart_ >= G_USEC_PER_SEC) {
                self->remoteBitrate_ = static_cast<int64_t>(
                    self->bitrateBytes_ * 8 * G_USEC_PER_SEC / (now - self->bitrateWindowStart_));
                self->bitrateBytes_ = 0;
                self->bitrateWindowStart_ = now;
            }
        }
        return GST_PAD_PROBE_OK;
    }

    uint32_t RtpTimestampFor(GstClockTime pts) {
        std::lock_guard<std::mutex> lock(rtpMutex_);
        for (auto it = rtpByPts_.rbegin(); it != rtpByPts_.rend(); ++it) {
            if (!GST_CLOCK_TIME_IS_VALID(pts) || !GST_CLOCK_TIME_IS_VALID(it->first)) break;
            if (it->first == pts) return it->second;
            if (it->first < pts)
                return it->second + static_cast<uint32_t>(gst_util_uint64_scale(
                                        pts - it->first, kSampleRate, GST_SECOND));
        }
        return rtpByPts_.empty() ? 0 : rtpByPts_.back().second;
    }

    static GstFlowReturn OnRemoteAudioSample(GstAppSink* sink, gpointer data) {
        GstSample* sample = gst_app_sink_pull_sample(sink);
        auto* chain = static_cast<StreamHandlerData*>(data);
        auto self = Resolve(static_cast<HandlerData*>(chain));
        if (!sample) return GST_FLOW_OK;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (self && buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            uint32_t ts = self->RtpTimestampFor(GST_BUFFER_PTS(buffer));
            if (ts == 0) ts = 1;  // 0 means "no timestamp" to the receiver
            self->lastRtpTimestamp_ = ts;
            self->haveRtpTimestamp_ = true;
            auto samples = std::make_shared<std::vector<int16_t>>(
                reinterpret_cast<const int16_t*>(map.data),
                reinterpret_cast<const int16_t*>(map.data) + map.size / sizeof(int16_t));
            gst_buffer_unmap(buffer, &map);
            if (self->playbackMode_.load() != 0) self->Play(sink, *samples);
            std::lock_guard<std::mutex> lock(chain->track->mutex);
            std::string stream = chain->track->stream;
            self->Deliver([samples, ts, stream](PeerConnectionCallbacks* cb) {
                cb->OnAudioData(stream.c_str(), samples->data(), 16, kSampleRate, 1,
                                samples->size(), ts);
            });
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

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

HandlerData* ConnectionCore::NewHandlerData() {
    return new HandlerData{shared_from_this(), generation_.load()};
}

void ConnectionCore::FreeHandlerData(gpointer data) {
    delete static_cast<HandlerData*>(data);
}

std::shared_ptr<ConnectionCore> ConnectionCore::Resolve(gpointer data) {
    auto* d = static_cast<HandlerData*>(data);
    auto self = d->core.lock();
    if (!self || self->generation_.load() != d->generation) return nullptr;
    return self;
}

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
