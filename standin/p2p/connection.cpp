// A connection's life, its pipeline and its signalling: descriptions, candidates, ICE state.

#include <nice/agent.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "connectioncore.h"
#include "sdp.h"

namespace quiven {
namespace p2p {
namespace detail {

namespace {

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
    // The agent hands out a reference of its own to the socket, released at the end of the
    // function. The setsockopt result is not looked at: if the call fails, the socket simply keeps
    // the buffer size it had.
    GSocket* socket = nice_agent_get_selected_socket(agent, stream, component);
    if (!socket) return;
    int size = kReceiveBufferBytes;
    setsockopt(g_socket_get_fd(socket), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    g_object_unref(socket);
}

}  // namespace

ConnectionCore::ConnectionCore(std::shared_ptr<FactoryCore> factory,
                               const PeerConnectionOptions& options,
                               PeerConnectionCallbacks* callbacks)
    : factory_(std::move(factory)), options_(options), gate_(callbacks) {}

// Handlers hold weak references, so none can get hold of the core once this runs, and no lock is
// taken. After Close() the pipeline and channel list are already empty, and destroying the empty
// result does nothing.
ConnectionCore::~ConnectionCore() {
    DestroyDetached(DetachPipeline());
}

// Separate from the constructor because BuildPipeline makes handler data with shared_from_this(),
// which throws until a shared_ptr owns the object. Call it once the shared_ptr exists.
void ConnectionCore::Init() {
    std::lock_guard<std::mutex> lock(mutex_);
    BuildPipeline();
}

void ConnectionCore::Close() {
    gate_.Close(factory_->events->OnThread());
    // From here Deliver() drops new events before they are queued.
    closed_ = true;
    SetMicrophoneProcessor(nullptr);
    StopPlayback();
    Detached old;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The lock covers just the hand-over of the pointers. Handlers that waited for mutex_
        // meanwhile find webrtc_ null or their generation stale, and return.
        old = DetachPipeline();
    }
    DestroyDetached(std::move(old));
}

// A null url is ignored; a null user or password is stored as an empty string. The server is
// remembered as well as applied, because a pipeline rebuilt after an offer collision starts
// without servers and gets them again from this list.
void ConnectionCore::AddIceServer(const char* url, const char* user, const char* password) {
    if (!url) return;
    std::lock_guard<std::mutex> lock(mutex_);
    iceServers_.push_back({url, user ? user : "", password ? password : "", user != nullptr});
    ApplyIceServer(iceServers_.back());
}

void ConnectionCore::CreateOffer() {
    // Waits before taking mutex_, since AwaitSendFormats locks it too and the mutex is not
    // recursive. The offer itself comes later, on the promise: OnOfferCreated passes it to
    // OnLocalDescription, which sets it and sends it to the peer.
    AwaitSendFormats();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!webrtc_) return;
    GstPromise* promise = gst_promise_new_with_change_func(&ConnectionCore::OnOfferCreated,
                                                           NewHandlerData(), &FreeHandlerData);
    g_signal_emit_by_name(webrtc_, "create-offer", nullptr, promise);
}

void ConnectionCore::AwaitSendFormats() {
    // The pads are collected under the lock but waited for outside it, so that handlers needing
    // mutex_ can go on during the wait. Each collected pad carries its own reference, since the
    // iterator's value drops its reference at the reset and the pipeline may be replaced
    // meanwhile.
    std::vector<GstPad*> waiting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!webrtc_) return;
        GstIterator* pads = gst_element_iterate_sink_pads(webrtc_);
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
            GstPad* pad = GST_PAD(g_value_get_object(&item));
            // A linked sink pad without caps belongs to a track whose format has not reached
            // webrtcbin yet; an unlinked pad has nothing to wait for.
            if (gst_pad_is_linked(pad) && !gst_pad_has_current_caps(pad))
                waiting.push_back(GST_PAD(gst_object_ref(pad)));
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(pads);
    }
    // One deadline for the whole list, not one per pad: if the first pad takes 700 ms of the 1000,
    // the second gets at most 300. Past the deadline the loop still runs on to release the
    // remaining references, and the offer is made with the formats known by then.
    const auto deadline = std::chrono::steady_clock::now() + kFormatWait;
    for (GstPad* pad : waiting) {
        while (!gst_pad_has_current_caps(pad) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        gst_object_unref(pad);
    }
}

// Gives up our own offer by replacing the whole pipeline, so the peer's offer meets a fresh
// webrtcbin. When yieldToPeer is false nothing changes and our offer stands.
void ConnectionCore::ResolveOfferCollision(bool yieldToPeer) {
    if (!yieldToPeer) return;
    factory_->log("offer collision: yielding to the peer's offer");
    Detached old;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Detaching comes first because BuildPipeline overwrites pipeline_ and webrtc_ without
        // releasing them. Both steps raise the generation, so with handlers made at generation 1
        // the new ones get 3, and late signals or promises of the old pipeline are ignored.
        old = DetachPipeline();
        BuildPipeline();
        for (const auto& server : iceServers_) ApplyIceServer(server);
    }
    DestroyDetached(std::move(old));
}

void ConnectionCore::ApplyRemoteSignal(int32_t type, const char* text) {
    // The peer's text: whatever it holds is logged and dropped, never thrown.
    try {
        ApplyCheckedRemoteSignal(type, text);
    } catch (const std::exception& e) {
        factory_->log("remote %s refused: %s", SignalKindName(type), e.what());
    } catch (...) {
        factory_->log("remote %s refused", SignalKindName(type));
    }
}

// Takes bare SDP text, unlike ApplyRemoteSignal, which expects it wrapped in JSON. Null and empty
// text both count as size 0 and are dropped; a text of exactly kMaxSignalBytes still passes.
void ConnectionCore::UpdateRemoteDescription(const char* sdp) {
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

// Decides in two steps. A line "a=setup:actpass" makes it an offer at once; otherwise it is an
// answer only while our offer is pending. So "a=setup:active" is an answer after CreateOffer's
// offer was set, and an offer when none is outstanding. Takes mutex_ itself, so the caller must
// not hold it.
bool ConnectionCore::IsNewOffer(const std::string& sdp) {
    std::istringstream in(sdp);
    std::string line;
    while (std::getline(in, line)) {
        // SDP lines end in CRLF and getline removes just the LF; with the CR left on, the
        // comparison below would not match.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "a=setup:actpass") return true;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return !localOfferPending_;
}

// Expects a JSON object: "sdp" for an offer or answer, "candidate" and "sdpMLineIndex" for a
// candidate. A text failing a check is logged by kind and size, not by content, and dropped with
// the connection's state unchanged. Exceptions are left to ApplyRemoteSignal.
void ConnectionCore::ApplyCheckedRemoteSignal(int32_t type, const char* text) {
    const char* kind = SignalKindName(type);
    if (type != kOffer && type != kAnswer && type != kIceCandidate) {
        factory_->log("remote signal of unknown kind %d; dropped", type);
        return;
    }
    const size_t size = text ? strlen(text) : 0;
    factory_->log("remote %s, %zu bytes", kind, size);
    // Checked before parsing, so an oversized text costs no JSON work.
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
    // A JSON string can contain a NUL, but the candidate goes to the engine as a C string and
    // would be cut short there.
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
    // The flag is tested and the candidate queued under one lock. FlushCandidates sets the flag
    // and empties the queue under the same lock, so a candidate cannot land in the queue just
    // after it was flushed and be left there.
    if (!remoteDescriptionSet_) {
        pendingCandidates_.push_back({static_cast<guint>(mline), candidate});
        return;
    }
    if (webrtc_)
        g_signal_emit_by_name(webrtc_, "add-ice-candidate", static_cast<guint>(mline),
                              candidate.c_str());
}

// The queued task holds a weak reference, so a waiting event does not keep the connection alive;
// if the core is gone when its turn comes, the event is dropped. The callback goes through gate_,
// which Close() shuts.
void ConnectionCore::Deliver(std::function<void(PeerConnectionCallbacks*)> f) {
    if (closed_) return;
    std::weak_ptr<ConnectionCore> weak = shared_from_this();
    factory_->events->Post([weak, f = std::move(f)] {
        if (auto self = weak.lock()) self->gate_.Call(f);
    });
}

// Starts a new generation with the negotiation state reset, wires the handlers and sets the
// pipeline playing last, so that no early signal is missed. Runs under mutex_ and expects the
// previous pipeline to be detached already.
void ConnectionCore::BuildPipeline() {
    // Raised before the handlers are connected, because NewHandlerData copies the current value.
    ++generation_;
    // Candidates held back stay: after a collision they belong to the offer answered next.
    remoteDescriptionSet_ = false;
    localOfferPending_ = false;
    audioStarted_ = false;
    iceHooked_ = false;
    // No ICE state has the value -1, so the first report passes the duplicate check in
    // ReportIceStateNow even when it is NEW, whose value is 0.
    lastIceState_ = -1;
    // Cancels a delayed "failed" still scheduled for the previous pipeline: its mark no longer
    // matches.
    ++iceReportMark_;
    pipeline_ = gst_pipeline_new(nullptr);
    webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
    if (!pipeline_ || !webrtc_) {
        factory_->log("webrtcbin is not available");
        if (webrtc_) gst_object_unref(webrtc_);
        // A null webrtc_ is how the other methods recognize that there is no engine; they then
        // return without doing anything to it.
        webrtc_ = nullptr;
        return;
    }
    // Puts the media and data sections on a single transport, which is what lets HookIceTransport
    // follow one ICE state for the whole connection.
    g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    // Only the exact value "1" restricts the connection to relayed candidates; another value, or
    // none, leaves the default policy.
    const char* relayOnly = getenv("QVNP2P_RELAY_ONLY");
    if (relayOnly && strcmp(relayOnly, "1") == 0)
        g_object_set(webrtc_, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY,
                     nullptr);
    // The bin takes over the element's floating reference. webrtc_ is a borrowed pointer from here
    // on, which is why DetachPipeline clears it without an unref.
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
                // Each property is looked up before it is set, as GObject warns about a property
                // the class does not have and the agent's class may differ between library
                // versions.
                if (g_object_class_find_property(agentClass, "keepalive-conncheck"))
                    g_object_set(agent, "keepalive-conncheck", TRUE, nullptr);
                if (g_object_class_find_property(agentClass, "upnp"))
                    g_object_set(agent, "upnp", FALSE, nullptr);
                // The signal belongs to libnice's agent, so another kind of agent is left alone.
                // The handler needs no connection state and gets null instead of handler data.
                if (NICE_IS_AGENT(agent))
                    g_signal_connect(agent, "new-selected-pair-full",
                                     G_CALLBACK(&EnlargeReceiveBuffer), nullptr);
                g_object_unref(agent);
            }
        }
        gst_object_unref(ice);
    }

    Connect(webrtc_, "on-ice-candidate", G_CALLBACK(&ConnectionCore::OnIceCandidate));
    Connect(webrtc_, "notify::ice-connection-state", G_CALLBACK(&ConnectionCore::OnIceStateNotify));
    Connect(webrtc_, "on-data-channel", G_CALLBACK(&ConnectionCore::OnRemoteDataChannel));
    Connect(webrtc_, "pad-added", G_CALLBACK(&ConnectionCore::OnPadAdded));

    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
    // The bus owns this handler data and frees it through the given function when the handler is
    // replaced or the bus goes.
    gst_bus_set_sync_handler(bus, &ConnectionCore::OnBusMessage, NewHandlerData(),
                             &FreeHandlerData);
    gst_object_unref(bus);
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
}

// Moves ownership of the pipeline and the channels' references to the caller, who must pass the
// result to DestroyDetached after releasing mutex_. With nothing built it returns an empty result.
ConnectionCore::Detached ConnectionCore::DetachPipeline() {
    Detached out;
    // Makes IsCurrent and Resolve refuse the handlers made so far, including those already running
    // that have yet to take mutex_.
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
        // The reference is dropped only if the factory's set still held the source, so an entry
        // already taken out is not released a second time. Lock order here is mutex_, then
        // sourcesMutex.
        if (factory_->recordSources.erase(recordSource_)) gst_object_unref(recordSource_);
        recordSource_ = nullptr;
    }
    return out;
}

void ConnectionCore::DestroyDetached(Detached old) {
    // Going to NULL stops the streaming threads before the channels and the pipeline are released.
    if (old.pipeline) gst_element_set_state(old.pipeline, GST_STATE_NULL);
    for (GstWebRTCDataChannel* channel : old.channels) g_object_unref(channel);
    if (!old.pipeline) return;
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(old.pipeline));
    // Removing the sync handler also frees its handler data.
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    // A message still queued holds its source, and so the pipeline that owns the bus.
    gst_bus_set_flushing(bus, TRUE);
    gst_object_unref(bus);
    gst_object_unref(old.pipeline);
}

// Uses up the caller's reference. Unlike DestroyDetached it needs a non-null pipeline, and it
// leaves a sync handler in place.
void ConnectionCore::DestroyPipeline(GstElement* pipeline) {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    gst_bus_set_flushing(bus, TRUE);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
}

// Meant to be asked under mutex_, where BuildPipeline and DetachPipeline change the generation.
// Resolve makes the same comparison without the lock, so a pipeline can be replaced between the
// two; code that goes on to use webrtc_ asks again here.
bool ConnectionCore::IsCurrent(gpointer data) const {
    return static_cast<HandlerData*>(data)->generation == generation_.load();
}

// Each connection gets handler data of its own, freed by GLib when the closure goes, at a
// disconnect or with the instance.
void ConnectionCore::Connect(gpointer instance, const char* signal, GCallback callback) {
    g_signal_connect_data(
        instance, signal, callback, NewHandlerData(),
        [](gpointer data, GClosure*) { FreeHandlerData(data); }, GConnectFlags(0));
}

void ConnectionCore::ApplyIceServer(const IceServer& server) {
    if (!webrtc_) return;
    const std::string& url = server.url;
    if (url.rfind("stun:", 0) == 0) {
        std::string uri = "stun://" + url.substr(5);
        g_object_set(webrtc_, "stun-server", uri.c_str(), nullptr);
    } else if (url.rfind("turn:", 0) == 0 || url.rfind("turns:", 0) == 0) {
        const bool secure = url.rfind("turns:", 0) == 0;
        // Cuts off the scheme with its colon, 5 characters for "turn:" and 6 for "turns:". User
        // and password are escaped below because a ':' or '@' in them would be read as a separator
        // of the URI.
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

// Parses before taking the lock, updates the stream bookkeeping, then hands the description to the
// engine. The rest follows on the promise: an offer leads to our answer, an answer just releases
// the held candidates and hooks the ICE state.
void ConnectionCore::SetRemoteDescription(GstWebRTCSDPType type, const std::string& sdpText) {
    GstSDPMessage* sdp = nullptr;
    if (gst_sdp_message_new_from_text(sdpText.c_str(), &sdp) != GST_SDP_OK || !sdp) {
        factory_->log("remote description does not parse; dropped");
        if (sdp) gst_sdp_message_free(sdp);
        return;
    }
    // The description takes ownership of the parsed message, so freeing desc is enough from here
    // on.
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
        // A stream leaves only if the previous description named it and this one does not. With A
        // and B added and named before, a description naming B alone removes A. An added stream
        // the previous description did not name is kept.
        if (described.streams.count(*it) || !remoteStreams_.count(*it)) {
            ++it;
            continue;
        }
        // Copied because erasing the entry destroys the string the iterator points to.
        const std::string removed = *it;
        it = addedStreams_.erase(it);
        factory_->log("remote stream %s removed", removed.c_str());
        Deliver(
            [removed](PeerConnectionCallbacks* cb) { cb->OnRemoteStreamRemoved(removed.c_str()); });
    }
    // Replaced only after the loop, which compares against the previous description's streams.
    // FollowRenamedSections then works from the new maps.
    remoteStreamByMid_ = std::move(described.streamByMid);
    remoteStreamByKind_ = std::move(described.streamByKind);
    remoteStreams_ = std::move(described.streams);
    FollowRenamedSections();
    // With our offer answered, the next description without "a=setup:actpass" counts as a new
    // offer in IsNewOffer.
    if (type == GST_WEBRTC_SDP_TYPE_ANSWER) localOfferPending_ = false;
    GstPromise* promise = gst_promise_new_with_change_func(type == GST_WEBRTC_SDP_TYPE_OFFER
                                                               ? &ConnectionCore::OnRemoteOfferSet
                                                               : &ConnectionCore::OnRemoteAnswerSet,
                                                           NewHandlerData(), &FreeHandlerData);
    g_signal_emit_by_name(webrtc_, "set-remote-description", desc, promise);
    gst_webrtc_session_description_free(desc);
}

// Hands over the held candidates in the order they arrived. A stale generation leaves them queued,
// for the description applied to the next pipeline.
void ConnectionCore::FlushCandidates(gpointer data) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!IsCurrent(data)) return;
    remoteDescriptionSet_ = true;
    if (!webrtc_) return;
    for (const auto& c : pendingCandidates_)
        g_signal_emit_by_name(webrtc_, "add-ice-candidate", c.mline, c.candidate.c_str());
    pendingCandidates_.clear();
}

// Sets our new offer or answer on the engine and sends it to the peer as JSON. A stale generation
// returns before either happens, so the peer does not see an offer that was given up. Sending does
// not wait for the engine to apply it; OnDescriptionSet logs a refusal.
void ConnectionCore::OnLocalDescription(GstWebRTCSessionDescription* desc, int32_t kind,
                                        gpointer data) {
    gchar* text = gst_sdp_message_as_text(desc->sdp);
    Json::Value json;
    json["type"] = kind == kOffer ? "offer" : "answer";
    json["sdp"] = text;
    g_free(text);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!webrtc_ || !IsCurrent(data)) return;
        // Set before the offer is delivered, so that IsNewOffer already recognizes the peer's
        // reply as an answer.
        if (kind == kOffer) localOfferPending_ = true;
        GstPromise* promise = gst_promise_new_with_change_func(&ConnectionCore::OnDescriptionSet,
                                                               NewHandlerData(), &FreeHandlerData);
        g_signal_emit_by_name(webrtc_, "set-local-description", desc, promise);
    }
    std::string signal = CompactJson(json);
    factory_->log("local %s, %zu bytes", SignalKindName(kind), signal.size());
    Deliver(
        [kind, signal](PeerConnectionCallbacks* cb) { cb->OnLocalSignal(kind, signal.c_str()); });
}

// Returns a copy the caller must free, or null when the promise was interrupted, expired or
// replied without the field. The reply belongs to the promise, so call this before releasing it.
GstWebRTCSessionDescription* ConnectionCore::TakeDescription(GstPromise* promise,
                                                             const char* field) {
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) return nullptr;
    const GstStructure* reply = gst_promise_get_reply(promise);
    GstWebRTCSessionDescription* desc = nullptr;
    if (reply && gst_structure_has_field(reply, field))
        gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
    return desc;
}

// The promise and the description are released even when the connection is gone or its pipeline
// was replaced; only the use of the offer depends on self. If the engine made no offer, nothing is
// sent.
void ConnectionCore::OnOfferCreated(GstPromise* promise, gpointer data) {
    auto self = Resolve(data);
    GstWebRTCSessionDescription* desc = TakeDescription(promise, "offer");
    gst_promise_unref(promise);
    if (!desc) return;
    if (self) self->OnLocalDescription(desc, kOffer, data);
    gst_webrtc_session_description_free(desc);
}

void ConnectionCore::OnAnswerCreated(GstPromise* promise, gpointer data) {
    auto self = Resolve(data);
    GstWebRTCSessionDescription* desc = TakeDescription(promise, "answer");
    gst_promise_unref(promise);
    if (!desc) return;
    if (self) self->OnLocalDescription(desc, kAnswer, data);
    gst_webrtc_session_description_free(desc);
}

// Looks for an "error" field in the reply: without one, or without a reply at all, the description
// counts as applied. The promise stays the caller's to release.
bool ConnectionCore::DescriptionApplied(GstPromise* promise, const char* what) {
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

void ConnectionCore::OnRemoteOfferSet(GstPromise* promise, gpointer data) {
    auto self = Resolve(data);
    // With no connection there is nobody to log a refusal, so the check is skipped; the return
    // below covers that case too.
    const bool applied = !self || self->DescriptionApplied(promise, "the remote offer");
    gst_promise_unref(promise);
    if (!self || !applied) return;
    // These two calls lock mutex_ themselves, so it is taken only afterwards. The pipeline may
    // have been replaced in between, hence the second IsCurrent check before the answer is
    // requested.
    self->FlushCandidates(data);
    self->HookIceTransport(data);
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (!self->webrtc_ || !self->IsCurrent(data)) return;
    GstPromise* answer = gst_promise_new_with_change_func(&ConnectionCore::OnAnswerCreated,
                                                          self->NewHandlerData(), &FreeHandlerData);
    g_signal_emit_by_name(self->webrtc_, "create-answer", nullptr, answer);
}

void ConnectionCore::OnRemoteAnswerSet(GstPromise* promise, gpointer data) {
    auto self = Resolve(data);
    if (self) self->DescriptionApplied(promise, "the remote answer");
    gst_promise_unref(promise);
    if (self) {
        self->FlushCandidates(data);
        self->HookIceTransport(data);
    }
}

void ConnectionCore::OnDescriptionSet(GstPromise* promise, gpointer data) {
    auto self = Resolve(data);
    if (self) self->DescriptionApplied(promise, "the local description");
    gst_promise_unref(promise);
    // Tried after each description, local or remote, since the transport may not exist after the
    // first; once one attempt succeeds the later ones return early.
    if (self) self->HookIceTransport(data);
}

// Finds the transport by going from the SCTP transport to its DTLS transport to ICE. Without a
// data channel section it starts from the sender of the first transceiver instead.
void ConnectionCore::HookIceTransport(gpointer data) {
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
        // Leaves iceHooked_ false, so a later description tries again and OnIceStateNotify keeps
        // reporting until then.
        if (!dtls) return;
        g_object_get(dtls, "transport", &ice, nullptr);
        gst_object_unref(dtls);
        if (!ice) return;
        iceHooked_ = true;
        Connect(ice, "notify::state", G_CALLBACK(&ConnectionCore::OnIceTransportState));
    }
    // The state is read after the handler is connected: a change before that would otherwise go
    // unreported. If the handler reports the same state as well, ReportIceStateNow drops the
    // duplicate.
    GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    g_object_get(ice, "state", &state, nullptr);
    ReportIceState(static_cast<int32_t>(state));
    gst_object_unref(ice);
}

void ConnectionCore::OnIceTransportState(GObject* ice, GParamSpec*, gpointer data) {
    auto self = Resolve(data);
    if (!self) return;
    GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    g_object_get(ice, "state", &state, nullptr);
    self->ReportIceState(static_cast<int32_t>(state));
}

// For example, CONNECTED followed by FAILED reports DISCONNECTED at once and schedules FAILED
// with, say, mark 7. If CHECKING arrives within the 30 seconds the mark becomes 8 and the
// scheduled report does nothing. A FAILED coming from CHECKING, a session that was never up, is
// reported immediately.
void ConnectionCore::ReportIceState(int32_t value) {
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

void ConnectionCore::ReportIceStateNow(int32_t value) {
    // Storing the new value and reading the old one is a single atomic step, so of two threads
    // reporting the same state only one delivers it.
    if (lastIceState_.exchange(value) == value) return;
    factory_->log("ICE state %d", value);
    Deliver([value](PeerConnectionCallbacks* cb) { cb->OnIceConnectionStateChange(value); });
}

void ConnectionCore::OnIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
    auto self = Resolve(data);
    // An empty candidate marks the end of gathering and is not sent. The others go out in the JSON
    // shape ApplyCheckedRemoteSignal reads.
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

void ConnectionCore::OnIceStateNotify(GstElement* webrtc, GParamSpec*, gpointer data) {
    auto self = Resolve(data);
    if (!self) return;
    if (self->iceHooked_) return;  // the transport's own state is followed
    GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "ice-connection-state", &state, nullptr);
    self->ReportIceState(static_cast<int32_t>(state));
}

// Runs on the thread that posted the message, before it would be queued. Errors are logged and
// every message is dropped, since nothing here reads the bus.
GstBusSyncReply ConnectionCore::OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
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

// Needs a live shared_ptr to the core. The weak reference keeps the engine's handlers from holding
// the connection alive in a cycle, as the connection owns the pipeline that owns them.
HandlerData* ConnectionCore::NewHandlerData() {
    return new HandlerData{shared_from_this(), generation_.load()};
}

void ConnectionCore::FreeHandlerData(gpointer data) {
    delete static_cast<HandlerData*>(data);
}

// Null means the connection is gone or the pipeline the data was made for has been replaced.
// Otherwise the returned pointer keeps the core alive until the handler is done with it.
std::shared_ptr<ConnectionCore> ConnectionCore::Resolve(gpointer data) {
    auto* d = static_cast<HandlerData*>(data);
    auto self = d->core.lock();
    if (!self || self->generation_.load() != d->generation) return nullptr;
    return self;
}

}  // namespace detail
}  // namespace p2p
}  // namespace quiven
