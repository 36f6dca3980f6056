/*
 * Relays audio and video between the participants of a call, with one GStreamer pipeline around a
 * webrtcbin per session. Join answers a client's offer, then links the session with the others of
 * the same target: what one client sends is decoded, pushed into appsrc elements in the other
 * pipelines and encoded again. Each change of streams runs Renegotiate, which leaves a new
 * description that the client picks up with Get; only then do the valves of the new streams open.
 * The service's mutex guards the session map and the published descriptions, and is not held while
 * a session's `negotiation` lock is taken. Engine threads take only the two inner locks, `mutex`
 * and `outletsMutex`, so a thread holding `negotiation` can wait for the engine.
 */
#include "tandrel.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>
#include <json/json.h>
#include <openssl/rand.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <utility>

#include "replies.h"
#include "trackformat.h"

namespace WebApiStandin {

using Clock = std::chrono::steady_clock;

namespace {

// The first bound is the longest AnswerOffer waits for ICE candidates; the second is how long none
// may arrive before gathering counts as finished.
constexpr auto kGatherWait = std::chrono::seconds(3);
constexpr auto kGatherQuiet = std::chrono::milliseconds(300);
// One budget for all streams of a session together, not per stream; see AwaitForwardFormats.
constexpr auto kFormatWait = std::chrono::seconds(2);
// How long a client takes to apply a description it fetched, at most.
constexpr auto kApplyWait = std::chrono::milliseconds(1000);
constexpr const char* kResource = "/rtc/connections";
// Decoded audio has this one format on both sides of a relay, so buffers move between pipelines
// without conversion. One sample is 2 bytes and one second 96000 bytes, which the byte counts
// below depend on.
constexpr const char* kRawAudio =
    "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1";
// The payload number here must equal the "pt" that OpusSendChain sets on its payloader, or the
// caps filter behind it refuses the link. The same holds for 96 in the VP8 chain.
constexpr const char* kOpusRtp =
    "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000";
constexpr const char* kVp8Rtp =
    "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000";

// The static is initialised once, even with concurrent callers, and a failure is remembered: later
// joins are then refused without another try.
bool EngineReady() {
    static const bool ready = gst_init_check(nullptr, nullptr, nullptr);
    return ready;
}

void Warn(const char* what, const std::string& detail = std::string()) {
    std::fprintf(stderr, "webapi_standin: rtc: %s%s%s\n", what, detail.empty() ? "" : ": ",
                 detail.c_str());
}

// Two digits per byte, so 8 bytes give 16 characters. When the random source fails the result is
// "0"; connection ids still differ then, since Join also puts a counter in them.
std::string RandomHex(size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) return "0";
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : buffer) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// The size comparison comes first because the subtraction would wrap around for a text shorter
// than the tail.
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool StartsWith(const std::string& text, const char* head) {
    // Searching backwards from position 0 can match only at the very start, so the rest of the
    // text isn't scanned.
    return text.rfind(head, 0) == 0;
}

std::string LastSegment(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// --- description texts -----------------------------------------------------------------------

struct Section {
    // The "m=" line is kept as the first element, so `lines` isn't empty for a parsed section;
    // FixReceiveCodecs reads the front without checking.
    std::vector<std::string> lines;  // from its "m=" line on
    std::string mid;
};
struct Description {
    std::vector<std::string> session;  // the lines before the first "m="
    std::vector<Section> media;
};

// Splits a session description into its head and its media sections. Both CRLF and bare LF line
// ends are accepted and blank lines vanish; the functions that write a description back add CRLF
// again.
Description Parse(const std::string& sdp) {
    Description out;
    std::istringstream in(sdp);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // The section is opened before the line is stored, so that the "m=" line lands in its own
        // section and not at the end of the one before.
        if (StartsWith(line, "m=")) out.media.emplace_back();
        if (out.media.empty()) {
            out.session.push_back(line);
            continue;
        }
        if (StartsWith(line, "a=mid:")) out.media.back().mid = line.substr(6);
        out.media.back().lines.push_back(line);
    }
    return out;
}

// The first line of `lines` that starts with `prefix`, without the prefix; "" when none.
std::string ValueOf(const std::vector<std::string>& lines, const char* prefix) {
    for (const auto& line : lines)
        if (StartsWith(line, prefix)) return line.substr(strlen(prefix));
    return std::string();
}

// A section without a direction line counts as "sendrecv", the default that SDP defines.
std::string DirectionOf(const Section& section) {
    for (const char* d : {"sendrecv", "sendonly", "recvonly", "inactive"})
        for (const auto& line : section.lines)
            if (line == std::string("a=") + d) return d;
    return "sendrecv";
}

// `sdp` with one "a=" line per candidate at the end of the media section it belongs to.
std::string WithCandidates(const std::string& sdp,
                           const std::vector<std::pair<int, std::string>>& candidates) {
    // The number in each candidate is the index of its media section, as the engine reports it,
    // and the candidate text comes without "a=". Candidates whose index has no section are
    // dropped.
    const Description d = Parse(sdp);
    std::string out;
    for (const auto& line : d.session) out += line + "\r\n";
    for (size_t i = 0; i < d.media.size(); ++i) {
        for (const auto& line : d.media[i].lines) out += line + "\r\n";
        for (const auto& candidate : candidates)
            if (candidate.first == static_cast<int>(i)) out += "a=" + candidate.second + "\r\n";
    }
    return out;
}

// `sdp` with its "a=msid" lines replaced: one naming the stream of each section whose mid
// `streams` holds.
std::string WithStreams(const std::string& sdp, const std::map<std::string, std::string>& streams) {
    // For mid "1" and stream "42:party-audio" the line becomes "a=msid:42:party-audio
    // 42:party-audio-1": first the stream, then a track name made unique by the mid. Sections
    // missing from `streams` lose their old line and get none, which is how a removed stream
    // disappears from the description.
    const Description d = Parse(sdp);
    std::string out;
    for (const auto& line : d.session) out += line + "\r\n";
    for (const auto& section : d.media) {
        for (const auto& line : section.lines)
            if (!StartsWith(line, "a=msid:")) out += line + "\r\n";
        auto it = streams.find(section.mid);
        if (it != streams.end())
            out += "a=msid:" + it->second + " " + it->second + "-" + section.mid + "\r\n";
    }
    return out;
}

// The answer a client makes to the service's offer `offer`, derived from the client's own latest
// offer: its ICE credentials and certificate fingerprint, the DTLS role it already holds (the
// complement of `serviceSetup`), the offer's codecs and mids, each direction complemented, and
// the client's own stream announcements for the sections it sends on. The client has no call to
// send its answer back, and keeps its transport, so the service sets this one in its place. The
// derivation lives here only: the client side makes its answer with its own engine.
std::string DerivedAnswer(const std::string& offer, const std::string& clientOffer,
                          const std::string& serviceSetup) {
    // Works through the service's offer section by section, so the answer has the same sections in
    // the same order, as an answer must. Transport details and stream names come from the client's
    // offer, everything else from the service's.
    const Description ours = Parse(offer);
    const Description client = Parse(clientOffer);
    // Looks at the head first, then takes the first section that has the attribute. One value is
    // enough for all sections because they share a single bundled transport.
    auto clientValue = [&](const char* prefix) {
        std::string v = ValueOf(client.session, prefix);
        for (size_t i = 0; v.empty() && i < client.media.size(); ++i)
            v = ValueOf(client.media[i].lines, prefix);
        return v;
    };
    const std::string ufrag = clientValue("a=ice-ufrag:");
    const std::string pwd = clientValue("a=ice-pwd:");
    const std::string fingerprint = clientValue("a=fingerprint:");
    // One side must open the DTLS handshake and the other wait for it. If the service answered
    // "active" the client is "passive", and the other way round; changing roles here would
    // contradict the connection that already runs.
    const std::string setup = serviceSetup == "passive" ? "active" : "passive";
    std::string out;
    for (const auto& line : ours.session) {
        if (StartsWith(line, "a=fingerprint:") || StartsWith(line, "a=ice-") ||
            StartsWith(line, "a=setup:"))
            continue;
        // The origin line identifies who wrote the description, so the client's replaces the
        // service's. Without one in the client's offer the service's line is kept.
        if (StartsWith(line, "o=")) {
            const std::string origin = ValueOf(client.session, "o=");
            out += "o=" + (origin.empty() ? line.substr(2) : origin) + "\r\n";
            continue;
        }
        out += line + "\r\n";
    }
    for (const auto& section : ours.media) {
        // A section that the service added for a forwarded stream has no counterpart in the
        // client's offer and leaves this null. Sections without a mid are not matched at all,
        // since two empty mids would look equal.
        const Section* theirs = nullptr;
        for (const auto& s : client.media)
            if (!section.mid.empty() && s.mid == section.mid) theirs = &s;
        const std::string direction = DirectionOf(section);
        const std::string answered = direction == "sendonly"   ? "recvonly"
                                     : direction == "recvonly" ? "sendonly"
                                                               : direction;
        for (const auto& line : section.lines) {
            // "m=audio 0 UDP/TLS/RTP/SAVPF 111" becomes "m=audio 9 UDP/TLS/RTP/SAVPF 111". In an
            // answer port 0 would reject the section, while 9 is the usual placeholder when ICE
            // finds the real port. `rest` keeps its leading blank, so none is added.
            if (StartsWith(line, "m=")) {
                // The port of a bundled section that is answered is the bundle's.
                std::istringstream words(line);
                std::string media, port, rest;
                words >> media >> port;
                std::getline(words, rest);
                out += media + " 9" + rest + "\r\n";
                continue;
            }
            // These lines speak for the service: its credentials, sources, candidates and
            // direction. Left in, they would stand beside the client's values written below and
            // contradict them.
            if (StartsWith(line, "a=ice-") || StartsWith(line, "a=fingerprint:") ||
                StartsWith(line, "a=setup:") || StartsWith(line, "a=ssrc") ||
                StartsWith(line, "a=msid") || StartsWith(line, "a=candidate") ||
                line == "a=end-of-candidates" || line == "a=bundle-only" || line == "a=sendrecv" ||
                line == "a=sendonly" || line == "a=recvonly" || line == "a=inactive")
                continue;
            out += line + "\r\n";
        }
        out += "a=ice-ufrag:" + ufrag + "\r\n";
        out += "a=ice-pwd:" + pwd + "\r\n";
        out += "a=fingerprint:" + fingerprint + "\r\n";
        out += "a=setup:" + setup + "\r\n";
        out += "a=" + answered + "\r\n";
        // Only a section on which the client sends needs its sources. For a relayed stream the
        // offer says "sendonly", the answer "recvonly", and nothing is copied.
        if (theirs && (answered == "sendrecv" || answered == "sendonly"))
            for (const auto& line : theirs->lines)
                if (StartsWith(line, "a=ssrc") || StartsWith(line, "a=msid")) out += line + "\r\n";
    }
    return out;
}

// --- engine helpers --------------------------------------------------------------------------

// Waits for a promise of webrtcbin; the description it carries under `field`, or null (an error
// is logged).
GstWebRTCSessionDescription* AwaitDescription(GstPromise* promise, const char* field) {
    // Takes over the caller's promise and releases it on every path. The description returned
    // belongs to the caller, who must free it.
    GstWebRTCSessionDescription* desc = nullptr;
    if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
        const GstStructure* reply = gst_promise_get_reply(promise);
        if (reply && gst_structure_has_field(reply, field))
            gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
        GError* error = nullptr;
        if (!desc && reply && gst_structure_has_field(reply, "error")) {
            gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
            if (error) {
                Warn("no description", error->message);
                g_error_free(error);
            }
        }
    }
    // The reply is part of the promise, so this comes after the last read from it. The description
    // was copied out of the reply and outlives it.
    gst_promise_unref(promise);
    return desc;
}

// Waits for a set-description promise; false (logged) when it was refused.
bool AwaitSet(GstPromise* promise, const char* what) {
    // Success carries no payload: a reply without an "error" field, or no reply structure at all,
    // counts as accepted. The promise is used up here as well.
    bool ok = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
    const GstStructure* reply = ok ? gst_promise_get_reply(promise) : nullptr;
    if (reply && gst_structure_has_field(reply, "error")) {
        GError* error = nullptr;
        gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
        Warn(what, error ? error->message : "refused");
        if (error) g_error_free(error);
        ok = false;
    }
    gst_promise_unref(promise);
    return ok;
}

// Gives "" when the engine produces no text. The description stays the caller's.
std::string TextOf(const GstWebRTCSessionDescription* desc) {
    gchar* text = gst_sdp_message_as_text(desc->sdp);
    std::string out(text ? text : "");
    g_free(text);
    return out;
}

// Null when the text doesn't parse. On success the new description takes over the parsed message,
// so freeing the description frees both.
GstWebRTCSessionDescription* DescriptionOf(GstWebRTCSDPType type, const std::string& text) {
    GstSDPMessage* sdp = nullptr;
    if (gst_sdp_message_new_from_text(text.c_str(), &sdp) != GST_SDP_OK || !sdp) {
        if (sdp) gst_sdp_message_free(sdp);
        return nullptr;
    }
    return gst_webrtc_session_description_new(type, sdp);
}

// Blocks until the engine has accepted or refused the description. `desc` stays with the caller,
// who frees it in either case, and the signal's name also serves as the log text.
bool SetDescription(GstElement* webrtc, const char* signal, GstWebRTCSessionDescription* desc) {
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(webrtc, signal, desc, promise);
    return AwaitSet(promise, signal);
}

// Null when the plugin isn't installed. Chains may be assembled with such gaps, because AddChain
// checks for them before it puts anything into the pipeline.
GstElement* Make(const char* factory) {
    return gst_element_factory_make(factory, nullptr);
}

// A capsfilter set to `caps` (null when the element is missing).
GstElement* CapsFilter(const char* caps) {
    GstElement* filter = Make("capsfilter");
    if (filter) {
        GstCaps* parsed = gst_caps_from_string(caps);
        // The filter takes its own reference to the caps, hence the release right after.
        g_object_set(filter, "caps", parsed, nullptr);
        gst_caps_unref(parsed);
    }
    return filter;
}

// A valve that holds a forwarded stream's packets back (its format still goes through) until
// the client has learnt of the stream.
GstElement* ClosedValve() {
    GstElement* valve = Make("valve");
    if (valve) {
        // Dropping alone would hold back the caps too, and the engine's pad would stay without a
        // format. Letting sticky events through gives the pad its caps while no packet passes.
        g_object_set(valve, "drop", TRUE, nullptr);
        gst_util_set_object_arg(G_OBJECT(valve), "drop-mode", "forward-sticky-events");
    }
    return valve;
}

// Adds `chain` to `bin` and links it in order; the elements are started from the last back to
// the first (a live source never pushes into an element not yet started).
bool AddChain(GstElement* bin, const std::vector<GstElement*>& chain) {
    // With one element missing, the others are released and nothing has been added, so the caller
    // must not use any pointer of the chain after that. Otherwise the bin becomes the owner of
    // them all, even if a later link fails.
    for (GstElement* e : chain) {
        if (e) continue;
        for (GstElement* f : chain)
            if (f) gst_object_unref(f);
        return false;
    }
    for (GstElement* e : chain) gst_bin_add(GST_BIN(bin), e);
    bool linked = true;
    // After the first failed link the rest are not tried.
    for (size_t i = 1; i < chain.size(); ++i)
        linked = linked && gst_element_link(chain[i - 1], chain[i]);
    return linked;
}

void StartChain(const std::vector<GstElement*>& chain) {
    for (auto e = chain.rbegin(); e != chain.rend(); ++e) gst_element_sync_state_with_parent(*e);
}

// Links the end of a send chain to a new sink of `webrtc`; the transceiver (a reference), or
// null.
GstWebRTCRTPTransceiver* LinkToEngine(GstElement* webrtc, GstElement* last,
                                      GstWebRTCRTPTransceiverDirection direction,
                                      GstPad** pad = nullptr, const char* codec = kOpusRtp) {
    // Requesting this pad makes the engine create or reuse a transceiver, which is then read from
    // the pad. The caller must release both the transceiver and, if it asked for it, the pad.
    GstPad* sink = gst_element_request_pad_simple(webrtc, "sink_%u");
    if (pad && sink) *pad = GST_PAD(gst_object_ref(sink));
    GstPad* src = gst_element_get_static_pad(last, "src");
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    if (sink && src && gst_pad_link(src, sink) == GST_PAD_LINK_OK) {
        g_object_get(sink, "transceiver", &transceiver, nullptr);
        if (transceiver) {
            GstCaps* caps = gst_caps_from_string(codec);
            // Naming a single codec keeps the engine's offers for this section to the one format
            // that the send chain produces.
            g_object_set(transceiver, "direction", direction, "codec-preferences", caps, nullptr);
            gst_caps_unref(caps);
        }
    }
    if (src) gst_object_unref(src);
    if (sink) gst_object_unref(sink);
    return transceiver;
}

// Opus at 32 kbit/s, voice, as RTP payload 111, from `first` on.
std::vector<GstElement*> OpusSendChain(GstElement* first) {
    GstElement* convert = Make("audioconvert");
    GstElement* resample = Make("audioresample");
    GstElement* encoder = Make("opusenc");
    GstElement* payloader = Make("rtpopuspay");
    GstElement* rtpCaps = CapsFilter(kOpusRtp);
    // Elements may be null here, so each property is set behind a check; the missing one is
    // reported later, when AddChain fails.
    if (encoder) {
        g_object_set(encoder, "bitrate", 32000, nullptr);
        gst_util_set_object_arg(G_OBJECT(encoder), "audio-type", "voice");
    }
    if (payloader) g_object_set(payloader, "pt", 111, nullptr);
    // The RTP caps filter must stay last: callers put a valve in front of the last element and
    // link the end to the engine.
    return {first, convert, resample, encoder, payloader, rtpCaps};
}

// Real-time VP8 as RTP payload 96, from `first` on; frames the engine holds back are dropped.
std::vector<GstElement*> Vp8SendChain(GstElement* first) {
    GstElement* convert = Make("videoconvert");
    GstElement* gate = Make("queue");
    GstElement* encoder = Make("vp8enc");
    GstElement* payloader = Make("rtpvp8pay");
    GstElement* rtpCaps = CapsFilter(kVp8Rtp);
    // The queue is limited by count alone, since 0 switches the byte and time limits off. With two
    // frames waiting, the oldest makes room for the new one, so a slow encoder costs frames and
    // not delay.
    if (gate)
        g_object_set(gate, "leaky", 2 /* downstream */, "max-size-buffers", 2u, "max-size-bytes",
                     0u, "max-size-time", guint64(0), nullptr);
    // The shortest deadline selects real-time encoding. A key frame comes at least every 60
    // frames, which bounds how long a client whose valve opens in mid-stream waits for a picture
    // it can decode.
    if (encoder)
        g_object_set(encoder, "deadline", gint64(1), "cpu-used", 8, "keyframe-max-dist", 60,
                     "error-resilient", 1, nullptr);
    if (payloader) g_object_set(payloader, "pt", 96, nullptr);
    return {first, convert, gate, encoder, payloader, rtpCaps};
}

}  // namespace

// --- sessions --------------------------------------------------------------------------------

struct Tandrel::Session : std::enable_shared_from_this<Session> {
    // The connection id and key in the service's map. It is set before the session is shared and
    // doesn't change later, like the other ids here and the stream names.
    std::string id;
    std::string sessionId;
    // Sessions with the same target are in one call and hear each other; see PartyOf.
    std::string targetId;
    uint64_t userId = 0;
    std::string streamId;    // the stream the other participants receive this one as
    std::string toneStream;  // a tone sent under this stream id; empty: none
    // Guarded by the service's mutex.
    std::string clientSdp;
    // What Get hands to the client: first the answer to its offer, later the newest offer of the
    // service from Renegotiate.
    std::string serverSdp;
    // A session that hung up stays in the map with this set, so that Info can still report its
    // counters. PartyOf leaves it out.
    bool ended = false;

    // One description exchange at a time; guards the media fields below.
    std::mutex negotiation;
    GstElement* pipeline = nullptr;
    // Owned by the pipeline once added to it, so it is not released on its own and becomes invalid
    // with the pipeline. Null means that no media runs.
    GstElement* webrtc = nullptr;
    GstWebRTCRTPTransceiver* toneTransceiver = nullptr;
    std::string serviceSetup;  // this side's DTLS role, from its answer to the client
    std::string clientOffer;   // the client's latest offer
    // One track of another participant sent to this client. `from` is weak because two
    // participants forward to each other, and strong pointers would keep both alive for ever. The
    // valve is owned by the pipeline, unlike the pointers marked as references.
    struct Forward {
        std::weak_ptr<Session> from;
        std::string streamId;
        GstElement* source;  // appsrc, a reference
        GstWebRTCRTPTransceiver* transceiver;
        GstPad* pad;        // the engine's sink it reaches, a reference
        GstElement* valve;  // closed until the client can have the offer that carries it
        bool video;
        bool active;
        bool published;  // in the latest "server_sdp"
        bool opening;    // the client fetched that description
    };
    // Entries go away only when the media stops. A stream that ended stays with `active` off,
    // because the engine keeps its media section.
    std::vector<Forward> forwards;

    // Written by the engine's threads.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, std::string>> candidates;
    Clock::time_point lastCandidate;
    // -1 until the engine reports its first state; after that the number of the GStreamer enum
    // value.
    int32_t iceState = -1;
    // Atomic because streaming threads count while Info reads without a lock.
    std::atomic<uint64_t> audioFrames{0};
    std::atomic<uint64_t> videoFrames{0};
    std::atomic<int32_t> videoWidth{0};
    std::atomic<int32_t> videoHeight{0};

    // The sources in other sessions that this participant's decoded audio and video go to
    // (references), and its latest video frame (a reference; null before the first).
    std::mutex outletsMutex;
    // These belong to this session as a source, not to its own pipeline. They outlast a StopMedia,
    // so the others go on receiving a client that reconnects.
    std::vector<GstElement*> outlets;
    std::vector<GstElement*> videoOutlets;
    GstSample* lastFrame = nullptr;

    ~Session() {
        // The pipeline goes first, which stops the threads that would push into the outlets
        // released below.
        StopMedia();
        std::lock_guard<std::mutex> lock(outletsMutex);
        for (GstElement* e : outlets) gst_object_unref(e);
        for (GstElement* e : videoOutlets) gst_object_unref(e);
        outlets.clear();
        videoOutlets.clear();
        if (lastFrame) gst_sample_unref(lastFrame);
    }

    using Weak = std::weak_ptr<Session>;
    // Null once the session is being destroyed, and callbacks then do nothing. While the result is
    // held the session can't disappear under the callback.
    static std::shared_ptr<Session> From(gpointer data) { return static_cast<Weak*>(data)->lock(); }
    void Connect(gpointer instance, const char* signal, GCallback callback) {
        // Each connection has its own weak pointer on the heap, deleted together with the closure.
        // A strong one would form a cycle, as the session owns the element that owns the closure.
        // The session must already be held by a shared_ptr when this runs.
        g_signal_connect_data(
            instance, signal, callback, new Weak(shared_from_this()),
            [](gpointer data, GClosure*) { delete static_cast<Weak*>(data); }, GConnectFlags(0));
    }

    // Under `negotiation`.
    bool StartMedia() {
        // Callbacks are connected before the pipeline starts, so that no early event is lost. On
        // false the caller drops the session or stops it; what was created is released by
        // StopMedia.
        pipeline = gst_pipeline_new(nullptr);
        webrtc = Make("webrtcbin");
        if (!pipeline || !webrtc) {
            if (webrtc) gst_object_unref(webrtc);
            webrtc = nullptr;
            return false;
        }
        // All sections share one transport, which is what lets DerivedAnswer repeat a single set
        // of credentials in each of them.
        g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
        // The peer-to-peer library's knob for the addresses to gather on, so that tests stay on
        // loopback.
        if (const char* addresses = getenv("QVNP2P_LOCAL_ADDRESSES")) {
            GstWebRTCICE* ice = nullptr;
            g_object_get(webrtc, "ice-agent", &ice, nullptr);
            std::stringstream list(addresses);
            std::string address;
            // The variable holds a comma-separated list, and empty elements are skipped. Without
            // it the engine gathers on the addresses it finds itself.
            while (ice && std::getline(list, address, ',')) {
                gboolean added = FALSE;
                if (!address.empty())
                    g_signal_emit_by_name(ice, "add-local-ip-address", address.c_str(), &added);
            }
            if (ice) gst_object_unref(ice);
        }
        gst_bin_add(GST_BIN(pipeline), webrtc);
        Connect(webrtc, "on-ice-candidate", G_CALLBACK(&Session::OnIceCandidate));
        Connect(webrtc, "notify::ice-connection-state", G_CALLBACK(&Session::OnIceState));
        Connect(webrtc, "pad-added", G_CALLBACK(&Session::OnPadAdded));
        // The tone needs its transceiver before the client's offer is applied, so that the engine
        // can pair it with the offer's audio section.
        if (!toneStream.empty()) AddTone();
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        return true;
    }

    // Under `negotiation` (or at the end): the pipeline and what goes into it end.
    void StopMedia() {
        // Each source is taken out of the other session's list before its pipeline ends, so
        // nothing is pushed into a stopped element. A second call finds everything empty and does
        // nothing.
        for (auto& forward : forwards) {
            if (auto from = forward.from.lock()) from->RemoveOutlet(forward.source);
            gst_object_unref(forward.source);
            if (forward.transceiver) gst_object_unref(forward.transceiver);
            if (forward.pad) gst_object_unref(forward.pad);
        }
        forwards.clear();
        if (toneTransceiver) gst_object_unref(toneTransceiver);
        toneTransceiver = nullptr;
        if (pipeline) {
            // Going to NULL waits for the streaming threads. This works while `negotiation` is
            // held because the session's callbacks don't take that lock.
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
        pipeline = nullptr;
        webrtc = nullptr;
    }

    // Drops the reference that the list held. After it returns no push into `source` is under way,
    // since OnAudio and OnVideo push under the same lock. A source that isn't listed is ignored.
    void RemoveOutlet(GstElement* source) {
        std::lock_guard<std::mutex> lock(outletsMutex);
        for (auto* list : {&outlets, &videoOutlets}) {
            for (auto it = list->begin(); it != list->end(); ++it) {
                if (*it != source) continue;
                gst_object_unref(*it);
                list->erase(it);
                return;
            }
        }
    }

    bool Forwards(const std::shared_ptr<Session>& from, bool video) {
        // Only active entries count, so a participant whose stream was removed can be forwarded
        // again, through a new entry.
        for (const auto& forward : forwards)
            if (forward.active && forward.video == video && forward.from.lock() == from)
                return true;
        return false;
    }

    // Under `negotiation`: `from`'s decoded video (once it sends some) goes to this client too,
    // as a track of its stream. False when there is none yet or it already does.
    bool AddVideoForward(const std::shared_ptr<Session>& from) {
        // The check makes repeated calls harmless: Get tries this for every other participant each
        // time the client asks.
        if (!webrtc || Forwards(from, true)) return false;
        GstSample* frame = nullptr;
        {
            // The lock is held just long enough to take a reference. The frame then stays valid
            // even if a newer one replaces it meanwhile.
            std::lock_guard<std::mutex> lock(from->outletsMutex);
            if (from->lastFrame) frame = gst_sample_ref(from->lastFrame);
        }
        if (!frame) return false;
        GstElement* source = Make("appsrc");
        // The caps come from a real frame, so size and pixel format are known from the start. When
        // two frames are waiting, a new one pushes out the oldest.
        if (source)
            g_object_set(source, "caps", gst_sample_get_caps(frame), "is-live", TRUE, "format",
                         GST_FORMAT_TIME, "do-timestamp", TRUE, "max-buffers", guint64(2),
                         "leaky-type", 2 /* downstream */, nullptr);
        std::vector<GstElement*> chain = Vp8SendChain(source);
        GstElement* valve = ClosedValve();
        // The valve sits behind the payloader: encoding runs from the beginning, and only finished
        // packets are held back.
        chain.insert(chain.end() - 1, valve);
        if (!AddChain(pipeline, chain)) {
            Warn("a forwarded video track does not link");
            gst_sample_unref(frame);
            return false;
        }
        GstPad* pad = nullptr;
        GstWebRTCRTPTransceiver* transceiver = LinkToEngine(
            webrtc, chain.back(), GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, &pad, kVp8Rtp);
        // The chain starts after it is linked to the engine, so its first data already finds a way
        // through.
        StartChain(chain);
        // The latest frame settles the track's format (and RTP source) at once.
        GstBuffer* copy = gst_buffer_copy(gst_sample_get_buffer(frame));
        // Timestamps from the sender's pipeline mean nothing on this pipeline's clock. Cleared,
        // they are replaced by the source itself, which stamps buffers on arrival.
        GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
        gst_app_src_push_buffer(GST_APP_SRC(source), copy);
        gst_sample_unref(frame);
        // The four flags are video, active, published and opening: a new stream is live but not
        // yet in any description the client could have. The entry and the outlet list each hold a
        // reference of their own to the source.
        forwards.push_back({from, from->streamId, GST_ELEMENT(gst_object_ref(source)), transceiver,
                            pad, valve, true, true, false, false});
        // Joining the list comes last, so the sender's streaming thread meets a source that is
        // fully set up.
        std::lock_guard<std::mutex> lock(from->outletsMutex);
        from->videoOutlets.push_back(GST_ELEMENT(gst_object_ref(source)));
        return true;
    }

    // Under `negotiation`: a synthetic tone, sent on the client's first audio section.
    void AddTone() {
        GstElement* tone = Make("audiotestsrc");
        if (tone)
            g_object_set(tone, "is-live", TRUE, "samplesperbuffer", 480, "volume", 0.05, "freq",
                         440.0, nullptr);
        std::vector<GstElement*> chain = OpusSendChain(tone);
        if (!AddChain(pipeline, chain)) {
            Warn("the tone does not link");
            return;
        }
        // Send and receive, because the tone shares one section with the client's own microphone
        // instead of having one to itself.
        toneTransceiver =
            LinkToEngine(webrtc, chain.back(), GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV);
        StartChain(chain);
    }

    // Under `negotiation`: `from`'s decoded audio is sent to this client as a stream of its own.
    void AddForward(const std::shared_ptr<Session>& from) {
        if (!webrtc || Forwards(from, false)) return;
        GstElement* source = Make("appsrc");
        if (source) {
            GstCaps* caps = gst_caps_from_string(kRawAudio);
            // The queue holds 48000 * 2 / 5 = 19200 bytes, a fifth of a second of mono 16-bit
            // audio. Beyond that the oldest data is dropped, which limits the delay a stalled
            // chain can build up.
            g_object_set(source, "caps", caps, "is-live", TRUE, "format", GST_FORMAT_TIME,
                         "do-timestamp", TRUE, "max-bytes", guint64(48000 * 2 / 5), "leaky-type",
                         2 /* downstream */, nullptr);
            gst_caps_unref(caps);
        }
        std::vector<GstElement*> chain = OpusSendChain(source);
        // The client learns of the stream only with its next session fetch; a packet of a
        // stream it does not know yet would end its receiving. The format goes through at once.
        GstElement* valve = ClosedValve();
        chain.insert(chain.end() - 1, valve);
        if (!AddChain(pipeline, chain)) {
            Warn("a forwarded stream does not link");
            return;
        }
        GstPad* pad = nullptr;
        GstWebRTCRTPTransceiver* transceiver =
            LinkToEngine(webrtc, chain.back(), GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, &pad);
        StartChain(chain);
        // A block of silence settles the stream's format (and RTP source) at once, before the
        // participant's own audio comes: the offer announces the stream's source only once the
        // engine knows it.
        const size_t bytes = 48000 / 50 * sizeof(int16_t);
        // 48000 / 50 = 960 samples of 2 bytes make 1920 bytes, or 20 ms: enough for the encoder to
        // put out a packet.
        GstBuffer* silence = gst_buffer_new_allocate(nullptr, bytes, nullptr);
        gst_buffer_memset(silence, 0, 0, bytes);
        gst_app_src_push_buffer(GST_APP_SRC(source), silence);
        forwards.push_back({from, from->streamId, GST_ELEMENT(gst_object_ref(source)), transceiver,
                            pad, valve, false, true, false, false});
        // The source joins the sender's list after the silence has been queued, so the silence
        // comes first.
        std::lock_guard<std::mutex> lock(from->outletsMutex);
        from->outlets.push_back(GST_ELEMENT(gst_object_ref(source)));
    }

    // Under `negotiation`: `from`'s stream stops; its section (the engine keeps it) sends
    // nothing and no longer names the stream.
    bool RemoveForward(const std::shared_ptr<Session>& from) {
        bool removed = false;
        // Goes through all entries, as the participant may have an audio and a video one. True
        // tells the caller that the description has changed and must be negotiated again.
        for (auto& forward : forwards) {
            if (!forward.active || forward.from.lock() != from) continue;
            forward.active = false;
            removed = true;
            from->RemoveOutlet(forward.source);
            if (forward.valve) g_object_set(forward.valve, "drop", TRUE, nullptr);
        }
        return removed;
    }

    // Under `negotiation`: the stream of each section that carries one, by mid.
    std::map<std::string, std::string> StreamsByMid() {
        std::map<std::string, std::string> out;
        auto add = [&out](GstWebRTCRTPTransceiver* transceiver, const std::string& stream) {
            // A transceiver has no mid until a description containing it was set, and is skipped
            // until then. Callers therefore ask after setting the local description.
            gchar* mid = nullptr;
            if (transceiver) g_object_get(transceiver, "mid", &mid, nullptr);
            if (mid) out[mid] = stream;
            g_free(mid);
        };
        if (toneTransceiver) add(toneTransceiver, toneStream);
        for (const auto& forward : forwards)
            if (forward.active) add(forward.transceiver, forward.streamId);
        return out;
    }

    // Under `negotiation`: waits (within a bound) until every stream sent on has reached the
    // engine with its format.
    void AwaitForwardFormats() {
        // The deadline is fixed once, so ten slow streams take no longer than one. A stream still
        // without a format when it passes is not treated as an error, and the offer is made
        // anyway.
        const auto end = Clock::now() + kFormatWait;
        for (const auto& forward : forwards) {
            if (!forward.active || !forward.pad) continue;
            while (!gst_pad_has_current_caps(forward.pad) && Clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    size_t ActiveForwards() {
        size_t n = 0;
        for (const auto& forward : forwards) n += forward.active ? 1 : 0;
        return n;
    }

    static void OnIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
        auto self = From(data);
        // An empty candidate only marks the end of gathering and is not stored.
        if (!self || !candidate || !*candidate) return;
        std::lock_guard<std::mutex> lock(self->mutex);
        self->candidates.emplace_back(static_cast<int>(mline), candidate);
        // The time lets AnswerOffer notice when no more candidates come, for which there is no
        // event here.
        self->lastCandidate = Clock::now();
        self->changed.notify_all();
    }

    // Runs on an engine thread. The state is read from the element first and stored under `mutex`,
    // so Info gets it without asking the engine.
    static void OnIceState(GstElement* webrtc, GParamSpec*, gpointer data) {
        auto self = From(data);
        if (!self) return;
        GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
        g_object_get(webrtc, "ice-connection-state", &state, nullptr);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->iceState = static_cast<int32_t>(state);
        self->changed.notify_all();
    }

    // A track from the client: audio is decoded and handed on, video decoded and counted.
    static void OnPadAdded(GstElement*, GstPad* pad, gpointer data) {
        auto self = From(data);
        // The engine also reports the sink pads that LinkToEngine requests; only source pads carry
        // a received track.
        if (!self || GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
        // The pad's element is the webrtcbin; the chain goes beside it, into the pipeline.
        GstElement* webrtc = gst_pad_get_parent_element(pad);
        GstObject* parent = webrtc ? gst_object_get_parent(GST_OBJECT(webrtc)) : nullptr;
        if (webrtc) gst_object_unref(webrtc);
        if (!parent) return;
        GstElement* bin = GST_ELEMENT(parent);
        // The track's own format first: the engine's later offers name what the pad's peer
        // takes, which has to be that one codec.
        GstElement* format = Make("capsfilter");
        if (format) {
            GstCaps* fixed = quiven::p2p::TrackFormatCaps(pad);
            g_object_set(format, "caps", fixed, nullptr);
            gst_caps_unref(fixed);
        }
        std::vector<GstElement*> chain{format};
        if (quiven::p2p::TrackMedia(pad) == "video") {
            GstElement* sink = Make("appsink");
            chain.insert(chain.end(), {Make("queue"), Make("rtpvp8depay"), Make("vp8dec"), sink});
            if (sink) {
                // Frames are delivered as soon as they are decoded, without waiting for the clock,
                // and at most two are kept. "async" off keeps a video track without frames yet
                // from delaying the pipeline's state changes.
                g_object_set(sink, "sync", FALSE, "async", FALSE, "max-buffers", 2, "drop", TRUE,
                             nullptr);
                GstAppSinkCallbacks callbacks{};
                callbacks.new_sample = &Session::OnVideo;
                gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new Weak(self),
                                           [](gpointer d) { delete static_cast<Weak*>(d); });
            }
        } else {
            GstElement* caps = Make("capsfilter");
            GstElement* sink = Make("appsink");
            // Forces the format that the other sessions' sources declare, whatever the decoder
            // puts out. OnAudio also counts samples on this basis.
            if (caps) {
                GstCaps* raw = gst_caps_from_string(kRawAudio);
                g_object_set(caps, "caps", raw, nullptr);
                gst_caps_unref(raw);
            }
            if (sink) {
                g_object_set(sink, "sync", FALSE, "max-buffers", 50, "drop", TRUE, nullptr);
                GstAppSinkCallbacks callbacks{};
                callbacks.new_sample = &Session::OnAudio;
                gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new Weak(self),
                                           [](gpointer d) { delete static_cast<Weak*>(d); });
            }
            chain.insert(chain.end(), {Make("queue"), Make("rtpopusdepay"), Make("opusdec"),
                                       Make("audioconvert"), Make("audioresample"), caps, sink});
        }
        if (!AddChain(bin, chain)) Warn("a received track does not link");
        StartChain(chain);
        // The track is connected last, once the elements behind it have been started, so that its
        // first packets are not refused.
        GstPad* first = gst_element_get_static_pad(chain.front(), "sink");
        if (first && gst_pad_link(pad, first) != GST_PAD_LINK_OK) Warn("a track does not link");
        if (first) gst_object_unref(first);
        gst_object_unref(bin);
    }

    static GstFlowReturn OnAudio(GstAppSink* sink, gpointer data) {
        // The sample is pulled even if the session is gone, since it would otherwise stay in the
        // sink's queue.
        GstSample* sample = gst_app_sink_pull_sample(sink);
        auto self = From(data);
        GstBuffer* buffer = sample ? gst_sample_get_buffer(sample) : nullptr;
        if (self && buffer) {
            // Counts samples, not buffers: one channel of 16 bits means a 20 ms buffer of 1920
            // bytes adds 960.
            self->audioFrames += gst_buffer_get_size(buffer) / sizeof(int16_t);
            std::lock_guard<std::mutex> lock(self->outletsMutex);
            for (GstElement* outlet : self->outlets) {
                GstBuffer* copy = gst_buffer_copy(buffer);  // shares the samples
                GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
                GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
                // Pushing hands the copy over to the source, so every outlet needs one of its own.
                // The result is ignored: one receiver that is shutting down must not stop the
                // audio of the others.
                gst_app_src_push_buffer(GST_APP_SRC(outlet), copy);
            }
        }
        if (sample) gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    // A decoded frame from the client: counted, kept as the latest and handed on.
    static GstFlowReturn OnVideo(GstAppSink* sink, gpointer data) {
        GstSample* sample = gst_app_sink_pull_sample(sink);
        auto self = From(data);
        GstBuffer* buffer = sample ? gst_sample_get_buffer(sample) : nullptr;
        if (self && buffer) {
            // The size is taken from the first frame that states one and kept from then on.
            if (self->videoWidth.load() == 0) {
                const GstCaps* caps = gst_sample_get_caps(sample);
                const GstStructure* s = caps ? gst_caps_get_structure(caps, 0) : nullptr;
                gint w = 0, h = 0;
                if (s && gst_structure_get_int(s, "width", &w) &&
                    gst_structure_get_int(s, "height", &h)) {
                    // Height before width, as a width other than 0 is the sign that both are
                    // known. Info reads them in the opposite order and so doesn't see a width
                    // without its height.
                    self->videoHeight = h;
                    self->videoWidth = w;
                }
            }
            ++self->videoFrames;
            std::lock_guard<std::mutex> lock(self->outletsMutex);
            // Replaced under the lock that AddVideoForward holds when it takes its reference, so
            // that it can't pick up a frame being released.
            if (self->lastFrame) gst_sample_unref(self->lastFrame);
            self->lastFrame = gst_sample_ref(sample);
            for (GstElement* outlet : self->videoOutlets) {
                GstBuffer* copy = gst_buffer_copy(buffer);
                GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
                GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
                gst_app_src_push_buffer(GST_APP_SRC(outlet), copy);
            }
        }
        if (sample) gst_sample_unref(sample);
        return GST_FLOW_OK;
    }
};

Tandrel::Tandrel() = default;

Tandrel::~Tandrel() {
    std::map<std::string, std::shared_ptr<Session>> sessions;
    {
        // The map is emptied under the mutex and the sessions are stopped outside it. The local
        // map keeps all of them alive meanwhile, so each can still be taken off the outlet lists
        // of the others.
        std::lock_guard<std::mutex> lock(mutex_);
        sessions.swap(sessions_);
    }
    for (auto& entry : sessions) {
        std::lock_guard<std::mutex> lock(entry.second->negotiation);
        entry.second->StopMedia();
    }
}

// Claims the path that creates connections and every path ending in a known id. Connections that
// have hung up still count, so a late request for one gets an answer from here.
bool Tandrel::Owns(const std::string& path) const {
    if (EndsWith(path, kResource)) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    return sessions_.count(LastSegment(path)) != 0;
}

Reply Tandrel::Handle(const Call& call, uint64_t userId) {
    // The creating path is checked first; on any other path the last segment is taken as a
    // connection id, and the calls below report unknown ones.
    if (EndsWith(call.path, kResource))
        return call.method == "POST" ? Join(call, userId) : Fail(404, 803, "Unknown method");
    const std::string id = LastSegment(call.path);
    if (call.method == "GET") return Get(id);
    if (call.method == "POST") return Update(call, id);
    if (call.method == "DELETE") return Hangup(id);
    return Fail(404, 803, "Unknown method");
}

namespace {

// Each section of the client's offer is received with its first codec: the engine's own offers
// later name that codec, not what the receiving elements could take.
void FixReceiveCodecs(GstElement* webrtc, const std::string& offer) {
    // Must run after the client's offer was set, when the transceivers have their mids, and before
    // the answer is made, so that the answer names the codec too.
    const Description d = Parse(offer);
    GArray* transceivers = nullptr;
    g_signal_emit_by_name(webrtc, "get-transceivers", &transceivers);
    for (guint i = 0; transceivers && i < transceivers->len; ++i) {
        GstWebRTCRTPTransceiver* t = g_array_index(transceivers, GstWebRTCRTPTransceiver*, i);
        gchar* mid = nullptr;
        GstCaps* preferences = nullptr;
        g_object_get(t, "mid", &mid, "codec-preferences", &preferences, nullptr);
        const std::string m = mid ? mid : "";
        g_free(mid);
        // Transceivers of the service's own send chains already have a codec from LinkToEngine and
        // are left alone.
        if (preferences) {
            gst_caps_unref(preferences);
            continue;
        }
        for (const auto& section : d.media) {
            if (section.mid != m || m.empty()) continue;
            // "m=audio 9 UDP/TLS/RTP/SAVPF 111 63" gives payload "111", the codec the client lists
            // first.
            std::istringstream words(section.lines.front());
            std::string media, port, proto, payload;
            words >> media >> port >> proto >> payload;
            // The blank after the number keeps payload 11 from matching 111. For "a=rtpmap:111
            // opus/48000/2" this leaves "opus/48000/2": the name becomes "OPUS", and atoi reads
            // 48000 up to the next slash. A payload without such a line leaves the section as the
            // engine made it.
            const std::string map = ValueOf(section.lines, ("a=rtpmap:" + payload + " ").c_str());
            const size_t slash = map.find('/');
            if (map.empty() || slash == std::string::npos) break;
            std::string name = map.substr(0, slash);
            for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            GstCaps* caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING,
                                                media.substr(2).c_str(), "payload", G_TYPE_INT,
                                                atoi(payload.c_str()), "clock-rate", G_TYPE_INT,
                                                atoi(map.c_str() + slash + 1), "encoding-name",
                                                G_TYPE_STRING, name.c_str(), nullptr);
            g_object_set(t, "codec-preferences", caps, nullptr);
            gst_caps_unref(caps);
            break;
        }
    }
    if (transceivers) g_array_unref(transceivers);
}

// Applies the client's offer on `webrtc` and makes, sets and returns the service's answer with
// the candidates gathered (within a bound); "" when the engine refused.
template <class Session>
std::string AnswerOffer(Session& session, const std::string& offer) {
    // Called with `negotiation` held. The steps must keep this order: remote description, codecs,
    // answer, local description, and only then the candidates, since setting the local description
    // is what starts the gathering.
    GstWebRTCSessionDescription* remote = DescriptionOf(GST_WEBRTC_SDP_TYPE_OFFER, offer);
    if (!remote) return std::string();
    const bool set = SetDescription(session.webrtc, "set-remote-description", remote);
    gst_webrtc_session_description_free(remote);
    if (!set) return std::string();
    FixReceiveCodecs(session.webrtc, offer);
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(session.webrtc, "create-answer", nullptr, promise);
    GstWebRTCSessionDescription* answer = AwaitDescription(promise, "answer");
    if (!answer) return std::string();
    const bool applied = SetDescription(session.webrtc, "set-local-description", answer);
    const std::string text = TextOf(answer);
    gst_webrtc_session_description_free(answer);
    if (!applied) return std::string();
    const Description parsed = Parse(text);
    // The first section with a role speaks for all, as they share one transport. DerivedAnswer
    // later needs the role to state the opposite one.
    for (const auto& section : parsed.media) {
        const std::string setup = ValueOf(section.lines, "a=setup:");
        if (!setup.empty()) {
            session.serviceSetup = setup;
            break;
        }
    }
    // Stored only after both descriptions were accepted, so Renegotiate builds on an offer that
    // the engine really uses.
    session.clientOffer = offer;
    // The candidates: until none has come for a while, within a bound.
    std::unique_lock<std::mutex> lock(session.mutex);
    const auto gatherEnd = Clock::now() + kGatherWait;
    // Ends 300 ms after the last candidate, or after 3 seconds even with none. On a second offer
    // over the same transport the old candidates are still there and long quiet, so it ends at
    // once.
    while (Clock::now() < gatherEnd) {
        if (!session.candidates.empty() && Clock::now() - session.lastCandidate >= kGatherQuiet)
            break;
        // Waiting releases the lock, which lets OnIceCandidate add to the list. The 50 ms limit is
        // needed because silence sends no notification.
        session.changed.wait_for(lock, std::chrono::milliseconds(50));
    }
    return WithCandidates(text, session.candidates);
}

}  // namespace

// The session enters the map only once it has an answer, so a failed join leaves no trace that
// others could find or forward to.
Reply Tandrel::Join(const Call& call, uint64_t userId) {
    const std::string target = Param(call, "target_id");
    const std::string offer = Param(call, "offer_sdp");
    if (target.empty()) return Fail(400, 100, "Invalid parameter: target_id");
    if (offer.empty()) return Fail(400, 100, "Invalid parameter: offer_sdp");
    if (!EngineReady()) return Fail(500, 2, "The media engine is not available");
    auto session = std::make_shared<Session>();
    session->targetId = target;
    session->userId = userId;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        session->id = "rtc-" + std::to_string(nextSession_++) + "-" + RandomHex(8);
        session->sessionId = "session-" + RandomHex(8);
        session->toneStream = remoteStream_;
    }
    // User 42 is announced to the others as "42:party-audio"; its video, if any, travels under the
    // same stream name.
    session->streamId = std::to_string(userId) + ":party-audio";
    std::string answer;
    {
        std::lock_guard<std::mutex> lock(session->negotiation);
        if (!session->StartMedia()) return Fail(500, 2, "The media engine made no connection");
        answer = AnswerOffer(*session, offer);
        // Needed only with a tone, as nothing is forwarded to a new session yet. An empty answer
        // stays empty here, so the check below still recognises the failure.
        if (!session->toneStream.empty()) answer = WithStreams(answer, session->StreamsByMid());
    }
    if (answer.empty()) {
        std::lock_guard<std::mutex> lock(session->negotiation);
        session->StopMedia();
        return Fail(500, 2, "No answer to the offer");
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        session->clientSdp = offer;
        session->serverSdp = answer;
        sessions_[session->id] = session;
    }
    // Runs after the session is in the map: of two clients joining at once, at least one then sees
    // the other. If both do, the check in AddForward prevents a second copy of the stream.
    Connect(session, PartyOf(session));
    return Answered(session, answer);
}

Reply Tandrel::Answered(const std::shared_ptr<Session>& session, const std::string& answer) {
    Json::Value body(Json::objectValue);
    body["answer_sdp"] = answer;
    body["rtc_connection_id"] = session->id;
    body["rtc_session_id"] = session->sessionId;
    return Ok(body);
}

std::vector<std::shared_ptr<Tandrel::Session>> Tandrel::PartyOf(
    const std::shared_ptr<Session>& session) const {
    // Returns a snapshot of strong pointers, so callers can do slow media work on the sessions
    // without holding the service's mutex.
    std::vector<std::shared_ptr<Session>> out;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : sessions_)
        if (entry.second != session && !entry.second->ended &&
            entry.second->targetId == session->targetId)
            out.push_back(entry.second);
    return out;
}

void Tandrel::Connect(const std::shared_ptr<Session>& session,
                      const std::vector<std::shared_ptr<Session>>& others) {
    if (others.empty()) return;
    // Locks one session at a time: two joins running in parallel could otherwise each hold the
    // lock the other needs. When a third client joins two others, this makes four forwards, two
    // into the newcomer and one into each of the others.
    for (const auto& other : others) {
        std::lock_guard<std::mutex> lock(other->negotiation);
        other->AddForward(session);
    }
    {
        std::lock_guard<std::mutex> lock(session->negotiation);
        for (const auto& other : others) session->AddForward(other);
    }
    // Comes after all forwards exist, so the newcomer needs a single new description for everyone
    // it hears.
    for (const auto& other : others) Renegotiate(other);
    Renegotiate(session);
}

// The service makes an offer and at once sets the answer it derives for the client, so the engine
// is settled again before the client has seen anything. The client gets the offer with its next
// Get. Must be called without `negotiation` held, as it takes that lock itself.
void Tandrel::Renegotiate(const std::shared_ptr<Session>& session) {
    std::string published;
    {
        std::lock_guard<std::mutex> lock(session->negotiation);
        // Nothing to do for a session that was stopped in the meantime or whose first offer was
        // never applied.
        if (!session->webrtc || session->clientOffer.empty()) return;
        // Must precede the offer: a stream whose format has not reached the engine would be
        // offered without its source.
        session->AwaitForwardFormats();
        GstPromise* promise = gst_promise_new();
        g_signal_emit_by_name(session->webrtc, "create-offer", nullptr, promise);
        GstWebRTCSessionDescription* offer = AwaitDescription(promise, "offer");
        if (!offer) return;
        const bool set = SetDescription(session->webrtc, "set-local-description", offer);
        const std::string text = TextOf(offer);
        gst_webrtc_session_description_free(offer);
        if (!set) return;
        const std::string derived =
            DerivedAnswer(text, session->clientOffer, session->serviceSetup);
        GstWebRTCSessionDescription* answer = DescriptionOf(GST_WEBRTC_SDP_TYPE_ANSWER, derived);
        if (!answer || !SetDescription(session->webrtc, "set-remote-description", answer)) {
            Warn("the client's answer to a new offer is refused");
            if (answer) gst_webrtc_session_description_free(answer);
            return;
        }
        gst_webrtc_session_description_free(answer);
        // The stream names are added to the client's text only; the engine keeps its own version.
        // Their mids exist because the local description has been set by now.
        published = WithStreams(text, session->StreamsByMid());
        // Marks what the new description announces. Get opens only valves of marked streams, and a
        // removed stream loses its mark.
        for (auto& forward : session->forwards) forward.published = forward.active;
    }
    // Taken after `negotiation` is released, so the two locks don't nest. On the early returns
    // above the client keeps its previous description.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!session->ended) session->serverSdp = published;
}

// Handles a new offer on an existing connection. With unchanged credentials the running transport
// is kept and only the sections change; with others the media is rebuilt under the same connection
// id.
Reply Tandrel::Update(const Call& call, const std::string& id) {
    const std::string offer = Param(call, "offer_sdp");
    if (offer.empty()) return Fail(400, 100, "Invalid parameter: offer_sdp");
    std::shared_ptr<Session> session;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = sessions_.find(id);
        if (it == sessions_.end() || it->second->ended) return Fail(404, 100, "Unknown connection");
        session = it->second;
    }
    std::string answer;
    bool fresh = false;
    {
        std::lock_guard<std::mutex> lock(session->negotiation);
        // An offer with other ICE credentials comes from a new connection of the client: the
        // session starts over (and the party is sent to it again).
        const auto ufrag = [](const std::string& sdp) {
            const Description d = Parse(sdp);
            std::string v = ValueOf(d.session, "a=ice-ufrag:");
            for (size_t i = 0; v.empty() && i < d.media.size(); ++i)
                v = ValueOf(d.media[i].lines, "a=ice-ufrag:");
            return v;
        };
        fresh = ufrag(offer) != ufrag(session->clientOffer);
        if (fresh) {
            // Ends the streams sent to this client but not those it sends: the other sessions keep
            // their sources, which new audio reaches again after the restart.
            session->StopMedia();
            {
                std::lock_guard<std::mutex> sessionLock(session->mutex);
                // Candidates of the old transport would end up in the new answer and would also
                // end the wait for new ones at once.
                session->candidates.clear();
            }
            if (!session->StartMedia()) return Fail(500, 2, "The media engine made no connection");
        }
        answer = AnswerOffer(*session, offer);
        // Unlike in Join, forwards may exist here, when the transport was kept, and the answer has
        // to name their streams.
        if (!answer.empty()) answer = WithStreams(answer, session->StreamsByMid());
    }
    if (answer.empty()) return Fail(500, 2, "No answer to the offer");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        session->clientSdp = offer;
        session->serverSdp = answer;
    }
    if (fresh) {
        const auto others = PartyOf(session);
        {
            // The restart removed these forwards. The others need no new description, because what
            // they receive from this client has kept its stream and source.
            std::lock_guard<std::mutex> lock(session->negotiation);
            for (const auto& other : others) session->AddForward(other);
        }
        if (!others.empty()) Renegotiate(session);
    }
    return Answered(session, answer);
}

// More than a read: it adds video that has started since, renegotiates if needed, and begins
// opening the streams that the returned description announces.
Reply Tandrel::Get(const std::string& id) {
    std::shared_ptr<Session> session;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = sessions_.find(id);
        if (it == sessions_.end()) return Fail(404, 100, "Unknown connection");
        session = it->second;
    }
    // Video that another participant started sending since goes to this one from now on.
    if (!session->ended) {
        bool added = false;
        const auto others = PartyOf(session);
        {
            std::lock_guard<std::mutex> lock(session->negotiation);
            // The call stands left of the "||" so that it runs for every participant; the other
            // way round it would be skipped after the first success.
            for (const auto& other : others) added = session->AddVideoForward(other) || added;
        }
        if (added) Renegotiate(session);
    }
    Json::Value body(Json::objectValue);
    {
        // Read after a possible Renegotiate, so video added a moment ago is already announced in
        // this answer.
        std::lock_guard<std::mutex> lock(mutex_);
        body["client_sdp"] = session->clientSdp;
        body["server_sdp"] = session->serverSdp;
        body["rtc_session_id"] = session->sessionId;
    }
    // The client applies the description it fetched at once: the streams it announces flow
    // shortly after.
    bool opening = false;
    {
        std::lock_guard<std::mutex> lock(session->negotiation);
        for (auto& forward : session->forwards) {
            // `opening` makes this happen once per stream, however often the client asks. Without
            // a new stream no thread is started.
            if (!forward.active || !forward.published || forward.opening) continue;
            forward.opening = true;
            opening = true;
        }
    }
    if (opening) {
        // The wait runs in a thread of its own so that the reply isn't delayed. It holds only a
        // weak pointer, so a session may end during the second and the thread then does nothing.
        std::weak_ptr<Session> weak = session;
        std::thread([weak] {
            std::this_thread::sleep_for(kApplyWait);
            auto session = weak.lock();
            if (!session) return;
            std::lock_guard<std::mutex> lock(session->negotiation);
            for (auto& forward : session->forwards)
                if (forward.active && forward.opening && forward.valve)
                    g_object_set(forward.valve, "drop", FALSE, nullptr);
        }).detach();
    }
    return Ok(body);
}

Reply Tandrel::Hangup(const std::string& id) {
    std::shared_ptr<Session> session;
    std::function<void(const SessionInfo&)> ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = sessions_.find(id);
        if (it == sessions_.end()) return Fail(404, 100, "Unknown connection");
        // Hanging up twice succeeds both times, but the handler runs only for the first.
        if (it->second->ended) return Success();
        session = it->second;
        // Set before the others are collected, so that a client joining from now on no longer
        // finds this session and doesn't start forwarding it.
        session->ended = true;
        ended = ended_;
    }
    // The others stop receiving this participant.
    std::vector<std::shared_ptr<Session>> changed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : sessions_)
            if (entry.second != session && !entry.second->ended &&
                entry.second->targetId == session->targetId)
                changed.push_back(entry.second);
    }
    std::vector<std::shared_ptr<Session>> renegotiate;
    for (const auto& other : changed) {
        std::lock_guard<std::mutex> lock(other->negotiation);
        // Only sessions that really received this participant get a new description.
        if (other->RemoveForward(session)) renegotiate.push_back(other);
    }
    for (const auto& other : renegotiate) Renegotiate(other);
    {
        std::lock_guard<std::mutex> lock(session->negotiation);
        // Comes after the others have let go of this participant. Stopping also takes this
        // session's sources off their outlet lists.
        session->StopMedia();
    }
    // The handler was copied under the mutex and runs with no lock held, so it may call the
    // service. The information shows the session as hung up, with no forwarded streams but its
    // final counters.
    if (ended) ended(Info(id));
    return Success();
}

// Takes effect for connections joined afterwards; Join copies the value into the session. An empty
// id turns the tone off.
void Tandrel::SetRemoteStream(const std::string& streamId) {
    std::lock_guard<std::mutex> lock(mutex_);
    remoteStream_ = streamId;
}

// Replaces the previous handler. A Hangup that has already copied the old one still calls that.
void Tandrel::SetSessionEndedHandler(std::function<void(const SessionInfo&)> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = std::move(handler);
}

std::vector<std::string> Tandrel::ConnectionIds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> ids;
    // Includes connections that have hung up. The order is that of the text, so "rtc-10-..." comes
    // before "rtc-2-...".
    for (const auto& entry : sessions_) ids.push_back(entry.first);
    return ids;
}

// An unknown id gives a default SessionInfo. The locks are taken one after another, so the values
// don't all belong to exactly the same instant.
Tandrel::SessionInfo Tandrel::Info(const std::string& connectionId) const {
    std::shared_ptr<Session> session;
    SessionInfo info;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = sessions_.find(connectionId);
        if (it == sessions_.end()) return SessionInfo();
        session = it->second;
        info.hungUp = session->ended;
    }
    // Read without a lock because Join sets both before it shares the session, and nothing changes
    // them later.
    info.targetId = session->targetId;
    info.userId = session->userId;
    info.audioFrames = session->audioFrames.load();
    info.videoFrames = session->videoFrames.load();
    info.videoWidth = session->videoWidth.load();
    info.videoHeight = session->videoHeight.load();
    {
        std::lock_guard<std::mutex> lock(session->mutex);
        info.iceState = session->iceState;
    }
    {
        // This can wait as long as a description exchange takes, including the time spent
        // gathering candidates.
        std::lock_guard<std::mutex> lock(session->negotiation);
        info.forwardedStreams = session->ActiveForwards();
    }
    return info;
}

}  // namespace WebApiStandin
