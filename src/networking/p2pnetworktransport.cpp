/*
 * Keeps one connection per peer and type in a map and routes traffic through it: host calls find
 * or create an entry, signal blobs are parsed and handed to theirs, and received packets wait in
 * one queue for ReadPacket. A repeating sweep takes out timed-out and idle entries. Voice adds the
 * microphone filter, the mute state and the audio of the system VoIP. Start supplies the context
 * for requests, rooms and messages. connectionsMutex_ guards the map and the packet queue,
 * seamsMutex_ the replaceable sources and factories; the filter and the system VoIP state have
 * locks of their own.
 */
#include "networking/p2pnetworktransport.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "base/hostcall.h"
#include "base/log.h"
#include "features/matchmaking/matchmaking.h"
#include "features/rooms/roommanager.h"
#include "networking/dataconnection.h"
#include "networking/signalmessage.h"
#include "networking/voipconnection.h"
#include "p2p/rtcbase.h"
#include "runtime/context.h"
#include "runtime/optionsrecords.h"
#include "runtime/platformintegration.h"
#include "runtime/threadpoolfunctioncallprocessor.h"
#include "voice/pcmtransfer.h"

#ifndef QVN_STUN_HOST
#define QVN_STUN_HOST "stun.quiven.com"
#endif

namespace QVN {
namespace Platform {

namespace {

// The tags name the call that asked for a connection; they appear only in the event logged for
// peer id 0.
constexpr const char kSendPacketTag[] = "QVN::Platform::P2PNetworkTransport::SendPacket";
constexpr const char kConnectTag[] = "QVN::Platform::P2PNetworkTransport::Connect";
constexpr const char kAcceptTag[] = "QVN::Platform::P2PNetworkTransport::Accept";
constexpr const char kPingTag[] = "QVN::Platform::P2PNetworkTransport::Ping";
constexpr const char kSendToRoomTag[] = "QVN::Platform::P2PNetworkTransport::SendToRoom";
constexpr const char kOnSignalMessageTag[] = "QVN::Platform::P2PNetworkTransport::OnSignalMessage";
constexpr const char kStartVoipTag[] = "QVN::Platform::P2PNetworkTransport::StartVoip";
constexpr const char kAcceptVoipTag[] = "QVN::Platform::P2PNetworkTransport::AcceptVoip";

// One second of the microphone's 48000 Hz mono audio: more than any captured block.
constexpr size_t kMaxMicrophoneBlockSamples = 48000;

// Wall time, because the value becomes the epoch of this transport's connection ids: it keeps
// growing across restarts, where a monotonic clock could begin again and make new ids sort below
// old ones.
uint64_t WallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Looks at length and characters alone, not at whether the host exists. Colons and square brackets
// are let through for IPv6 literals; a slash, a space or a question mark is refused, as is the
// empty text. 253 characters is the longest a DNS name can be in text form.
bool UsableStunHost(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    for (char c : host) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' ||
                             c == '[' || c == ']';
        if (!allowed) return false;
    }
    return true;
}

// Library connections from the real-time base's factory.
class RtcBaseConnectionSource : public PeerConnectionSource {
public:
    explicit RtcBaseConnectionSource(std::shared_ptr<RtcBase> rtcBase)
        : rtcBase_(std::move(rtcBase)) {}
    quiven::p2p::PeerConnection* Create(const quiven::p2p::PeerConnectionOptions& options,
                                        quiven::p2p::PeerConnectionCallbacks* callbacks) override {
        // Asked for on each call rather than kept; without a factory the result is null and no
        // connection is made.
        quiven::p2p::PeerConnectionFactory* factory = rtcBase_->GetFactory();
        return factory != nullptr ? factory->CreateConnection(options, callbacks) : nullptr;
    }
    void Free(quiven::p2p::PeerConnection* connection) override {
        rtcBase_->FreeConnection(connection);
    }

private:
    // Shared because a connection holds its source and the source holds the base: the base a
    // library connection came from is still there to free it, even after SetRtcBase has moved the
    // transport to another.
    std::shared_ptr<RtcBase> rtcBase_;
};

// Tells a peer that the host closed its connection: one close message, never repeated.
class NotifyConnectionClosedRequest : public Request {
public:
    // Copies the ids instead of holding the connection, which may already be released when the
    // request runs.
    NotifyConnectionClosedRequest(uint64_t peerId, uint8_t type, ConnectionId localId)
        : peerId_(peerId), type_(type), localId_(localId) {}
    void Execute(Context* context, qvnRequest /*requestId*/) override {
        CloseConnectionSignalMessage message;
        message.connectionType = type_;
        message.connectionId = localId_;
        SendSignalMessage(context, peerId_, message);
    }

private:
    const uint64_t peerId_;
    const uint8_t type_;
    const ConnectionId localId_;
};

}  // namespace

// The environment variable replaces the built-in host only if it passes UsableStunHost; a refused
// value, the empty one included, is logged and the built-in host stays. The port is fixed.
std::string ConfiguredStunUrl() {
    std::string host = QVN_STUN_HOST;
    if (const char* configured = std::getenv("QVN_STUN_HOST")) {
        if (UsableStunHost(configured))
            host = configured;
        else
            Log(__FILE__, "QVN_STUN_HOST is not a host name; using %s", host.c_str());
    }
    return "stun:" + host + ":3478";
}

// A pool of one thread, so no two posted tasks run at the same time. Marking that thread is what
// lets IsCurrent recognise it later.
SequencedRunner::SequencedRunner() : processor_(new ThreadPoolFunctionCallProcessor(1)) {
    MarkWorkerThread(processor_.get());
}

SequencedRunner::~SequencedRunner() {
    processor_->Stop();
}

bool SequencedRunner::IsCurrent() const {
    return CurrentProcessor() == processor_.get();
}

// Called on the runner's own thread, the task runs at once, ahead of those already waiting, and is
// finished on return; from other threads it is only posted. A caller must therefore not hold a
// lock that its task takes.
void SequencedRunner::Run(std::function<void()> task) {
    if (IsCurrent())
        task();
    else
        processor_->Post(std::move(task), 0);
}

TimerAction StaleConnectionTimer::OnFire() {
    transport_->SweepStaleConnections();
    return TimerAction::Reschedule;
}

// createdMs_ is fixed here and is the epoch of each connection id this transport makes, so those
// ids differ by seq alone. The clock and the voice factory start with working defaults that can be
// replaced.
P2PNetworkTransport::P2PNetworkTransport()
    : createdMs_(WallClockMs()),
      staleConnectionTimer_(std::make_shared<StaleConnectionTimer>(this)),
      runner_(std::make_shared<SequencedRunner>()),
      stunUrl_(ConfiguredStunUrl()),
      clock_(&NowMilliseconds),
      voiceConnectionFactory_(
          [](uint64_t peerId, ConnectionId localId, P2PNetworkTransport* transport) {
              return std::make_shared<VoipConnection>(peerId, localId, transport);
          }),
      audioBitrate_(connectionOptions_.audioBitrate) {}

// The order matters: the microphone filter is withdrawn first, then the map is emptied, then the
// library connections still alive are freed, and the connection source and the real-time base are
// let go at the end.
P2PNetworkTransport::~P2PNetworkTransport() {
    // Once this returns the real-time base no longer runs the filter here.
    if (std::shared_ptr<RtcBase> rtcBase = GetRtcBase()) rtcBase->SetMicrophoneProcessor(nullptr);
    {
        std::lock_guard<std::mutex> lock(systemVoipMutex_);
        systemVoipReceiver_.reset();
    }
    // Gives up this transport's share only. The data connections hold the runner too, so its
    // thread is stopped when the last of these references goes.
    runner_.reset();
    staleConnectionTimer_.reset();
    std::map<ConnectionKey, std::shared_ptr<BaseConnection>> connections;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        // Swapped into a local so that the connections are released by clear() further down, with
        // connectionsMutex_ free.
        connections.swap(connections_);
        incomingPackets_.clear();
    }
    // A library callback may be running with its own reference to a connection, and a
    // connection already removed may still be held (by a release not yet run, or by such a
    // callback): every connection still alive frees its library connection first (which waits
    // for a callback in flight), so that no callback reaches this transport once it is gone.
    std::vector<std::weak_ptr<BaseConnection>> made;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        made.swap(madeConnections_);
    }
    for (const auto& weak : made) {
        if (std::shared_ptr<BaseConnection> connection = weak.lock())
            connection->FreePeerConnection();
    }
    connections.clear();
    connectionSource_.reset();
    rtcBase_.reset();
}

void P2PNetworkTransport::Start(Context* context) {
    context_.store(context);
    staleConnectionTimer_->Start(context);
}

// Moves the microphone filter along with the base: the old base lets go of this transport before
// the new one is given it. A connection source that is already set stays, so one chosen through
// SetConnectionSource is not replaced by the base's own.
void P2PNetworkTransport::SetRtcBase(std::shared_ptr<RtcBase> rtcBase) {
    std::shared_ptr<RtcBase> previous;
    {
        std::lock_guard<std::mutex> lock(seamsMutex_);
        previous = rtcBase_;
        rtcBase_ = rtcBase;
        if (!connectionSource_ && rtcBase)
            connectionSource_ = std::make_shared<RtcBaseConnectionSource>(rtcBase);
    }
    // Done with seamsMutex_ released: withdrawing the processor may wait for a filter call in
    // progress, and the host's filter may itself be calling something here that needs that lock.
    if (previous && previous != rtcBase) previous->SetMicrophoneProcessor(nullptr);
    if (rtcBase) rtcBase->SetMicrophoneProcessor(this);
}

std::shared_ptr<RtcBase> P2PNetworkTransport::GetRtcBase() {
    std::lock_guard<std::mutex> lock(seamsMutex_);
    return rtcBase_;
}

quiven::p2p::PeerConnectionOptions P2PNetworkTransport::GetConnectionOptions() const {
    // A copy in which only the bitrate is replaced, as that is the one option changed at run time.
    // A new bitrate thus reaches connections that ask for their options afterwards.
    quiven::p2p::PeerConnectionOptions options = connectionOptions_;
    options.audioBitrate = audioBitrate_.load();
    return options;
}

void P2PNetworkTransport::SetConnectionSource(std::shared_ptr<PeerConnectionSource> source) {
    std::lock_guard<std::mutex> lock(seamsMutex_);
    connectionSource_ = std::move(source);
}

std::shared_ptr<PeerConnectionSource> P2PNetworkTransport::GetConnectionSource() {
    std::lock_guard<std::mutex> lock(seamsMutex_);
    return connectionSource_;
}

void P2PNetworkTransport::SetVoiceConnectionFactory(VoiceConnectionFactory factory) {
    std::lock_guard<std::mutex> lock(seamsMutex_);
    voiceConnectionFactory_ = std::move(factory);
}

void P2PNetworkTransport::SetKnownPeerCheck(KnownPeerCheck check) {
    std::lock_guard<std::mutex> lock(seamsMutex_);
    knownPeerCheck_ = std::move(check);
}

// Gives 0 until Start has supplied a context.
uint64_t P2PNetworkTransport::GetLocalUserId() const {
    Context* context = context_.load();
    return context != nullptr ? context->GetUserId() : 0;
}

void P2PNetworkTransport::LogInvalidPeer(uint64_t peerId, uint8_t type, const char* tag,
                                         const std::string& extra) {
    Context* context = context_.load();
    PlatformIntegration* platform = context != nullptr ? context->GetPlatform() : nullptr;
    if (platform == nullptr) return;
    // A named local, since the items hold bare pointers: both this text and extra have to live
    // until LogPlatformEvent returns.
    const std::string peer = std::to_string(peerId);
    std::vector<qvnLogItem> items;
    items.push_back({"peer_id", peer.c_str()});
    // The event's word for type 2 is "voip", unlike the "voice" of ConnectionTypeText; other types
    // give an empty text.
    items.push_back({"connection_type", type == kConnectionTypeData    ? "data"
                                        : type == kConnectionTypeVoice ? "voip"
                                                                       : ""});
    if (tag != nullptr) items.push_back({"tag", tag});
    if (!extra.empty()) items.push_back({"extra_data", extra.c_str()});
    platform->LogPlatformEvent("networking_invalid_peer", items.data(), items.size());
}

// Lookup and insertion happen under one lock, so two threads asking for the same peer and type
// share one connection. Peer id 0 is logged and then handled like the others. The result is null
// for a type other than data and voice, and for voice when there is no factory or the factory
// returns nothing.
std::shared_ptr<BaseConnection> P2PNetworkTransport::GetOrCreateConnection(
    uint64_t peerId, uint8_t type, const char* tag, const std::string& extra) {
    if (peerId == 0) LogInvalidPeer(peerId, type, tag, extra);
    std::shared_ptr<BaseConnection> connection;
    std::shared_ptr<DataConnection> created;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        auto it = connections_.find({peerId, type});
        if (it != connections_.end()) return it->second;
        if (type == kConnectionTypeData) {
            // Data and voice draw on the same counter: a data connection made first gets seq 0, a
            // voice connection made next gets seq 1.
            const ConnectionId id{createdMs_, nextConnectionSeq_.fetch_add(1)};
            created = std::make_shared<DataConnection>(peerId, id, this, runner_);
            connection = created;
        } else if (type == kConnectionTypeVoice) {
            VoiceConnectionFactory factory;
            {
                // This fixes the lock order as connectionsMutex_, then seamsMutex_: code that
                // holds seamsMutex_ must not ask for the other.
                std::lock_guard<std::mutex> seams(seamsMutex_);
                factory = voiceConnectionFactory_;
            }
            if (!factory) {
                Log(__FILE__, "Peer %llu:voice: voice connections are not available; dropped",
                    static_cast<unsigned long long>(peerId));
                return nullptr;
            }
            const ConnectionId id{createdMs_, nextConnectionSeq_.fetch_add(1)};
            // Runs with connectionsMutex_ held, so a voice factory must not look up or create
            // connections on this transport: it would wait for its own thread.
            connection = factory(peerId, id, this);
            if (!connection) return nullptr;
        } else {
            return nullptr;
        }
        connections_.emplace(ConnectionKey{peerId, type}, connection);
        // Entries of destroyed connections are cleared out whenever one is added, which keeps the
        // list close to the number still alive. It covers more than the map: connections already
        // removed but still held elsewhere stay in it for the destructor.
        madeConnections_.erase(
            std::remove_if(madeConnections_.begin(), madeConnections_.end(),
                           [](const std::weak_ptr<BaseConnection>& w) { return w.expired(); }),
            madeConnections_.end());
        madeConnections_.push_back(connection);
    }
    // Only the call that made the connection starts it, and only after the lock is released and a
    // shared_ptr owns it.
    if (created) created->Start();
    return connection;
}

// Hands out a strong reference, so the connection stays valid for the caller even if another
// thread takes it out of the map straight away. Creates nothing.
std::shared_ptr<BaseConnection> P2PNetworkTransport::FindConnection(uint64_t peerId, uint8_t type) {
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    auto it = connections_.find({peerId, type});
    return it != connections_.end() ? it->second : nullptr;
}

std::shared_ptr<DataConnection> P2PNetworkTransport::GetOrCreateDataConnection(uint64_t peerId,
                                                                               const char* tag) {
    // The cast holds because entries under the data type are made as DataConnection. For that type
    // GetOrCreateConnection has no path that returns null, which is why callers use the result
    // unchecked.
    return std::static_pointer_cast<DataConnection>(
        GetOrCreateConnection(peerId, kConnectionTypeData, tag));
}

std::shared_ptr<DataConnection> P2PNetworkTransport::FindDataConnection(uint64_t peerId) {
    return std::static_pointer_cast<DataConnection>(FindConnection(peerId, kConnectionTypeData));
}

// Posts a function that does nothing except own the reference, so a connection that dies with it
// is destroyed on a worker and not on the calling thread, which may be inside one of its
// callbacks. Without a context nothing is posted and the reference ends with this call.
void P2PNetworkTransport::ReleaseOnWorker(std::shared_ptr<void> held) {
    Context* context = context_.load();
    if (context == nullptr || !held) return;
    PostFunctionCall(context, [held = std::move(held)](Context*, qvnRequest) {});
}

void P2PNetworkTransport::RemoveConnection(const std::shared_ptr<BaseConnection>& connection,
                                           bool notify) {
    if (!connection) return;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        auto it = connections_.find({connection->GetPeerId(), connection->GetConnectionType()});
        // The pointer is compared, not just the key: if the peer has a newer connection by now, an
        // old one being removed must not take it out. Of two threads removing the same connection
        // only the first gets past here, so Closed is reported once.
        if (it == connections_.end() || it->second != connection) return;
        connections_.erase(it);
    }
    NotifyConnectionClosed(connection, notify);
    ReleaseOnWorker(connection);
}

void P2PNetworkTransport::QueueCloseNotice(const std::shared_ptr<BaseConnection>& connection) {
    Context* context = context_.load();
    if (context == nullptr) return;
    context->ProcessRequest(
        std::make_unique<NotifyConnectionClosedRequest>(
            connection->GetPeerId(), connection->GetConnectionType(), connection->GetLocalId()),
        0);
}

void P2PNetworkTransport::NotifyConnectionClosed(const std::shared_ptr<BaseConnection>& connection,
                                                 bool notify) {
    connection->OnStateChange(qvnPeerConnectionState_Closed);
    if (notify) QueueCloseNotice(connection);
}

std::unique_ptr<Packet> P2PNetworkTransport::ReadPacket() {
    // Lets a host that polls with nothing waiting return without the mutex. The flag may lag
    // behind by a moment: an outdated false costs one lock, an outdated true delays a packet to
    // the next call.
    if (incomingEmpty_.load()) return nullptr;
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    if (incomingPackets_.empty()) {
        incomingEmpty_.store(true);
        return nullptr;
    }
    std::unique_ptr<Packet> packet = std::move(incomingPackets_.front());
    incomingPackets_.pop_front();
    incomingEmpty_.store(incomingPackets_.empty());
    return packet;
}

// Packets from all peers share this one queue in order of delivery, and closing a connection
// leaves those it delivered readable. The flag is lowered only after the push, so a reader that
// sees it lowered can find the packet.
void P2PNetworkTransport::DeliverPacket(std::unique_ptr<Packet> packet) {
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    incomingPackets_.push_back(std::move(packet));
    incomingEmpty_.store(false);
}

bool P2PNetworkTransport::SendPacket(uint64_t peerId, size_t size, const void* bytes,
                                     int sendPolicy) {
    if (bytes == nullptr && size > 0) return false;
    // Stands in for a null pointer when an empty packet is sent, so the code below gets a valid
    // address with a length of 0. Null with a length above 0 has been refused before any
    // connection was made.
    static const char kNothing = 0;
    return GetOrCreateDataConnection(peerId, kSendPacketTag)
        ->SendPacket(sendPolicy, bytes != nullptr ? bytes : &kNothing, size);
}

void P2PNetworkTransport::Connect(uint64_t peerId) {
    GetOrCreateDataConnection(peerId, kConnectTag)->Connect();
}

void P2PNetworkTransport::Accept(uint64_t peerId) {
    GetOrCreateDataConnection(peerId, kAcceptTag)->Accept();
}

// Does nothing for a peer without a data connection, whereas Connect and Accept would make one. A
// voice connection to the same peer stays open.
void P2PNetworkTransport::Close(uint64_t peerId) {
    std::shared_ptr<BaseConnection> connection = FindConnection(peerId, kConnectionTypeData);
    if (connection) RemoveConnection(connection, true);
}

bool P2PNetworkTransport::IsConnected(uint64_t peerId) {
    std::shared_ptr<BaseConnection> connection = FindConnection(peerId, kConnectionTypeData);
    return connection && connection->GetState() == kStateConnected;
}

void P2PNetworkTransport::Ping(uint64_t peerId, PingCallback callback) {
    GetOrCreateDataConnection(peerId, kPingTag)->Ping(std::move(callback));
}

namespace {

// Null if there is no context yet, no room manager or no current room. The caller's reference
// keeps this room state alive while it works, even if the user leaves the room meanwhile.
std::shared_ptr<RoomState> CurrentRoom(Context* context) {
    RoomManager* rooms = context != nullptr ? context->GetRoomManager() : nullptr;
    return rooms != nullptr ? rooms->GetCurrentRoomState() : nullptr;
}

}  // namespace

// Two things must hold: AcceptForRoom was called in this very room for this type, and the peer is
// a member now. As the room id is part of the key, the permission does not follow the user to
// another room, while members who join later are covered.
bool P2PNetworkTransport::ShouldAutoAccept(uint64_t peerId, uint8_t type) {
    std::shared_ptr<RoomState> room = CurrentRoom(context_.load());
    if (!room) return false;
    {
        std::lock_guard<std::mutex> lock(acceptForRoomMutex_);
        if (acceptForRoom_.count({room->GetRoomID(), type}) == 0) return false;
    }
    return room->ContainsUser(peerId);
}

// The current room is asked first, then the check if one is set, whose answer is final:
// matchmaking is consulted only without one. The check is copied out so that it runs with
// seamsMutex_ released.
bool P2PNetworkTransport::IsKnownPeer(uint64_t peerId) {
    std::shared_ptr<RoomState> room = CurrentRoom(context_.load());
    if (room && room->ContainsUser(peerId)) return true;
    KnownPeerCheck check;
    {
        std::lock_guard<std::mutex> lock(seamsMutex_);
        check = knownPeerCheck_;
    }
    if (check) return check(peerId);
    // A candidate of the user's current matchmaking pings us before any room joins us.
    Context* context = context_.load();
    Matchmaking* matchmaking = context != nullptr ? context->GetMatchmaking() : nullptr;
    return matchmaking != nullptr && matchmaking->IsCurrentCandidate(peerId);
}

bool P2PNetworkTransport::AcceptForRoom() {
    std::shared_ptr<RoomState> room = CurrentRoom(context_.load());
    if (!room) {
        Log(__FILE__, "AcceptForRoom() failed: not in a room");
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(acceptForRoomMutex_);
        // Recorded before the members are walked: a request that arrives during the walk already
        // finds ShouldAutoAccept saying yes, where the other order could miss it in both places.
        acceptForRoom_.insert({room->GetRoomID(), kConnectionTypeData});
    }
    for (uint64_t member : room->GetUserIDs()) {
        // Only connections that exist are accepted; none is made for members who have not asked.
        if (std::shared_ptr<BaseConnection> connection =
                FindConnection(member, kConnectionTypeData))
            connection->Accept();
    }
    return true;
}

// True says that there is a room and the arguments are usable, also for a user alone in it. What
// SendPacket returns for each member is not passed on: with a policy other than 1, a member whose
// channels are not open yet gets nothing from this call, but connecting has begun.
bool P2PNetworkTransport::SendToRoom(size_t size, const void* bytes, int sendPolicy) {
    std::shared_ptr<RoomState> room = CurrentRoom(context_.load());
    if (!room) {
        Log(__FILE__, "SendToRoom() failed: not in a room");
        return false;
    }
    if (bytes == nullptr && size > 0) return false;
    static const char kNothing = 0;
    const uint64_t self = GetLocalUserId();
    for (uint64_t member : room->GetUserIDs()) {
        if (member == self) continue;
        GetOrCreateDataConnection(member, kSendToRoomTag)
            ->SendPacket(sendPolicy, bytes != nullptr ? bytes : &kNothing, size);
    }
    return true;
}

void P2PNetworkTransport::CloseForRoom() {
    std::shared_ptr<RoomState> room = CurrentRoom(context_.load());
    if (!room) {
        Log(__FILE__, "CloseForRoom() failed: not in a room");
        return;
    }
    // One shared vector, so that ReleaseOnWorker can take all the connections as a single held
    // object and let them go in one posted function.
    auto taken = std::make_shared<std::vector<std::shared_ptr<BaseConnection>>>();
    {
        // All members' data connections leave the map in one locked pass, so a lookup afterwards
        // finds none of them. Reports and close notices follow with the lock released; voice
        // connections are not touched.
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        for (uint64_t member : room->GetUserIDs()) {
            auto it = connections_.find({member, kConnectionTypeData});
            if (it == connections_.end()) continue;
            taken->push_back(std::move(it->second));
            connections_.erase(it);
        }
    }
    for (const auto& connection : *taken) {
        connection->OnStateChange(qvnPeerConnectionState_Closed);
        QueueCloseNotice(connection);
    }
    ReleaseOnWorker(taken);
}

// The peer's first message is enough to create its connection. The message itself says which type
// it is for; a blob that does not parse, or a type that yields no connection, is dropped.
void P2PNetworkTransport::OnSignalMessage(uint64_t senderId, const std::string& blob) {
    std::unique_ptr<SignalMessage> message = SignalMessage::Parse(blob);
    if (!message) return;
    // The blob may carry session descriptions with their credentials: only its size goes to
    // the invalid-peer event.
    std::shared_ptr<BaseConnection> connection =
        GetOrCreateConnection(senderId, message->connectionType, kOnSignalMessageTag,
                              "<" + std::to_string(blob.size()) + " bytes>");
    if (!connection) return;
    connection->OnSignalMessage(std::move(message));
}

std::optional<ConnectionId> P2PNetworkTransport::GetRemoteConnectionId(uint64_t peerId,
                                                                       uint8_t type) {
    std::lock_guard<std::mutex> lock(remoteIdsMutex_);
    auto it = remoteConnectionIds_.find({peerId, type});
    if (it == remoteConnectionIds_.end()) return std::nullopt;
    return it->second;
}

// Keeps the highest id seen, so a late message of an older connection cannot bring it back. With
// epoch 1000, seq 3 stored, 1000/2 is ignored and 2000/0 replaces it, because the epoch counts
// first. The ids belong to the transport and outlast the connections.
void P2PNetworkTransport::SetRemoteConnectionId(uint64_t peerId, uint8_t type, ConnectionId id) {
    std::lock_guard<std::mutex> lock(remoteIdsMutex_);
    auto it = remoteConnectionIds_.find({peerId, type});
    if (it == remoteConnectionIds_.end())
        remoteConnectionIds_.emplace(ConnectionKey{peerId, type}, id);
    else if (it->second < id)
        it->second = id;
}

void P2PNetworkTransport::SweepStaleConnections() {
    // Declared outside the locked block so that the last references, and the destructors they may
    // run, go once connectionsMutex_ is free.
    std::vector<std::pair<std::shared_ptr<BaseConnection>, qvnPeerConnectionState>> removed;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            // Asked before idleness, so a connection that meets both conditions is reported as
            // Timeout. Both questions are put with connectionsMutex_ held: implementations must
            // not look up connections here.
            const bool timedOut = it->second->IsTimedOut();
            if (timedOut || it->second->IsIdle()) {
                removed.emplace_back(std::move(it->second), timedOut
                                                                ? qvnPeerConnectionState_Timeout
                                                                : qvnPeerConnectionState_Closed);
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& entry : removed) entry.first->OnStateChange(entry.second);
    }
}

// ---- VoIP ---------------------------------------------------------------------------------

// The system VoIP's audio of other processes, handed to the transport block by block.
class SystemVoipReceiver : public PCMReceiver {
public:
    SystemVoipReceiver(int32_t sharedMemoryHandle, P2PNetworkTransport* transport)
        : PCMReceiver(sharedMemoryHandle), transport_(transport) {}
    void OnPCM(const PCMBlock& block) override {
        // Set by the first block and not cleared again: it tells that this receiver has delivered
        // audio, not that audio is arriving now.
        receiving_.store(true);
        // The count travels with the block, so it is capped before it serves as a length.
        const size_t count = std::min<size_t>(block.frameCount, kMaxPCMBlockSamples);
        transport_->OnSystemVoipPCM(block.userId, block.samples, count, block.rtpTimestamp);
    }
    bool IsReceiving() const { return receiving_.load(); }

private:
    P2PNetworkTransport* const transport_;
    std::atomic<bool> receiving_{false};
};

namespace {

// Exact matches only, no rounding: 32000 gives B32000, 40000 gives Unknown.
qvnVoipBitrate BitrateOf(int64_t bitsPerSecond) {
    switch (bitsPerSecond) {
        case 16000:
            return qvnVoipBitrate_B16000;
        case 24000:
            return qvnVoipBitrate_B24000;
        case 32000:
            return qvnVoipBitrate_B32000;
        case 64000:
            return qvnVoipBitrate_B64000;
        case 96000:
            return qvnVoipBitrate_B96000;
        case 128000:
            return qvnVoipBitrate_B128000;
        default:
            return qvnVoipBitrate_Unknown;
    }
}

// B32000 and Unknown both end in the default. The two functions are thus not exact inverses:
// Unknown becomes 32000, which converts back to B32000.
int64_t BitsPerSecondOf(qvnVoipBitrate bitrate) {
    switch (bitrate) {
        case qvnVoipBitrate_B16000:
            return 16000;
        case qvnVoipBitrate_B24000:
            return 24000;
        case qvnVoipBitrate_B64000:
            return 64000;
        case qvnVoipBitrate_B96000:
            return 96000;
        case qvnVoipBitrate_B128000:
            return 128000;
        default:
            return 32000;
    }
}

}  // namespace

// The cast relies on the voice factory: one given to SetVoiceConnectionFactory has to return
// VoipConnection objects as well.
std::shared_ptr<VoipConnection> P2PNetworkTransport::FindVoipConnection(uint64_t peerId) {
    return std::static_pointer_cast<VoipConnection>(FindConnection(peerId, kConnectionTypeVoice));
}

// While the system VoIP is active without passthrough, audio reads behave as if the peer had no
// connection. The bitrate and DTX queries use FindVoipConnection directly and still answer then.
std::shared_ptr<VoipConnection> P2PNetworkTransport::VoipConnectionForRead(uint64_t peerId) {
    if (IsSystemVoipActive()) return nullptr;
    return FindVoipConnection(peerId);
}

// A snapshot of strong references, so callers can work through the connections without holding
// connectionsMutex_ and without entries vanishing under them.
std::vector<std::shared_ptr<BaseConnection>> P2PNetworkTransport::AllConnections() {
    std::vector<std::shared_ptr<BaseConnection>> all;
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    all.reserve(connections_.size());
    for (const auto& entry : connections_) all.push_back(entry.second);
    return all;
}

void P2PNetworkTransport::StartVoip(qvnID peerId) {
    if (auto connection = GetOrCreateConnection(peerId, kConnectionTypeVoice, kStartVoipTag))
        connection->Connect();
}

void P2PNetworkTransport::StopVoip(qvnID peerId) {
    if (auto connection = FindConnection(peerId, kConnectionTypeVoice))
        RemoveConnection(connection, true);
}

void P2PNetworkTransport::AcceptVoip(qvnID peerId) {
    if (auto connection = GetOrCreateConnection(peerId, kConnectionTypeVoice, kAcceptVoipTag))
        connection->Accept();
}

// Without a readable connection this and the reads below return 0 and leave the caller's buffer,
// and the timestamp if there is one, as they were.
size_t P2PNetworkTransport::GetPCM(qvnID peerId, int16_t* buffer, size_t size) {
    auto connection = VoipConnectionForRead(peerId);
    return connection ? connection->GetPCM(buffer, size) : 0;
}

size_t P2PNetworkTransport::GetPCMFloat(qvnID peerId, float* buffer, size_t size) {
    auto connection = VoipConnectionForRead(peerId);
    return connection ? connection->GetPCMFloat(buffer, size) : 0;
}

size_t P2PNetworkTransport::GetPCMSize(qvnID peerId) {
    auto connection = VoipConnectionForRead(peerId);
    return connection ? connection->GetPCMSize() : 0;
}

size_t P2PNetworkTransport::GetPCMWithTimestamp(qvnID peerId, int16_t* buffer, size_t size,
                                                uint32_t* timestamp) {
    auto connection = VoipConnectionForRead(peerId);
    return connection ? connection->GetPCMWithTimestamp(buffer, size, timestamp) : 0;
}

size_t P2PNetworkTransport::GetPCMWithTimestampFloat(qvnID peerId, float* buffer, size_t size,
                                                     uint32_t* timestamp) {
    auto connection = VoipConnectionForRead(peerId);
    return connection ? connection->GetPCMWithTimestampFloat(buffer, size, timestamp) : 0;
}

uint32_t P2PNetworkTransport::GetSyncTimestamp(qvnID peerId) {
    auto connection = VoipConnectionForRead(peerId);
    return connection ? connection->GetSyncTimestamp() : 0;
}

// An unknown rate raises an error and leaves the earlier rate in force.
void P2PNetworkTransport::SetOutputSampleRate(qvnVoipSampleRate rate) {
    switch (rate) {
        case qvnVoipSampleRate_Hz24000:
            outputSampleRate_.store(24000);
            break;
        case qvnVoipSampleRate_Hz44100:
            outputSampleRate_.store(44100);
            break;
        case qvnVoipSampleRate_Hz48000:
            outputSampleRate_.store(48000);
            break;
        default:
            RaiseError(__FILE__, "Unknown sample rate");
    }
}

namespace {

// The transport whose microphone filter the calling thread is running, if any.
thread_local const P2PNetworkTransport* t_filtering = nullptr;

}  // namespace

void P2PNetworkTransport::SetMicrophoneFilterCallback(qvnVoipMicrophoneFilterCallback callback) {
    // Size 0 means no fixed block: the filter gets each block at whatever length the microphone
    // delivers.
    SetFilter(callback, 0);
}

// Callback, buffer and size change together under filterMutex_, which ProcessMicrophoneData holds
// for a whole block. A call from another thread therefore waits for the block in progress, and
// once it returns the old filter is no longer running.
void P2PNetworkTransport::SetFilter(qvnVoipMicrophoneFilterCallback callback, size_t size) {
    if (t_filtering == this) {
        // Called from inside the filter, whose thread holds filterMutex_ and is walking the
        // current buffer: the new filter takes over once the block is done.
        pendingFilter_ = PendingFilter{callback, size};
        return;
    }
    // Declared before the lock: the new buffer is allocated before filterMutex_ is taken, and the
    // old one, swapped into this local, is freed after it is released. The audio thread waits for
    // neither.
    std::vector<int16_t> buffer(size);
    std::lock_guard<std::mutex> lock(filterMutex_);
    pendingFilter_.reset();
    filterBufferSize_ = size;
    filterBuffer_.swap(buffer);
    microphoneFilter_ = callback;
}

void P2PNetworkTransport::SetMicrophoneFilterCallbackWithFixedSizeBuffer(
    qvnVoipMicrophoneFilterCallback callback, size_t size) {
    // The microphone delivers 48000 Hz mono in blocks of a few milliseconds, never as much as a
    // second at once: a longer block could never fill, and its buffer is not made.
    if (size > kMaxMicrophoneBlockSamples) {
        Log(__FILE__,
            "SetMicrophoneFilterCallbackWithFixedSizeBuffer: a block of %zu samples is longer "
            "than the microphone ever delivers (%zu at most); ignoring it",
            size, kMaxMicrophoneBlockSamples);
        return;
    }
    SetFilter(callback, size);
}

// Changes the samples in place. With a block size of 480 and 1000 samples the filter is called
// with 480, 480 and 40: the last piece is short, not padded or held back for the next call. A
// block size above the count gives one call with all the samples.
void P2PNetworkTransport::ProcessMicrophoneData(int16_t* samples, uint64_t count,
                                                uint32_t sampleRate, int32_t channels) {
    std::lock_guard<std::mutex> lock(filterMutex_);
    if (microphoneFilter_ == nullptr || samples == nullptr) return;
    // The host's filter runs on the audio path, under the filter's lock; a filter it sets from
    // there applies from the next block.
    struct Filtering {
        explicit Filtering(P2PNetworkTransport* transport) : transport_(transport) {
            t_filtering = transport;
        }
        // Runs on each way out, the early return included. By then nothing uses filterBuffer_ any
        // more, so a filter set from inside the callback can take over. filterMutex_ is still
        // held, because its guard was declared earlier and is destroyed later.
        ~Filtering() {
            t_filtering = nullptr;
            std::optional<PendingFilter> pending;
            pending.swap(transport_->pendingFilter_);
            if (!pending) return;
            std::vector<int16_t> buffer(pending->size);
            transport_->filterBufferSize_ = pending->size;
            transport_->filterBuffer_.swap(buffer);
            transport_->microphoneFilter_ = pending->callback;
        }
        P2PNetworkTransport* transport_;
    } filtering(this);
    const int rate = static_cast<int>(sampleRate);
    HostCall call;
    // A block size of 0 would never advance: it runs on whole blocks like no size at all.
    if (filterBufferSize_ == 0 || filterBufferSize_ == count) {
        microphoneFilter_(samples, static_cast<size_t>(count), rate, channels);
        return;
    }
    for (uint64_t done = 0; done < count;) {
        const size_t block =
            static_cast<size_t>(std::min<uint64_t>(filterBufferSize_, count - done));
        std::copy(samples + done, samples + done + block, filterBuffer_.begin());
        microphoneFilter_(filterBuffer_.data(), block, rate, channels);
        // The filter worked on the copy; this brings its changes back into the microphone's
        // samples.
        std::copy(filterBuffer_.begin(), filterBuffer_.begin() + block, samples + done);
        done += block;
    }
}

// In passthrough the request goes to the platform alone and microphoneMuteState_ keeps its earlier
// value; a failure there is logged, not returned.
void P2PNetworkTransport::SetMicrophoneMuted(qvnVoipMuteState state) {
    if (IsSystemVoipPassthrough()) {
        // The platform's system VoIP owns the microphone: the state goes there.
        Log(__FILE__, "SetMicrophoneMuted %s: handed to the system VoIP",
            qvnVoipMuteState_ToString(state));
        Context* context = context_.load();
        PlatformIntegration* platform = context != nullptr ? context->GetPlatform() : nullptr;
        if (platform == nullptr) return;
        Result<bool> result = platform->SetSystemVoipMicrophoneMuted(state);
        if (result.error) Log(__FILE__, "SetMicrophoneMuted: %s", result.error->message.c_str());
        return;
    }
    // Stored before the connections are told: ApplyMicrophoneMute takes no argument, so the new
    // state has to be in place for them to read.
    microphoneMuteState_.store(state);
    UpdateConnectionsMuteState();
}

void P2PNetworkTransport::UpdateConnectionsMuteState() {
    // No sorting by type is needed, since a data connection inherits the empty
    // ApplyMicrophoneMute.
    for (const auto& connection : AllConnections()) connection->ApplyMicrophoneMute();
}

// Records the state and exchanges the receiver under systemVoipMutex_; the rest follows with the
// lock released. A passthrough state with a handle gets a new receiver each time, even if nothing
// else differs, but a different handle alone does not notify the host. Passthrough without a
// handle keeps the receiver there is; leaving passthrough drops it.
void P2PNetworkTransport::OnSystemVoipStateChanged(const SystemVoipState& state) {
    bool changed = false;
    bool noHandle = false;
    std::shared_ptr<SystemVoipReceiver> dropped;
    {
        std::lock_guard<std::mutex> lock(systemVoipMutex_);
        changed = systemVoipPassthrough_ != state.passthrough_ ||
                  systemVoipMicrophoneMuted_ != state.microphone_muted_ ||
                  systemVoipStatus_ != state.status_;
        systemVoipPassthrough_ = state.passthrough_;
        systemVoipMicrophoneMuted_ = state.microphone_muted_;
        systemVoipStatus_ = state.status_;
        if (state.passthrough_) {
            if (state.shared_memory_handle_ == kNoSharedMemoryHandle) {
                noHandle = true;
            } else {
                auto receiver =
                    std::make_shared<SystemVoipReceiver>(state.shared_memory_handle_, this);
                // Should a block arrive at once, IsSystemVoipPassthrough makes it wait for this
                // lock, so it is judged by the new state.
                receiver->Start();
                dropped = std::move(systemVoipReceiver_);
                systemVoipReceiver_ = std::move(receiver);
            }
        } else {
            dropped = std::move(systemVoipReceiver_);
        }
    }
    // Released outside the lock: the old receiver may be delivering a block that waits for
    // systemVoipMutex_, and ending it from under that lock could then never finish.
    dropped.reset();
    // Logged with no lock held: the host's log function may ask for the state again.
    if (noHandle) Log(__FILE__, "passthrough enabled but shared memory handle is -1");
    if (!changed) return;
    Log(__FILE__, "SystemVoip state changed, updating mute");
    UpdateConnectionsMuteState();
    Context* context = context_.load();
    if (context == nullptr) return;
    SystemVoipState copy = state;
    context->PostMessage(MessageWithSystemVoipState::Create(
        qvnMessage_Notification_Voip_SystemVoipState, std::move(copy), 0));
}

// Adds voice connections and removes none: peers left out of the list keep theirs. The new ones
// are created but not told to connect. The set drops duplicates, so 5, 5, 9 with 9 already present
// creates just one, for 5.
void P2PNetworkTransport::SetSystemVoipPeers(const qvnID* peerIds, size_t count) {
    if (!IsSystemVoipPassthrough() || peerIds == nullptr) return;
    std::set<uint64_t> missing(peerIds, peerIds + count);
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        for (auto it = missing.begin(); it != missing.end();) {
            if (connections_.count({*it, kConnectionTypeVoice}) != 0)
                it = missing.erase(it);
            else
                ++it;
        }
    }
    // Outside the locked block, as GetOrCreateConnection takes connectionsMutex_ itself.
    for (uint64_t peer : missing) GetOrCreateConnection(peer, kConnectionTypeVoice, nullptr);
}

void P2PNetworkTransport::OnSystemVoipPCM(qvnID peerId, const int16_t* samples, size_t count,
                                          uint32_t rtpTimestamp) {
    if (!IsSystemVoipPassthrough()) return;
    std::shared_ptr<VoipConnection> connection = FindVoipConnection(peerId);
    if (!connection) {
        size_t peers;
        {
            std::lock_guard<std::mutex> lock(connectionsMutex_);
            peers = connections_.size();
        }
        Log(__FILE__, "No peer for %llu, adding, peers size %d",
            static_cast<unsigned long long>(peerId), static_cast<int>(peers));
        SetSystemVoipPeers(&peerId, 1);
        connection = FindVoipConnection(peerId);
        // Still null if passthrough ended in between or no voice connection could be made; the
        // block is then dropped.
        if (!connection) return;
    }
    // Enters by the same method as audio from the library, as 16-bit mono, so the host reads both
    // kinds through the same GetPCM calls.
    connection->OnAudioData(samples, 16, HasVoiceDataConstants::kInputSampleRate, 1, count,
                            rtpTimestamp);
}

bool P2PNetworkTransport::IsSystemVoipPassthrough() {
    std::lock_guard<std::mutex> lock(systemVoipMutex_);
    return systemVoipPassthrough_;
}

SystemVoipState P2PNetworkTransport::GetSystemVoipState() {
    std::lock_guard<std::mutex> lock(systemVoipMutex_);
    SystemVoipState state;
    state.microphone_muted_ = systemVoipMicrophoneMuted_;
    state.passthrough_ = systemVoipPassthrough_;
    // The handle is not given out here: the result says "none" even while a receiver is using one.
    state.shared_memory_handle_ = kNoSharedMemoryHandle;
    state.status_ = systemVoipStatus_;
    return state;
}

// Stays false from the start of a receiver until its first block, and becomes false again when a
// new receiver replaces it.
bool P2PNetworkTransport::HasSystemVoipAudio() {
    std::lock_guard<std::mutex> lock(systemVoipMutex_);
    return systemVoipReceiver_ && systemVoipReceiver_->IsReceiving();
}

bool P2PNetworkTransport::IsSystemVoipActive() {
    std::lock_guard<std::mutex> lock(systemVoipMutex_);
    // Active status with passthrough on counts as not active here, because the audio then comes
    // through this transport and must stay readable.
    return !systemVoipPassthrough_ && systemVoipStatus_ == qvnSystemVoipStatus_Active;
}

qvnVoipDtxState P2PNetworkTransport::GetIsConnectionUsingDtx(qvnID peerId) {
    auto connection = FindVoipConnection(peerId);
    return connection ? connection->GetDtxState() : qvnVoipDtxState_Unknown;
}

// Unknown has two meanings: there is no voice connection, or its rate is not one that BitrateOf
// lists.
qvnVoipBitrate P2PNetworkTransport::GetLocalBitrate(qvnID peerId) {
    auto connection = FindVoipConnection(peerId);
    return connection ? BitrateOf(connection->GetLocalBitrate()) : qvnVoipBitrate_Unknown;
}

qvnVoipBitrate P2PNetworkTransport::GetRemoteBitrate(qvnID peerId) {
    auto connection = FindVoipConnection(peerId);
    return connection ? BitrateOf(connection->GetRemoteBitrate()) : qvnVoipBitrate_Unknown;
}

// Null throws instead of being ignored. The bitrate is stored here and used even if the real-time
// base comes later; the DTX choice goes straight to the factory and takes effect only if there is
// one now.
void P2PNetworkTransport::SetNewConnectionOptions(const qvnVoipOptions* options) {
    if (options == nullptr)
        throw QVNPlatformException("Voip options must be passed in to set new connection options");
    audioBitrate_.store(BitsPerSecondOf(options->bitrateForNewConnections));
    std::shared_ptr<RtcBase> rtcBase = GetRtcBase();
    if (!rtcBase) return;
    if (quiven::p2p::PeerConnectionFactory* factory = rtcBase->GetFactory())
        factory->SetDtxEnabled(options->createNewConnectionUseDtx == qvnVoipDtxState_Enabled);
}

// Acts on the present factory only: without a base or a factory the call does nothing, and the
// device ids are not kept for later.
void P2PNetworkTransport::SetAudioDevices(const std::string& inputDeviceId,
                                          const std::string& outputDeviceId) {
    std::shared_ptr<RtcBase> rtcBase = GetRtcBase();
    if (!rtcBase) return;
    if (quiven::p2p::PeerConnectionFactory* factory = rtcBase->GetFactory())
        factory->SetAudioDevices(inputDeviceId.c_str(), outputDeviceId.c_str());
}

}  // namespace Platform
}  // namespace QVN
