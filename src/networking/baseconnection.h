#pragma once

// One connection of one kind to one remote user: acceptance, TURN allocation, ICE negotiation,
// the library connection and the signalling exchange with the peer. The transport owns it;
// everything else holds weak references.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "networking/connectionid.h"
#include "networking/signalmessage.h"
#include "quiven/p2p.h"
#include "qvn_Enums.h"
#include "qvn_MessageType.h"

namespace QVN {
namespace Platform {

class P2PNetworkTransport;
class PeerConnectionSource;
struct NetworkingPeer;

// A TURN (or STUN) server for the library connection.
struct IceServer {
    std::string url;
    std::string username;
    std::string password;
};

// 0 INITIALIZED, 1 WAIT_ACCEPT, 2 TURN_ALLOCATE, 3 CONNECTING, 4 CONNECTED.
enum ConnectionState : uint8_t {
    kStateInitialized = 0,
    kStateWaitAccept = 1,
    kStateTurnAllocate = 2,
    kStateConnecting = 3,
    kStateConnected = 4,
};

const char* ConnectionStateName(uint8_t state);
// "qvnPeerState_Connected", "qvnPeerState_Timeout", "qvnPeerState_Closed" or "Unknown".
const char* PeerStateToString(qvnPeerConnectionState state);

// The mutex of a connection's state. The host's log function may call any export, and an export
// that reaches a connection takes its mutex: the lines a connection logs while the calling
// thread holds one of these mutexes are therefore delivered once that thread holds none.
class ConnectionMutex {
public:
    void lock();
    void unlock();
    // Formats a line for the log: logged at once, or kept until the calling thread has let go
    // of every connection mutex it holds.
    static void Log(const char* sourceFile, const char* format, ...)
        __attribute__((format(printf, 2, 3)));

private:
    std::mutex mutex_;
};

class BaseConnection : public std::enable_shared_from_this<BaseConnection> {
public:
    // A connection that is not CONNECTED this long after its last state change times out.
    static constexpr uint64_t kTimeoutMs = 15000;

    BaseConnection(uint64_t peerId, uint8_t connectionType, ConnectionId localId,
                   P2PNetworkTransport* transport);
    virtual ~BaseConnection();
    BaseConnection(const BaseConnection&) = delete;
    BaseConnection& operator=(const BaseConnection&) = delete;

    void Connect();
    void EnsureConnecting();
    void Accept();
    void OnSignalMessage(std::unique_ptr<SignalMessage> message);
    // The TURN servers of the allocation, or the error that ended it.
    void OnTurnAllocated(std::vector<IceServer> servers, std::optional<Error> error);
    void SendSignalMessage(std::unique_ptr<SignalMessage> message);
    void PostPeerMessage(qvnMessageType type, const NetworkingPeer& peer);
    void LogStateChangeEvent(qvnPeerConnectionState state);

    // Library callbacks (through ConnectionCallbacks).
    void OnIceConnectionStateChange(int32_t iceState);
    void OnLocalSignal(int32_t webrtcType, const char* text);

    // Sends on a library data channel; false without a library connection.
    bool SendData(int32_t channelId, const uint8_t* bytes, size_t length);
    // Opens a library data channel (nothing without a library connection).
    void CreateDataChannel(int32_t channelId, int32_t kind);
    // Frees the library connection now. Once this returns no library callback of this
    // connection runs any more (the library waits for one in flight), unless it is called from
    // inside such a callback. The transport calls it before it goes.
    void FreePeerConnection();

    uint64_t GetPeerId() const { return peerId_; }
    uint8_t GetConnectionType() const { return connectionType_; }
    ConnectionId GetLocalId() const { return localId_; }
    uint8_t GetState() const { return state_.load(); }
    bool WasConnected() const { return wasConnected_.load(); }
    P2PNetworkTransport* GetTransport() const { return transport_; }
    std::optional<ConnectionId> GetExpectedRemoteId();

    // Overridden by the connection kinds.
    virtual void OnPeerConnectionCreated(bool answering) = 0;
    virtual void OnInternalStateChange(uint8_t state) = 0;
    virtual void OnConnectRequest() = 0;
    virtual void OnConnect() {}
    virtual void OnAccept() {}
    virtual void OnStateChange(qvnPeerConnectionState state) = 0;
    virtual void OnChannelStateChange(int32_t /*channelId*/, int32_t /*state*/) {}
    virtual void OnChannelData(int32_t /*channelId*/, const uint8_t* /*bytes*/, size_t /*length*/) {
    }
    virtual void OnAudioData(const void* /*samples*/, int32_t /*bitsPerSample*/,
                             int32_t /*sampleRate*/, size_t /*channels*/, size_t /*frames*/,
                             uint32_t /*rtpTimestamp*/) {}
    virtual void ApplyMicrophoneMute() {}
    virtual bool IsInternal() const { return false; }
    virtual bool IsIdle() = 0;
    virtual bool IsTimedOut();

protected:
    // "Peer %llu:%s: " and the text.
    void LogPeer(const char* sourceFile, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    uint64_t NowMs() const;
    uint64_t LastStateChangeMs() const { return lastStateChangeMs_.load(); }
    // The library connection, null until it is made; it lives as long as this connection.
    quiven::p2p::PeerConnection* GetPeerConnection();

private:
    using Lock = std::unique_lock<ConnectionMutex>;

    void SetState(uint8_t state, Lock& lock);
    void CreatePeerConnection(Lock& lock);
    void Flush(Lock& lock);
    void OnWebRtcSignal(const WebRtcSignalMessage& message);
    // 0 accept, 1 ignore, 2 replace, 3 replace when disconnected.
    int CheckConnectionId(const SignalMessage& message);
    void SendAck(uint64_t id);
    void RemoveSelf();

    P2PNetworkTransport* const transport_;
    std::atomic<uint64_t> lastStateChangeMs_;
    const uint64_t peerId_;
    const uint8_t connectionType_;
    const ConnectionId localId_;
    std::atomic<uint8_t> state_{kStateInitialized};
    std::atomic<bool> wasConnected_{false};
    uint8_t remoteDescriptionApplied_ = 0;
    bool localOfferPending_ = false;
    bool destroyOnDisconnect_ = false;
    std::optional<ConnectionId> remoteId_;
    std::deque<WebRtcSignalMessage> queuedRemoteSignals_;
    std::vector<IceServer> iceServers_;
    ConnectionMutex mutex_;
    std::unordered_map<uint64_t, std::shared_ptr<SignalMessageSendTimer>> pendingSends_;
    std::unordered_set<uint64_t> receivedIds_;
    quiven::p2p::PeerConnection* peerConnection_ = nullptr;
    // Where peerConnection_ came from and goes back to.
    std::shared_ptr<PeerConnectionSource> connectionSource_;
    bool peerConnectionCreated_ = false;
};

// The library's callbacks of one connection: each locks a weak reference and does nothing once
// the connection is gone.
class ConnectionCallbacks : public quiven::p2p::PeerConnectionCallbacks {
public:
    explicit ConnectionCallbacks(std::weak_ptr<BaseConnection> connection)
        : connection_(std::move(connection)) {}
    void OnChannelStateChange(int32_t channelId, int32_t state) override;
    void OnChannelData(int32_t channelId, const uint8_t* bytes, size_t length) override;
    void OnAudioData(const char* streamId, const void* samples, int32_t bitsPerSample,
                     int32_t sampleRate, size_t channels, size_t frames,
                     uint32_t rtpTimestamp) override;
    void OnIceConnectionStateChange(int32_t state) override;
    void OnRemoteStreamAdded(const char*) override {}
    void OnRemoteStreamRemoved(const char*) override {}
    void OnRemoteStreamValue(const char*, int64_t) override {}
    void OnLocalSignal(int32_t webrtcType, const char* text) override;
    void AddRef() override { references_.fetch_add(1); }
    void Release() override {
        if (references_.fetch_sub(1) == 1) delete this;
    }

private:
    template <typename F>
    void With(F&& f);

    std::weak_ptr<BaseConnection> connection_;
    std::atomic<int32_t> references_{0};
};

}  // namespace Platform
}  // namespace QVN
