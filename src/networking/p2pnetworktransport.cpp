#include "networking/p2pnetworktransport.h"

#include <chrono>
#include <cstdlib>
#include <vector>

#include "base/log.h"
#include "features/matchmaking/matchmaking.h"
#include "features/rooms/roommanager.h"
#include "networking/dataconnection.h"
#include "networking/signalmessage.h"
#include "p2p/rtcbase.h"
#include "runtime/context.h"
#include "runtime/threadpoolfunctioncallprocessor.h"

#ifndef QVN_STUN_HOST
#define QVN_STUN_HOST "stun.quiven.com"
#endif

namespace QVN {
namespace Platform {

namespace {

constexpr const char kSendPacketTag[] = "QVN::Platform::P2PNetworkTransport::SendPacket";
constexpr const char kConnectTag[] = "QVN::Platform::P2PNetworkTransport::Connect";
constexpr const char kAcceptTag[] = "QVN::Platform::P2PNetworkTransport::Accept";
constexpr const char kPingTag[] = "QVN::Platform::P2PNetworkTransport::Ping";
constexpr const char kSendToRoomTag[] = "QVN::Platform::P2PNetworkTransport::SendToRoom";
constexpr const char kOnSignalMessageTag[] = "QVN::Platform::P2PNetworkTransport::OnSignalMessage";

uint64_t WallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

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
        quiven::p2p::PeerConnectionFactory* factory = rtcBase_->GetFactory();
        return factory != nullptr ? factory->CreateConnection(options, callbacks) : nullptr;
    }
    void Free(quiven::p2p::PeerConnection* connection) override {
        rtcBase_->FreeConnection(connection);
    }

private:
    std::shared_ptr<RtcBase> rtcBase_;
};

// Tells a peer that the host closed its connection: one close message, never repeated.
class NotifyConnectionClosedRequest : public Request {
public:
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

SequencedRunner::SequencedRunner() : processor_(new ThreadPoolFunctionCallProcessor(1)) {
    MarkWorkerThread(processor_.get());
}

SequencedRunner::~SequencedRunner() {
    processor_->Stop();
}

bool SequencedRunner::IsCurrent() const {
    return CurrentProcessor() == processor_.get();
}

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

P2PNetworkTransport::P2PNetworkTransport()
    : createdMs_(WallClockMs()),
      staleConnectionTimer_(std::make_shared<StaleConnectionTimer>(this)),
      runner_(std::make_shared<SequencedRunner>()),
      stunUrl_(ConfiguredStunUrl()),
      clock_(&NowMilliseconds) {}

P2PNetworkTransport::~P2PNetworkTransport() {
    runner_.reset();
    staleConnectionTimer_.reset();
    std::map<ConnectionKey, std::shared_ptr<BaseConnection>> connections;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        connections.swap(connections_);
        incomingPackets_.clear();
    }
    connections.clear();
    connectionSource_.reset();
    rtcBase_.reset();
}

void P2PNetworkTransport::Start(Context* context) {
    context_.store(context);
    staleConnectionTimer_->Start(context);
}

void P2PNetworkTransport::SetRtcBase(std::shared_ptr<RtcBase> rtcBase) {
    std::lock_guard<std::mutex> lock(seamsMutex_);
    rtcBase_ = rtcBase;
    if (!connectionSource_ && rtcBase)
        connectionSource_ = std::make_shared<RtcBaseConnectionSource>(std::move(rtcBase));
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

uint64_t P2PNetworkTransport::GetLocalUserId() const {
    Context* context = context_.load();
    return context != nullptr ? context->GetUserId() : 0;
}

void P2PNetworkTransport::LogInvalidPeer(uint64_t peerId, uint8_t type, const char* tag,
                                         const std::string& extra) {
    Context* context = context_.load();
    PlatformIntegration* platform = context != nullptr ? context->GetPlatform() : nullptr;
    if (platform == nullptr) return;
    const std::string peer = std::to_string(peerId);
    std::vector<qvnLogItem> items;
    items.push_back({"peer_id", peer.c_str()});
    items.push_back({"connection_type", type == kConnectionTypeData    ? "data"
                                        : type == kConnectionTypeVoice ? "voip"
                                                                       : ""});
    if (tag != nullptr) items.push_back({"tag", tag});
    if (!extra.empty()) items.push_back({"extra_data", extra.c_str()});
    platform->LogPlatformEvent("networking_invalid_peer", items.data(), items.size());
}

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
            const ConnectionId id{createdMs_, nextConnectionSeq_.fetch_add(1)};
            created = std::make_shared<DataConnection>(peerId, id, this, runner_);
            connection = created;
        } else if (type == kConnectionTypeVoice) {
            VoiceConnectionFactory factory;
            {
                std::lock_guard<std::mutex> seams(seamsMutex_);
                factory = voiceConnectionFactory_;
            }
            if (!factory) {
                Log(__FILE__, "Peer %llu:voice: voice connections are not available; dropped",
                    static_cast<unsigned long long>(peerId));
                return nullptr;
            }
            const ConnectionId id{createdMs_, nextConnectionSeq_.fetch_add(1)};
            connection = factory(peerId, id, this);
            if (!connection) return nullptr;
        } else {
            return nullptr;
        }
        connections_.emplace(ConnectionKey{peerId, type}, connection);
    }
    if (created) created->Start();
    return connection;
}

std::shared_ptr<BaseConnection> P2PNetworkTransport::FindConnection(uint64_t peerId, uint8_t type) {
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    auto it = connections_.find({peerId, type});
    return it != connections_.end() ? it->second : nullptr;
}

std::shared_ptr<DataConnection> P2PNetworkTransport::GetOrCreateDataConnection(uint64_t peerId,
                                                                               const char* tag) {
    return std::static_pointer_cast<DataConnection>(
        GetOrCreateConnection(peerId, kConnectionTypeData, tag));
}

std::shared_ptr<DataConnection> P2PNetworkTransport::FindDataConnection(uint64_t peerId) {
    return std::static_pointer_cast<DataConnection>(FindConnection(peerId, kConnectionTypeData));
}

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

void P2PNetworkTransport::DeliverPacket(std::unique_ptr<Packet> packet) {
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    incomingPackets_.push_back(std::move(packet));
    incomingEmpty_.store(false);
}

bool P2PNetworkTransport::SendPacket(uint64_t peerId, size_t size, const void* bytes,
                                     int sendPolicy) {
    if (bytes == nullptr && size > 0) return false;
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

std::shared_ptr<RoomState> CurrentRoom(Context* context) {
    RoomManager* rooms = context != nullptr ? context->GetRoomManager() : nullptr;
    return rooms != nullptr ? rooms->GetCurrentRoomState() : nullptr;
}

}  // namespace

bool P2PNetworkTransport::ShouldAutoAccept(uint64_t peerId, uint8_t type) {
    std::shared_ptr<RoomState> room = CurrentRoom(context_.load());
    if (!room) return false;
    {
        std::lock_guard<std::mutex> lock(acceptForRoomMutex_);
        if (acceptForRoom_.count({room->GetRoomID(), type}) == 0) return false;
    }
    return room->ContainsUser(peerId);
}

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
        acceptForRoom_.insert({room->GetRoomID(), kConnectionTypeData});
    }
    for (uint64_t member : room->GetUserIDs()) {
        if (std::shared_ptr<BaseConnection> connection =
                FindConnection(member, kConnectionTypeData))
            connection->Accept();
    }
    return true;
}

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
    auto taken = std::make_shared<std::vector<std::shared_ptr<BaseConnection>>>();
    {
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

void P2PNetworkTransport::SetRemoteConnectionId(uint64_t peerId, uint8_t type, ConnectionId id) {
    std::lock_guard<std::mutex> lock(remoteIdsMutex_);
    auto it = remoteConnectionIds_.find({peerId, type});
    if (it == remoteConnectionIds_.end())
        remoteConnectionIds_.emplace(ConnectionKey{peerId, type}, id);
    else if (it->second < id)
        it->second = id;
}

void P2PNetworkTransport::SweepStaleConnections() {
    std::vector<std::pair<std::shared_ptr<BaseConnection>, qvnPeerConnectionState>> removed;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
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

}  // namespace Platform
}  // namespace QVN
