/*
 * Runs one connection to a peer from signalling to data channels. SetState moves it from
 * Initialized, through WaitAccept if the host must agree, to TurnAllocate, Connecting and
 * Connected, and starts the work each state needs. OnWebRtcSignal queues the peer's signals and
 * Flush applies them once the peer connection is set up; local signals come in through
 * ConnectionCallbacks and stay in pendingSends_ until acknowledged. mutex_ guards the shared
 * fields and is released while signals are applied or an offer is created, so state can change in
 * between.
 */
#include "networking/baseconnection.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "messages/message.h"
#include "models/networking.h"
#include "networking/p2pnetworktransport.h"
#include "networking/turnallocationrequest.h"
#include "runtime/context.h"

namespace QVN {
namespace Platform {

namespace {

// Session descriptions and candidates are not logged: their kind and size stand in for them.
std::string SizeText(size_t size) {
    return "<" + std::to_string(size) + " bytes>";
}

// The connection mutexes the calling thread holds, and the lines logged meanwhile.
struct HeldMutexes {
    // Counts across all connections, so it can exceed 1 when a thread holds the mutexes of two of
    // them.
    int depth = 0;
    std::vector<std::pair<const char*, std::string>> lines;
};
// Being per thread, the depth and the lines need no lock of their own.
thread_local HeldMutexes t_held;

}  // namespace

void ConnectionMutex::lock() {
    mutex_.lock();
    ++t_held.depth;
}

void ConnectionMutex::unlock() {
    mutex_.unlock();
    // Lines wait until the thread holds no connection mutex, so that logging does not run under
    // one. With two held, the first unlock takes depth from 2 to 1 and keeps the lines; the second
    // reaches 0 and writes them.
    if (--t_held.depth > 0 || t_held.lines.empty()) return;
    std::vector<std::pair<const char*, std::string>> lines;
    // Emptied before writing, so that a log call that takes a connection mutex itself starts with
    // a fresh list.
    lines.swap(t_held.lines);
    for (const auto& line : lines) Platform::Log(line.first, "%s", line.second.c_str());
}

void ConnectionMutex::Log(const char* sourceFile, const char* format, ...) {
    if (!IsLogging()) return;
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args while measuring, so the second needs its own copy. A text
    // of 3 characters gives a string of size 3 and a limit of 4, the last being the terminator.
    va_copy(again, args);
    const int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) vsnprintf(&text[0], text.size() + 1, format, again);
    va_end(again);
    // The text is already formatted at this point, so a held line does not depend on arguments
    // that may be gone by the time it is written.
    if (t_held.depth > 0)
        t_held.lines.emplace_back(sourceFile, std::move(text));
    else
        Platform::Log(sourceFile, "%s", text.c_str());
}

const char* ConnectionStateName(uint8_t state) {
    switch (state) {
        case kStateInitialized:
            return "INITIALIZED";
        case kStateWaitAccept:
            return "WAIT_ACCEPT";
        case kStateTurnAllocate:
            return "TURN_ALLOCATE";
        case kStateConnecting:
            return "CONNECTING";
        case kStateConnected:
            return "CONNECTED";
        default:
            return "UNKNOWN";
    }
}

// LogStateChangeEvent sends these strings to the platform, so changing one changes the reported
// event. A state without a case reads "Unknown".
const char* PeerStateToString(qvnPeerConnectionState state) {
    switch (state) {
        case qvnPeerConnectionState_Connected:
            return "qvnPeerState_Connected";
        case qvnPeerConnectionState_Timeout:
            return "qvnPeerState_Timeout";
        case qvnPeerConnectionState_Closed:
            return "qvnPeerState_Closed";
        default:
            return "Unknown";
    }
}

// lastStateChangeMs_ starts at the time of construction, so IsTimedOut also covers a connection
// that never leaves its first state.
BaseConnection::BaseConnection(uint64_t peerId, uint8_t connectionType, ConnectionId localId,
                               P2PNetworkTransport* transport)
    : transport_(transport),
      lastStateChangeMs_(transport->NowMs()),
      peerId_(peerId),
      connectionType_(connectionType),
      localId_(localId) {}

BaseConnection::~BaseConnection() {
    // The peer connection goes back to the source that made it, which is why connectionSource_ is
    // kept beside it.
    if (peerConnection_ && connectionSource_) connectionSource_->Free(peerConnection_);
    peerConnection_ = nullptr;
}

void BaseConnection::LogPeer(const char* sourceFile, const char* format, ...) {
    if (!IsLogging()) return;
    // The message part is cut at 1023 characters; the peer prefix is added afterwards and does not
    // count towards that.
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ConnectionMutex::Log(sourceFile, "Peer %llu:%s: %s", static_cast<unsigned long long>(peerId_),
                         ConnectionTypeText(connectionType_), text);
}

uint64_t BaseConnection::NowMs() const {
    return transport_->NowMs();
}

void BaseConnection::Connect() {
    OnConnect();
    EnsureConnecting();
}

// Calling this from WaitAccept counts as the host's agreement. TurnAllocate and Connecting are
// left alone because the work is already under way, and a connected peer only gets its queued
// signals applied.
void BaseConnection::EnsureConnecting() {
    Lock lock(mutex_);
    const uint8_t state = state_.load();
    if (state == kStateInitialized || state == kStateWaitAccept)
        SetState(kStateTurnAllocate, lock);
    else if (state == kStateConnected)
        Flush(lock);
}

void BaseConnection::Accept() {
    OnAccept();
    Lock lock(mutex_);
    // Only a waiting connection moves on; accepting one that is still Initialized runs the hook
    // but starts nothing.
    if (state_.load() == kStateWaitAccept) SetState(kStateTurnAllocate, lock);
}

// The caller must hold the lock and gets it back held, but it may be released in between, so
// values read before the call can be out of date afterwards.
void BaseConnection::SetState(uint8_t state, Lock& lock) {
    const uint8_t old = state_.load();
    // Makes repeated reports harmless: ICE states 0 and 1 both ask for Connecting, and the second
    // changes nothing and does not restart the timeout.
    if (old == state) return;
    LogPeer(__FILE__, "Internal state change from %s to %s", ConnectionStateName(old),
            ConnectionStateName(state));
    // Stored before the hooks run, so that a call made from inside one already sees the new state.
    state_.store(state);
    lastStateChangeMs_.store(NowMs());
    switch (state) {
        case kStateWaitAccept:
            // Released so that the hook can call methods that take mutex_, such as Accept.
            lock.unlock();
            OnConnectRequest();
            lock.lock();
            break;
        case kStateTurnAllocate: {
            lock.unlock();
            Context* context = transport_->GetContext();
            if (context != nullptr) {
                // The request gets a weak pointer, so waiting for TURN servers does not by itself
                // keep the connection alive.
                context->ProcessRequest(std::make_unique<TurnAllocationRequest>(weak_from_this()),
                                        0);
            }
            lock.lock();
            break;
        }
        case kStateConnecting:
            // Coming back to Connecting after a lost link keeps the existing peer connection and
            // lets it recover.
            if (!peerConnection_) CreatePeerConnection(lock);
            break;
        case kStateConnected:
            wasConnected_.store(true);
            Flush(lock);
            break;
        default:
            ConnectionMutex::Log(__FILE__, "Invalid state transition from %d to %d", old, state);
            break;
    }
    // Runs with the lock held and gets the state asked for here, even if a nested call has moved
    // state_ further meanwhile.
    OnInternalStateChange(state);
}

void BaseConnection::CreatePeerConnection(Lock& lock) {
    std::shared_ptr<PeerConnectionSource> source = transport_->GetConnectionSource();
    if (!source) {
        LogPeer(__FILE__, "%s", "No peer-to-peer library: the connection cannot be made");
        return;
    }
    auto* callbacks = new ConnectionCallbacks(weak_from_this());
    // This reference keeps the callbacks alive during Create; Release gives it up even when no
    // connection was made.
    callbacks->AddRef();
    quiven::p2p::PeerConnection* connection =
        source->Create(transport_->GetConnectionOptions(), callbacks);
    callbacks->Release();
    if (connection == nullptr) {
        LogPeer(__FILE__, "%s", "The peer-to-peer library made no connection");
        return;
    }
    // Must come before connectionSource_ is replaced, since the old connection belongs to the old
    // source.
    if (peerConnection_ && connectionSource_) connectionSource_->Free(peerConnection_);
    peerConnection_ = connection;
    connectionSource_ = source;

    connection->AddIceServer(transport_->GetStunUrl().c_str(), nullptr, nullptr);
    // A failed TURN allocation leaves iceServers_ as it was; if it is empty, the STUN server above
    // is the only one added.
    for (const IceServer& server : iceServers_) {
        connection->AddIceServer(server.url.c_str(), server.username.c_str(),
                                 server.password.c_str());
    }
    // A queued signal means the peer has already begun, so this side prepares to answer instead of
    // offering.
    const bool answering = !queuedRemoteSignals_.empty();
    lock.unlock();
    OnPeerConnectionCreated(answering);
    lock.lock();
    // Set only after the hook has run: until then Flush returns early and leaves signals queued,
    // so none is applied to a half-prepared connection.
    peerConnectionCreated_ = true;
    // Read again rather than taken from answering, because a signal may have come in while the
    // lock was released.
    if (queuedRemoteSignals_.empty()) {
        // Marked before the offer is made, so that OnWebRtcSignal can recognise a colliding offer
        // from the peer straight away.
        localOfferPending_ = true;
        lock.unlock();
        connection->CreateOffer();
        lock.lock();
    }
    Flush(lock);
}

// Needs the lock held, and releases it while applying. Swapping the queue out means each signal is
// taken by a single call; signals that arrive meanwhile wait for a later Flush.
void BaseConnection::Flush(Lock& lock) {
    if (!peerConnectionCreated_) {
        LogPeer(__FILE__, "%s", "Flush(): connection not fully initialized");
        return;
    }
    std::deque<WebRtcSignalMessage> signals;
    signals.swap(queuedRemoteSignals_);
    quiven::p2p::PeerConnection* connection = peerConnection_;
    lock.unlock();
    for (const WebRtcSignalMessage& signal : signals) {
        if (signal.webrtcType == quiven::p2p::kOffer || signal.webrtcType == quiven::p2p::kAnswer) {
            uint8_t applied;
            {
                std::lock_guard<ConnectionMutex> guard(mutex_);
                applied = remoteDescriptionApplied_;
                // 0 means no description has been applied. The field is claimed under the mutex
                // before applying, so two overlapping flushes cannot both apply one. Later offers
                // and answers are skipped, while other signal types are not limited.
                if (applied == 0)
                    remoteDescriptionApplied_ = static_cast<uint8_t>(signal.webrtcType);
            }
            if (applied != 0) {
                LogPeer(__FILE__,
                        "Ignoring a WebRTC signal message of type %d.  Remote description (%d) "
                        "already applied.",
                        signal.webrtcType, applied);
                continue;
            }
        }
        // The peer's text reaches the library here: whatever the library makes of it, the
        // rest of the batch is applied.
        try {
            connection->ApplyRemoteSignal(signal.webrtcType, signal.payload.c_str());
        } catch (const std::exception& e) {
            LogPeer(__FILE__, "Applying a WebRTC signal message of type %d failed: %s",
                    signal.webrtcType, e.what());
        } catch (...) {
            LogPeer(__FILE__, "Applying a WebRTC signal message of type %d failed",
                    signal.webrtcType);
        }
    }
    lock.lock();
}

void BaseConnection::OnIceConnectionStateChange(int32_t iceState) {
    if (iceState < 0 || iceState > 6) return;
    switch (iceState) {
        case 0:
        case 1: {
            Lock lock(mutex_);
            SetState(kStateConnecting, lock);
            break;
        }
        case 2:
        case 3: {
            Lock lock(mutex_);
            SetState(kStateConnected, lock);
            break;
        }
        case 4:
        case 6:
            LogPeer(__FILE__, "Destroying the underlying connection; ICE state: %s",
                    iceState == 4 ? "failed" : "closed");
            RemoveSelf();
            break;
        case 5: {
            Lock lock(mutex_);
            // Set by OnSignalMessage when the peer showed a newer epoch while this connection
            // still worked: the old link is kept until it breaks, then removed.
            if (destroyOnDisconnect_) {
                lock.unlock();
                LogPeer(__FILE__, "%s",
                        "Destroying the underlying connection because it's no longer connected "
                        "and destroy on disconnect is set");
                RemoveSelf();
            } else {
                // Entering Connecting again restarts the timeout clock, which gives the peers
                // kTimeoutMs to restore the link.
                SetState(kStateConnecting, lock);
            }
            break;
        }
    }
}

// A failed allocation is not fatal: the connection still goes on to Connecting, with the servers
// it already has. A reply that comes in a later state can update the list but does not change the
// state.
void BaseConnection::OnTurnAllocated(std::vector<IceServer> servers, std::optional<Error> error) {
    Lock lock(mutex_);
    if (error)
        LogPeer(__FILE__, "%s", "Failed to allocate a TURN server");
    else
        iceServers_ = std::move(servers);
    // Only the allocation this connection asked for moves it on.
    if (state_.load() == kStateTurnAllocate) SetState(kStateConnecting, lock);
}

void BaseConnection::RemoveSelf() {
    // The transport is handed an owning pointer, so this object must itself be held by a
    // shared_ptr.
    transport_->RemoveConnection(shared_from_this(), false);
}

void BaseConnection::OnSignalMessage(std::unique_ptr<SignalMessage> message) {
    if (!message) return;
    // Any non-zero action ends the handling here: the message is neither applied nor acknowledged,
    // even when it causes the removal of this connection.
    const int action = CheckConnectionId(*message);
    if (action != 0) {
        LogPeer(__FILE__, "Mismatch action: %d", action);
        if (action == 2) {
            Log(__FILE__, "Destroying the old connection");
            RemoveSelf();
        } else if (action == 3) {
            std::lock_guard<ConnectionMutex> lock(mutex_);
            destroyOnDisconnect_ = true;
        } else if (action == 1 && message->messageType == kSignalMessageClose) {
            LogPeer(__FILE__, "%s",
                    "Ignoring a close signal message due to connection version mismatch");
        }
        return;
    }
    switch (message->messageType) {
        case kSignalMessageWebRtc:
            OnWebRtcSignal(static_cast<const WebRtcSignalMessage&>(*message));
            break;
        case kSignalMessageAck: {
            // Declared outside the locked block so that, if this is the last reference, the timer
            // is destroyed after mutex_ is released. An ack with an unknown id changes nothing.
            std::shared_ptr<SignalMessageSendTimer> timer;
            {
                std::lock_guard<ConnectionMutex> lock(mutex_);
                auto it = pendingSends_.find(static_cast<const AckSignalMessage&>(*message).ack);
                if (it != pendingSends_.end()) {
                    timer = std::move(it->second);
                    pendingSends_.erase(it);
                }
            }
            break;
        }
        case kSignalMessageClose: {
            const ConnectionId id = message->connectionId.value_or(ConnectionId{});
            LogPeer(
                __FILE__, "Received a close signal message for connection %llu:%llu, destroying it",
                static_cast<unsigned long long>(id.epoch), static_cast<unsigned long long>(id.seq));
            RemoveSelf();
            break;
        }
        default:
            LogPeer(__FILE__, "Unsupported signal message type: %d", message->messageType);
            break;
    }
}

// Returns 0 to handle the message, 1 to ignore it, 2 to destroy this connection and 3 to destroy
// it at the next disconnect. With a known remote id of 5:2 (epoch:seq), a message from 5:3 gives
// 2, 5:1 or 4:9 gives 1, and 6:1 gives 3 while connected, otherwise 2. A message without an id
// passes.
int BaseConnection::CheckConnectionId(const SignalMessage& message) {
    if (!message.connectionId) return 0;
    const ConnectionId& id = *message.connectionId;
    std::lock_guard<ConnectionMutex> lock(mutex_);
    if (remoteId_ && *remoteId_ != id) {
        LogPeer(__FILE__, "Received signal message is for connection %llu:%llu, we have %llu:%llu",
                static_cast<unsigned long long>(id.epoch), static_cast<unsigned long long>(id.seq),
                static_cast<unsigned long long>(remoteId_->epoch),
                static_cast<unsigned long long>(remoteId_->seq));
        if (id.epoch == remoteId_->epoch && id.seq > remoteId_->seq) return 2;
        if (id.epoch > remoteId_->epoch) return state_.load() == kStateConnected ? 3 : 2;
        return 1;
    }
    // The peer expects a later connection than this one, for example 5:4 when the local id is 5:2.
    // Sequence numbers are compared only within the same epoch.
    if (!remoteId_ && message.expectedId && message.expectedId->epoch == localId_.epoch &&
        message.expectedId->seq > localId_.seq) {
        LogPeer(__FILE__,
                "Local connection seqno is %llu, but remote peer expects it to be at least %llu",
                static_cast<unsigned long long>(localId_.seq),
                static_cast<unsigned long long>(message.expectedId->seq));
        return 2;
    }
    // With no remote id known yet, nothing ties the close to this connection, so it is ignored.
    if (message.messageType == kSignalMessageClose && !remoteId_) return 1;
    return 0;
}

void BaseConnection::OnWebRtcSignal(const WebRtcSignalMessage& message) {
    Lock lock(mutex_);
    // A repeated signal is acknowledged again, since the first ack may have been lost, but it is
    // not queued twice.
    if (!receivedIds_.insert(message.id).second) {
        lock.unlock();
        SendAck(message.id);
        return;
    }
    LogPeer(__FILE__, "Received SDP (%s): %s", WebRtcTypeName(message.webrtcType),
            SizeText(message.payload.size()).c_str());
    if (message.connectionId && !remoteId_) {
        const ConnectionId& id = *message.connectionId;
        std::optional<ConnectionId> last =
            transport_->GetRemoteConnectionId(peerId_, connectionType_);
        // The transport keeps the last id per peer and connection type, which exposes signals left
        // over from an earlier connection. After 5:3, a first signal from 5:3 or 5:2 is refused
        // and 5:4 is taken; a different epoch is not compared. The refusal is still acknowledged
        // so that the sender can stop waiting.
        if (last && last->epoch == id.epoch && last->seq >= id.seq) {
            LogPeer(__FILE__,
                    "Ignoring the first signal message because its connection sequence number is "
                    "old (%llu vs %llu)",
                    static_cast<unsigned long long>(id.seq),
                    static_cast<unsigned long long>(last->seq));
            lock.unlock();
            SendAck(message.id);
            return;
        }
        LogPeer(__FILE__, "Setting the remote connection id to %llu:%llu. Local id is %llu:%llu",
                static_cast<unsigned long long>(id.epoch), static_cast<unsigned long long>(id.seq),
                static_cast<unsigned long long>(localId_.epoch),
                static_cast<unsigned long long>(localId_.seq));
        remoteId_ = id;
        transport_->SetRemoteConnectionId(peerId_, connectionType_, id);
    }

    bool drop = false;
    if (message.webrtcType == quiven::p2p::kOffer && state_.load() == kStateConnecting &&
        localOfferPending_ && message.peer) {
        // Both sides make the same comparison with the ids swapped, so one offer survives. Between
        // users 10 and 20, user 10 keeps its own offer and drops the peer's, while user 20 gives
        // way.
        if (transport_->GetLocalUserId() < peerId_) {
            LogPeer(__FILE__, "%s", "Offer collision: using local offer");
            drop = true;
        } else {
            LogPeer(__FILE__, "%s", "Offer collision: using peer's offer");
            std::unordered_map<uint64_t, std::shared_ptr<SignalMessageSendTimer>> dropped;
            // The abandoned offer's unacknowledged signals go with it. They are swapped out here
            // and cleared after unlocking, so the timers are not destroyed under mutex_.
            dropped.swap(pendingSends_);
            // Cleared so that Flush will accept the peer's offer.
            remoteDescriptionApplied_ = 0;
            localOfferPending_ = false;
            quiven::p2p::PeerConnection* connection = peerConnection_;
            lock.unlock();
            dropped.clear();
            if (connection) connection->ResolveOfferCollision(true);
            OnPeerConnectionCreated(true);
            lock.lock();
        }
    }
    // An answer settles the local offer, so a later offer from the peer is no longer treated as a
    // collision.
    if (message.webrtcType == quiven::p2p::kAnswer) localOfferPending_ = false;

    // A peer's own system traffic (pings) is taken without the host's accept only from peers
    // this user already deals with.
    bool accepted = message.internal && transport_->IsKnownPeer(peerId_);
    if (transport_->ShouldAutoAccept(peerId_, connectionType_)) {
        const uint8_t state = state_.load();
        if (state == kStateInitialized || state == kStateWaitAccept)
            LogPeer(__FILE__, "%s", "Accepting connection automatically");
        OnAccept();
        accepted = true;
    }
    if (!drop) queuedRemoteSignals_.push_back(message);

    switch (state_.load()) {
        case kStateInitialized:
            SetState(accepted ? kStateTurnAllocate : kStateWaitAccept, lock);
            break;
        case kStateWaitAccept:
            if (accepted) SetState(kStateTurnAllocate, lock);
            break;
        case kStateConnecting:
        case kStateConnected:
            Flush(lock);
            break;
        // During TurnAllocate the signal just stays queued; CreatePeerConnection flushes it once
        // Connecting begins.
        default:
            break;
    }
    // Released first because SendAck takes mutex_ through GetExpectedRemoteId. An offer dropped in
    // a collision is acknowledged as well.
    lock.unlock();
    SendAck(message.id);
}

// Gives the peer's id if known, otherwise one past the last id seen from it: after 5:3 the answer
// is 5:4. It is empty for a peer with no recorded id. The receiver checks it in CheckConnectionId
// to notice that its own connection is too old.
std::optional<ConnectionId> BaseConnection::GetExpectedRemoteId() {
    {
        std::lock_guard<ConnectionMutex> lock(mutex_);
        if (remoteId_) return remoteId_;
    }
    std::optional<ConnectionId> last = transport_->GetRemoteConnectionId(peerId_, connectionType_);
    if (last) ++last->seq;
    return last;
}

void BaseConnection::OnLocalSignal(int32_t webrtcType, const char* text) {
    WebRtcSignalMessage message;
    message.connectionType = connectionType_;
    message.connectionId = localId_;
    message.expectedId = GetExpectedRemoteId();
    message.id = transport_->NextSignalMessageId();
    message.webrtcType = webrtcType;
    message.payload = text ? text : "";
    message.peer = peerId_;
    message.internal = IsInternal();
    LogPeer(__FILE__, "Sending SDP (%s): %s", WebRtcTypeName(webrtcType),
            SizeText(message.payload.size()).c_str());
    Context* context = transport_->GetContext();
    if (context == nullptr) return;
    // Saved now because the message is moved into the timer on the next line.
    const uint64_t id = message.id;
    auto timer = std::make_shared<SignalMessageSendTimer>(weak_from_this(), std::move(message));
    {
        std::lock_guard<ConnectionMutex> lock(mutex_);
        // Entered before the timer starts, so that even a very quick ack finds its entry.
        pendingSends_[id] = timer;
    }
    timer->StartNow(context);
}

// Acks are not kept in pendingSends_. If one is lost, the peer's repeated signal brings another
// through the duplicate check in OnWebRtcSignal.
void BaseConnection::SendAck(uint64_t id) {
    auto ack = std::make_unique<AckSignalMessage>();
    ack->connectionType = connectionType_;
    ack->connectionId = localId_;
    ack->expectedId = GetExpectedRemoteId();
    ack->ack = id;
    SendSignalMessage(std::move(ack));
}

void BaseConnection::SendSignalMessage(std::unique_ptr<SignalMessage> message) {
    Context* context = transport_->GetContext();
    if (context == nullptr) return;
    context->ProcessRequest(
        std::make_unique<SendSignalMessageRequest>(peerId_, std::move(message), weak_from_this()),
        0);
}

bool BaseConnection::SendData(int32_t channelId, const uint8_t* bytes, size_t length) {
    quiven::p2p::PeerConnection* connection;
    {
        std::lock_guard<ConnectionMutex> lock(mutex_);
        connection = peerConnection_;
    }
    // The library is called after mutex_ is released. With no peer connection the result is false.
    return connection != nullptr && connection->SendData(channelId, bytes, length);
}

void BaseConnection::FreePeerConnection() {
    quiven::p2p::PeerConnection* connection;
    std::shared_ptr<PeerConnectionSource> source;
    {
        std::lock_guard<ConnectionMutex> lock(mutex_);
        connection = peerConnection_;
        // Cleared under the mutex, so that a second call or the destructor finds null and does not
        // free it twice.
        peerConnection_ = nullptr;
        source = connectionSource_;
    }
    if (connection != nullptr && source) source->Free(connection);
}

quiven::p2p::PeerConnection* BaseConnection::GetPeerConnection() {
    std::lock_guard<ConnectionMutex> lock(mutex_);
    return peerConnection_;
}

void BaseConnection::CreateDataChannel(int32_t channelId, int32_t kind) {
    quiven::p2p::PeerConnection* connection;
    {
        std::lock_guard<ConnectionMutex> lock(mutex_);
        connection = peerConnection_;
    }
    if (connection != nullptr) connection->CreateDataChannel(channelId, kind);
}

void BaseConnection::PostPeerMessage(qvnMessageType type, const NetworkingPeer& peer) {
    Context* context = transport_->GetContext();
    if (context == nullptr) return;
    // The peer is copied into the message, so the caller's object need not outlive this call.
    context->PostMessage(
        MessageWithNetworkingPeer::Create(type, std::make_unique<NetworkingPeer>(peer), 0));
}

void BaseConnection::LogStateChangeEvent(qvnPeerConnectionState state) {
    // wasConnected_ stays set once Connected has been reached, so a timeout is reported only for
    // connections that never got that far.
    if (state == qvnPeerConnectionState_Timeout && wasConnected_.load()) return;
    Context* context = transport_->GetContext();
    PlatformIntegration* platform = context != nullptr ? context->GetPlatform() : nullptr;
    if (platform == nullptr) return;
    // A named local, because items keeps a pointer into it until the event has been logged.
    const std::string peer = std::to_string(peerId_);
    const qvnLogItem items[] = {{"peer", peer.c_str()},
                                {"type", ConnectionTypeText(connectionType_)},
                                {"state", PeerStateToString(state)}};
    platform->LogPlatformEvent("networking_connection_state_change", items, 3);
}

bool BaseConnection::IsTimedOut() {
    // A connected peer does not time out here. The comparison is strict: after a change at 1000,
    // the limit is passed only when the clock exceeds 1000 + kTimeoutMs.
    return state_.load() != kStateConnected && lastStateChangeMs_.load() + kTimeoutMs < NowMs();
}

template <typename F>
void ConnectionCallbacks::With(F&& f) {
    // The locked pointer keeps the connection alive for the whole callback, even if the callback
    // removes it from the transport, as a failed ICE state does. Once the connection is gone,
    // callbacks do nothing.
    if (std::shared_ptr<BaseConnection> connection = connection_.lock()) f(*connection);
}

void ConnectionCallbacks::OnChannelStateChange(int32_t channelId, int32_t state) {
    With([&](BaseConnection& c) { c.OnChannelStateChange(channelId, state); });
}

void ConnectionCallbacks::OnChannelData(int32_t channelId, const uint8_t* bytes, size_t length) {
    With([&](BaseConnection& c) { c.OnChannelData(channelId, bytes, length); });
}

void ConnectionCallbacks::OnAudioData(const char* /*streamId*/, const void* samples,
                                      int32_t bitsPerSample, int32_t sampleRate, size_t channels,
                                      size_t frames, uint32_t rtpTimestamp) {
    With([&](BaseConnection& c) {
        c.OnAudioData(samples, bitsPerSample, sampleRate, channels, frames, rtpTimestamp);
    });
}

void ConnectionCallbacks::OnIceConnectionStateChange(int32_t state) {
    With([&](BaseConnection& c) { c.OnIceConnectionStateChange(state); });
}

void ConnectionCallbacks::OnLocalSignal(int32_t webrtcType, const char* text) {
    With([&](BaseConnection& c) { c.OnLocalSignal(webrtcType, text); });
}

}  // namespace Platform
}  // namespace QVN
