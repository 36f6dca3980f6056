/*
 * Drives the offer and answer exchange of one media session from a single network thread.
 * Connecting creates a peer connection and asks it for an offer; the offer comes back through the
 * callback object, goes to the sender as a join or an update, and the returned answer is applied
 * to the peer connection, after which ICE reports move the state. Requests from the owner enter
 * through Dispatch, results from the library and the sender through Forward. The state, connection
 * id and remote description have no lock because they are used on that thread; the video options
 * are atomics because their setters store directly.
 */
#include "media/tandrelconnection.h"

#include <utility>

#include "base/hostcall.h"
#include "base/json.h"
#include "base/log.h"
#include "media/tandrelsender.h"
#include "p2p/rtcbase.h"
#include "runtime/functioncallprocessor.h"

namespace QVN {
namespace Platform {

namespace {

// Session descriptions carry ICE credentials: the log shows their kind and size only.
std::string SdpForLog(const std::string& sdp) {
    return "<session description, " + std::to_string(sdp.size()) + " bytes>";
}

}  // namespace

// Handed to the library with each peer connection: copies what a callback brings and passes it
// to the connection's network thread.
class TandrelConnection::PeerConnectionCallbacks : public quiven::p2p::PeerConnectionCallbacks {
public:
    explicit PeerConnectionCallbacks(std::weak_ptr<TandrelConnection> connection)
        : connection_(std::move(connection)) {}

    void OnChannelStateChange(int32_t, int32_t) override {}
    void OnChannelData(int32_t, const uint8_t*, size_t) override {}

    // Copies the id and samples before handing them on, because the forwarded work may run after
    // the library's call has returned. A null sample pointer still produces a call to the hook,
    // with an empty buffer.
    void OnAudioData(const char* streamId, const void* samples, int32_t bitsPerSample,
                     int32_t sampleRate, size_t channels, size_t frames,
                     uint32_t rtpTimestamp) override {
        std::shared_ptr<TandrelConnection> connection = connection_.lock();
        if (!connection) return;
        std::string id = streamId ? streamId : "";
        // Size of the interleaved block in bytes: 16 bits, 2 channels and 480 frames give 2 * 2 *
        // 480 = 1920. A bit depth of zero or less gives 0, which leaves the buffer empty.
        const size_t bytes =
            static_cast<size_t>(bitsPerSample > 0 ? bitsPerSample / 8 : 0) * channels * frames;
        std::vector<uint8_t> pcm;
        if (samples && bytes > 0) {
            const auto* begin = static_cast<const uint8_t*>(samples);
            pcm.assign(begin, begin + bytes);
        }
        Forward(std::move(connection), [id = std::move(id), pcm = std::move(pcm), sampleRate,
                                        channels, frames, rtpTimestamp](TandrelConnection& self) {
            self.OnRemoteAudio(id, pcm, sampleRate, static_cast<int32_t>(channels),
                               static_cast<int32_t>(frames), rtpTimestamp);
        });
    }

    void OnIceConnectionStateChange(int32_t state) override {
        std::shared_ptr<TandrelConnection> connection = connection_.lock();
        if (!connection) return;
        Log(__FILE__, "ICE connection state changed to %d", state);
        Forward(std::move(connection),
                [state](TandrelConnection& self) { self.OnIceState(state); });
    }

    void OnRemoteStreamAdded(const char* streamId) override {
        std::shared_ptr<TandrelConnection> connection = connection_.lock();
        if (!connection) return;
        Forward(std::move(connection),
                [id = std::string(streamId ? streamId : "")](TandrelConnection& self) {
                    self.OnRemoteStreamAdded(id);
                });
    }

    void OnRemoteStreamRemoved(const char* streamId) override {
        std::shared_ptr<TandrelConnection> connection = connection_.lock();
        if (!connection) return;
        Forward(std::move(connection),
                [id = std::string(streamId ? streamId : "")](TandrelConnection& self) {
                    self.OnRemoteStreamRemoved(id);
                });
    }

    void OnRemoteStreamValue(const char* streamId, int64_t value) override {
        std::shared_ptr<TandrelConnection> connection = connection_.lock();
        if (!connection) return;
        Forward(std::move(connection),
                [id = std::string(streamId ? streamId : ""), value](TandrelConnection& self) {
                    self.OnRemoteStreamValue(id, value);
                });
    }

    // This side makes offers and the service answers them, so signals of another type stop here.
    void OnLocalSignal(int32_t webrtcType, const char* text) override {
        if (webrtcType != quiven::p2p::kOffer) return;
        std::shared_ptr<TandrelConnection> connection = connection_.lock();
        if (!connection) return;
        Forward(std::move(connection), [offer = std::string(text ? text : "")](
                                           TandrelConnection& self) { self.OnLocalOffer(offer); });
    }

    void AddRef() override { references_.fetch_add(1); }
    void Release() override {
        // fetch_sub returns the count before the subtraction, so the holder that sees 1 was the
        // last one. The object deletes itself and must be created with new.
        if (references_.fetch_sub(1) == 1) delete this;
    }

private:
    // Weak, because the library may hold this object longer than the connection lives: a callback
    // that comes too late finds nothing to lock and is dropped.
    std::weak_ptr<TandrelConnection> connection_;
    std::atomic<int32_t> references_{0};
};

// The network thread is read from the member owner_, since the parameter is empty after the move.
// This relies on owner_ being declared before networkThread_ in the class, as members are
// initialized in declaration order.
TandrelConnection::TandrelConnection(std::shared_ptr<RtcBase> owner,
                                     std::shared_ptr<TandrelSender> sender, std::string targetId)
    : owner_(std::move(owner)),
      sender_(std::move(sender)),
      targetId_(std::move(targetId)),
      networkThread_(owner_->GetNetworkThread()) {}

// Weak references have already expired here, so neither Dispatch nor Forward can be used. The
// plain `this` in the posted work stays valid because the destructor waits for that work before
// the members are destroyed.
TandrelConnection::~TandrelConnection() {
    if (OnNetworkThread()) {
        FreePeerConnection();
    } else {
        RunAndWait([this] { FreePeerConnection(); });
    }
}

bool TandrelConnection::OnNetworkThread() const {
    return CurrentProcessor() == networkThread_;
}

void TandrelConnection::Dispatch(std::function<void(TandrelConnection&)> work) {
    // Inside a call into the host the network thread may be in the middle of this
    // connection's own work: the host's request runs after it.
    if (OnNetworkThread() && !HostCall::Active()) {
        // The work may let the owner release this connection: it lives until the work is done.
        std::shared_ptr<TandrelConnection> self = shared_from_this();
        work(*this);
        return;
    }
    // A waiting request does not keep the connection alive: if the last owner lets go first, the
    // work is skipped. Once it starts, the locked pointer holds the connection until it ends.
    std::weak_ptr<TandrelConnection> weak = shared_from_this();
    networkThread_->Post(
        [weak, work = std::move(work)] {
            if (std::shared_ptr<TandrelConnection> self = weak.lock()) work(*self);
        },
        0);
}

// On the network thread the work runs at once, even inside a call into the host, where Dispatch
// would post. A library callback raised there is therefore handled before the library call that
// caused it returns.
void TandrelConnection::Forward(std::shared_ptr<TandrelConnection> connection,
                                std::function<void(TandrelConnection&)> work) {
    if (connection->OnNetworkThread()) {
        work(*connection);
        return;
    }
    // Read before the capture below moves the connection away; afterwards the pointer would be
    // null.
    FunctionCallProcessor* thread = connection->networkThread_;
    thread->Post(
        [connection = std::move(connection), work = std::move(work)] { work(*connection); }, 0);
}

void TandrelConnection::RunAndWait(const std::function<void()>& work) {
    RunOnAndWait(networkThread_, work);
}

// Does nothing when there is no peer connection, so reconnecting, a finished hangup and the
// destructor can each call it without checking. The owner does the freeing, and the pointer is
// cleared so that later work sees that none is left.
void TandrelConnection::FreePeerConnection() {
    if (peerConnection_ == nullptr) return;
    owner_->FreeConnection(peerConnection_);
    peerConnection_ = nullptr;
}

// The new state is stored before the hook runs, so a subclass reading CurrentState sees it. A
// repeated state triggers no hook. The hook runs inside this call, so callers must expect that
// members may have changed when it returns.
void TandrelConnection::ChangeState(int32_t state) {
    if (state == state_) return;
    Log(__FILE__, "Changing state from %d to %d", state_, state);
    state_ = state;
    OnStateChanged(state);
}

void TandrelConnection::Connect() {
    Dispatch([](TandrelConnection& self) { self.DoConnect(); });
}

void TandrelConnection::DoConnect() {
    // The answered state is let through: connecting from there replaces the current peer
    // connection, as it does after an end or a failure.
    if (state_ == kNegotiating || state_ == kConnected) return;
    quiven::p2p::PeerConnectionOptions options;
    options.reserved0 = false;
    options.audioBitrate = 32000;
    options.flag0 = false;
    options.flag1 = false;
    options.casting = casting_.load();
    const int64_t width = videoWidth_.load();
    const int64_t height = videoHeight_.load();
    // Width and height count as a pair: 1280 by 720 is used as it is, while 1280 by 0 becomes 512
    // by 512 and not 1280 by 512.
    options.videoWidth = width != 0 && height != 0 ? width : 512;
    options.videoHeight = width != 0 && height != 0 ? height : 512;
    const int64_t frameRate = videoFrameRate_.load();
    options.videoFrameRate = frameRate != 0 ? frameRate : 30;
    options.videoBitrate = videoBitrate_.load();
    options.reserved1 = -1;
    options.nativeReceiver = nativeReceiver_.load();

    quiven::p2p::PeerConnection* created = nullptr;
    if (quiven::p2p::PeerConnectionFactory* factory = owner_->GetFactory()) {
        auto* callbacks = new PeerConnectionCallbacks(shared_from_this());
        // Held across the call, so that callbacks the library does not keep are freed here.
        callbacks->AddRef();
        created = factory->CreateConnection(options, callbacks);
        callbacks->Release();
    }
    if (created == nullptr) {
        // Without a peer connection nothing can be negotiated: the session fails as a refused
        // join would.
        Log(__FILE__, "The peer-to-peer library made no connection");
        ChangeState(kFailed);
        return;
    }
    // The previous peer connection is given up now that its replacement exists; when creation
    // fails, the return above leaves it in place.
    FreePeerConnection();
    peerConnection_ = created;
    ChangeState(kNegotiating);
    OnPeerConnectionCreated(peerConnection_);
    // The offer comes last, so a subclass can set up the peer connection in its hook before
    // negotiation starts. The pointer is tested again because both hooks have run since it was
    // set.
    if (peerConnection_ != nullptr) peerConnection_->CreateOffer();
}

// Keeps the peer connection and its media and repeats the offer step alone. Requests made while a
// negotiation is running are dropped, not queued.
void TandrelConnection::Renegotiate() {
    Dispatch([](TandrelConnection& self) {
        if (self.state_ != kAnswered && self.state_ != kConnected) return;
        if (self.peerConnection_ == nullptr) return;
        self.ChangeState(kNegotiating);
        self.peerConnection_->CreateOffer();
    });
}

void TandrelConnection::RefreshSession() {
    Dispatch([](TandrelConnection& self) {
        if (self.state_ != kAnswered && self.state_ != kConnected) return;
        std::weak_ptr<TandrelConnection> weak = self.shared_from_this();
        self.sender_->GetSession(self.connectionId_, [weak](Result<TandrelSession> result) {
            std::shared_ptr<TandrelConnection> connection = weak.lock();
            if (!connection) return;
            // std::function needs a callable that can be copied, so the result sits behind a
            // shared pointer and the work moves it out once. The join and hangup callbacks do the
            // same.
            auto shared = std::make_shared<Result<TandrelSession>>(std::move(result));
            Forward(std::move(connection),
                    [shared](TandrelConnection& c) { c.OnSessionFetched(std::move(*shared)); });
        });
    });
}

// Applies to the peer connection that exists when the work runs and is not remembered: before
// Connect it has no effect, and a later peer connection does not inherit it. The same holds for
// mute, volume and the microphone processor, so a subclass that needs them sets them in
// OnPeerConnectionCreated.
void TandrelConnection::SetPlaybackMode(int32_t mode) {
    Dispatch([mode](TandrelConnection& self) {
        if (self.peerConnection_) self.peerConnection_->SetPlaybackMode(mode);
    });
}

void TandrelConnection::SetMicrophoneMuted(bool muted) {
    Dispatch([muted](TandrelConnection& self) {
        if (self.peerConnection_) self.peerConnection_->SetMuted(muted);
    });
}

void TandrelConnection::SetVolume(double volume) {
    Dispatch([volume](TandrelConnection& self) {
        if (self.peerConnection_) self.peerConnection_->SetVolume(volume);
    });
}

// The plain pointer may wait in a posted call, so the processor must exist at least until that
// work has run.
void TandrelConnection::SetMicrophoneProcessor(quiven::p2p::MicrophoneProcessor* processor) {
    Dispatch([processor](TandrelConnection& self) {
        if (self.peerConnection_) self.peerConnection_->SetMicrophoneProcessor(processor);
    });
}

// The lambda can write to a local variable by reference because RunAndWait does not return before
// it has run.
int32_t TandrelConnection::GetState() {
    int32_t state = kNew;
    RunAndWait([this, &state] { state = state_; });
    return state;
}

bool TandrelConnection::IsActive() {
    bool active = false;
    RunAndWait([this, &active] {
        active = state_ == kNegotiating || state_ == kAnswered || state_ == kConnected;
    });
    return active;
}

// Waits until the hangup has been handed to the sender, not until the service has replied. The
// peer connection is released and the state becomes ended later, in OnHangupDone.
void TandrelConnection::Close() {
    RunAndWait([this] { DoHangup(); });
}

void TandrelConnection::OnLocalOffer(const std::string& text) {
    // An offer that arrives after the state has moved on is dropped. For this reason DoConnect and
    // Renegotiate enter kNegotiating before they call CreateOffer.
    if (state_ != kNegotiating) return;
    Json::Value json;
    ParseJson(text, json);
    std::string sdp;
    if (json.isObject() && json["sdp"].isString()) sdp = json["sdp"].asString();
    Log(__FILE__, "Offer:\n%s", SdpForLog(sdp).c_str());
    std::weak_ptr<TandrelConnection> weak = shared_from_this();
    // One callback serves both calls below, since joining and updating return the same kind of
    // record.
    auto callback = [weak](Result<TandrelJoinResponse> result) {
        std::shared_ptr<TandrelConnection> connection = weak.lock();
        if (!connection) return;
        auto shared = std::make_shared<Result<TandrelJoinResponse>>(std::move(result));
        Forward(std::move(connection),
                [shared](TandrelConnection& c) { c.OnJoinResult(std::move(*shared)); });
    };
    // Once an answer has supplied an id, later offers update that session instead of joining the
    // target again.
    if (hasConnectionId_)
        sender_->UpdateSession(connectionId_, sdp, callback);
    else
        sender_->Join(targetId_, sdp, callback);
}

void TandrelConnection::OnJoinResult(Result<TandrelJoinResponse> result) {
    if (result.error) {
        // Code 20010 leads to kUnrecoverable; any other error, such as -1 for a reply that could
        // not be parsed, leads to kFailed.
        ChangeState(result.error->code == kUnrecoverableErrorCode ? kUnrecoverable : kFailed);
        return;
    }
    if (peerConnection_ == nullptr) {
        // The hangup released the peer connection while this answer was on its way.
        Log(__FILE__, "An answer arrived after the peer connection was released; ignored");
        return;
    }
    const TandrelJoinResponse& answer = *result.value;
    // The id and description are stored before the state changes, so that the hook already finds
    // HasConnectionId true. The description is also what OnSessionFetched compares against.
    connectionId_ = answer.rtc_connection_id_;
    hasConnectionId_ = true;
    remoteSdp_ = answer.answer_sdp_;
    hasRemoteSdp_ = true;
    ChangeState(kAnswered);
    Log(__FILE__, "Connection id: %s", connectionId_.c_str());
    Log(__FILE__, "Answer:\n%s", SdpForLog(remoteSdp_).c_str());
    // Tested again because the state hook has run since the check above.
    if (peerConnection_ == nullptr) return;
    Json::Value signal(Json::objectValue);
    signal["type"] = "answer";
    signal["sdp"] = answer.answer_sdp_;
    const std::string text = WriteJsonCompact(signal) + "\n";
    peerConnection_->ApplyRemoteSignal(quiven::p2p::kAnswer, text.c_str());
}

// Reports through the hook in two cases: false for a failed request, true for a new description
// that was taken over. An unchanged description, or a state that no longer fits, ends without a
// report.
void TandrelConnection::OnSessionFetched(Result<TandrelSession> result) {
    if (result.error) {
        Log(__FILE__, "Request to fetch the session description failed: %s",
            result.error->message.c_str());
        OnSessionRefreshed(false);
        return;
    }
    // The state may have changed while the request was under way. During a renegotiation, for
    // example, the coming answer brings its own description.
    if (state_ != kAnswered && state_ != kConnected) return;
    const std::string& serverSdp = result.value->server_sdp_;
    if (hasRemoteSdp_ && serverSdp == remoteSdp_) return;
    Log(__FILE__, "Updated remote SDP:\n%s", SdpForLog(serverSdp).c_str());
    if (peerConnection_) peerConnection_->UpdateRemoteDescription(serverSdp.c_str());
    remoteSdp_ = serverSdp;
    hasRemoteSdp_ = true;
    OnSessionRefreshed(true);
}

// A session that loses its link and regains it reports 2, 5, 2 and goes from connected to answered
// and back to connected. A 3 following a 2 changes nothing, because ChangeState ignores an equal
// state.
void TandrelConnection::OnIceState(int32_t iceState) {
    switch (iceState) {
        case 0:
        case 1:
        case 5:
            ChangeState(kAnswered);
            break;
        case 2:
        case 3:
            ChangeState(kConnected);
            break;
        case 4:
        case 6:
            // The peer connection is kept here; the next connect, a finished hangup or the
            // destructor frees it.
            ChangeState(kEnded);
            break;
        default:
            break;
    }
}

void TandrelConnection::DoHangup() {
    if (!hasConnectionId_) return;
    std::weak_ptr<TandrelConnection> weak = shared_from_this();
    sender_->Hangup(connectionId_, [weak](Result<TandrelHangupResponse> result) {
        std::shared_ptr<TandrelConnection> connection = weak.lock();
        if (!connection) return;
        auto shared = std::make_shared<Result<TandrelHangupResponse>>(std::move(result));
        Forward(std::move(connection),
                [shared](TandrelConnection& c) { c.OnHangupDone(std::move(*shared)); });
    });
}

void TandrelConnection::OnHangupDone(Result<TandrelHangupResponse> result) {
    // The error is tested first because the value is read on success alone. A failed hangup is
    // logged and the local side is still torn down, with the peer connection gone before the hook
    // hears of the end.
    if (result.error || !result.value->success_)
        Log(__FILE__, "Failed to perform the hangup operation");
    FreePeerConnection();
    ChangeState(kEnded);
}

}  // namespace Platform
}  // namespace QVN
