#pragma once

// The Context's networking object over the peer-to-peer library: one connection per (peer,
// connection type), packets, pings, room-wide operations and incoming signalling.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "networking/connectionid.h"
#include "quiven/p2p.h"
#include "runtime/networktransport.h"
#include "runtime/timer.h"

namespace QVN {
namespace Platform {

class BaseConnection;
class FunctionCallProcessor;
class P2PNetworkTransport;
class RtcBase;
class SystemVoipReceiver;
class ThreadPoolFunctionCallProcessor;
class VoipConnection;

// Runs tasks one after another on its own worker thread; a task asked for on that thread runs
// at once.
class SequencedRunner {
public:
    SequencedRunner();
    ~SequencedRunner();
    SequencedRunner(const SequencedRunner&) = delete;
    SequencedRunner& operator=(const SequencedRunner&) = delete;

    void Run(std::function<void()> task);
    bool IsCurrent() const;

private:
    std::unique_ptr<ThreadPoolFunctionCallProcessor> processor_;
};

// Where connections get their library connections: the real-time base's factory, or a test's.
class PeerConnectionSource {
public:
    virtual ~PeerConnectionSource() = default;
    virtual quiven::p2p::PeerConnection* Create(
        const quiven::p2p::PeerConnectionOptions& options,
        quiven::p2p::PeerConnectionCallbacks* callbacks) = 0;
    virtual void Free(quiven::p2p::PeerConnection* connection) = 0;
};

// Sweeps the transport's connections every second.
class StaleConnectionTimer : public Timer {
public:
    static constexpr int64_t kIntervalMs = 1000;
    explicit StaleConnectionTimer(P2PNetworkTransport* transport)
        : Timer(kIntervalMs, kIntervalMs), transport_(transport) {}
    TimerAction OnFire() override;

private:
    P2PNetworkTransport* transport_;
};

// The STUN server every library connection gets first: "stun:" host ":3478", the host being the
// build setting QVN_STUN_HOST, overridden at run time by the environment variable of that name.
std::string ConfiguredStunUrl();

// The networking object is also the VoIP face (voice connections of type 2 in the same map as
// the data connections) and, registered with the real-time base, the processor of captured
// microphone audio that runs the host's filter.
class P2PNetworkTransport : public NetworkTransport,
                            public VoipInterface,
                            public quiven::p2p::MicrophoneProcessor {
public:
    using ConnectionKey = std::pair<uint64_t, uint8_t>;
    // Makes the voice connection (type 2) of a peer. Unset until voice connections exist: a
    // voice signal is then logged and dropped.
    using VoiceConnectionFactory = std::function<std::shared_ptr<BaseConnection>(
        uint64_t peerId, ConnectionId localId, P2PNetworkTransport* transport)>;
    // Whether a user is someone this user deals with; room members are known without it. Unset,
    // the candidates of the user's current matchmaking are.
    using KnownPeerCheck = std::function<bool(uint64_t peerId)>;

    P2PNetworkTransport();
    ~P2PNetworkTransport() override;

    // NetworkTransport.
    void Start(Context* context) override;
    void SetRtcBase(std::shared_ptr<RtcBase> rtcBase) override;
    std::unique_ptr<Packet> ReadPacket() override;
    bool SendPacket(uint64_t peerId, size_t size, const void* bytes, int sendPolicy) override;
    void Connect(uint64_t peerId) override;
    void Accept(uint64_t peerId) override;
    void Close(uint64_t peerId) override;
    bool IsConnected(uint64_t peerId) override;
    void Ping(uint64_t peerId, PingCallback callback) override;
    bool AcceptForRoom() override;
    bool SendToRoom(size_t size, const void* bytes, int sendPolicy) override;
    void CloseForRoom() override;
    void OnSignalMessage(uint64_t senderId, const std::string& blob) override;
    VoipInterface* GetVoip() override { return this; }

    // VoipInterface.
    void StartVoip(qvnID peerId) override;
    void StopVoip(qvnID peerId) override;
    void AcceptVoip(qvnID peerId) override;
    size_t GetPCM(qvnID peerId, int16_t* buffer, size_t size) override;
    size_t GetPCMFloat(qvnID peerId, float* buffer, size_t size) override;
    size_t GetPCMSize(qvnID peerId) override;
    void SetOutputSampleRate(qvnVoipSampleRate rate) override;
    void SetMicrophoneFilterCallback(qvnVoipMicrophoneFilterCallback callback) override;
    void SetMicrophoneFilterCallbackWithFixedSizeBuffer(qvnVoipMicrophoneFilterCallback callback,
                                                        size_t size) override;
    void SetMicrophoneMuted(qvnVoipMuteState state) override;
    void UpdateConnectionsMuteState() override;
    uint32_t GetSyncTimestamp(qvnID peerId) override;
    size_t GetPCMWithTimestamp(qvnID peerId, int16_t* buffer, size_t size,
                               uint32_t* timestamp) override;
    size_t GetPCMWithTimestampFloat(qvnID peerId, float* buffer, size_t size,
                                    uint32_t* timestamp) override;
    void OnSystemVoipStateChanged(const SystemVoipState& state) override;
    void SetSystemVoipPeers(const qvnID* peerIds, size_t count) override;
    void OnSystemVoipPCM(qvnID peerId, const int16_t* samples, size_t count,
                         uint32_t rtpTimestamp) override;
    bool IsSystemVoipPassthrough() override;
    SystemVoipState GetSystemVoipState() override;
    bool HasSystemVoipAudio() override;
    bool IsSystemVoipActive() override;
    int GetPlaybackMode() override { return 0; }
    qvnVoipDtxState GetIsConnectionUsingDtx(qvnID peerId) override;
    qvnVoipBitrate GetLocalBitrate(qvnID peerId) override;
    qvnVoipBitrate GetRemoteBitrate(qvnID peerId) override;
    void SetNewConnectionOptions(const qvnVoipOptions* options) override;
    void SetAudioDevices(const std::string& inputDeviceId,
                         const std::string& outputDeviceId) override;

    // The host's microphone filter over one captured block (the library's audio thread).
    void ProcessMicrophoneData(int16_t* samples, uint64_t count, uint32_t sampleRate,
                               int32_t channels) override;
    // Owned by the Context, not by the library's reference count.
    void AddRef() override {}
    void Release() override {}

    // What the voice connections read.
    int32_t GetOutputSampleRate() const { return outputSampleRate_.load(); }
    qvnVoipMuteState GetMicrophoneMuteState() const {
        return static_cast<qvnVoipMuteState>(microphoneMuteState_.load());
    }

    // What the connections use. GetOrCreateConnection answers null only for a type it cannot
    // make.
    std::shared_ptr<BaseConnection> GetOrCreateConnection(uint64_t peerId, uint8_t type,
                                                          const char* tag,
                                                          const std::string& extra = {});
    std::shared_ptr<BaseConnection> FindConnection(uint64_t peerId, uint8_t type);
    void RemoveConnection(const std::shared_ptr<BaseConnection>& connection, bool notify);
    void NotifyConnectionClosed(const std::shared_ptr<BaseConnection>& connection, bool notify);
    void DeliverPacket(std::unique_ptr<Packet> packet);
    uint64_t NextSignalMessageId() { return nextSignalMessageId_.fetch_add(1); }
    std::optional<ConnectionId> GetRemoteConnectionId(uint64_t peerId, uint8_t type);
    void SetRemoteConnectionId(uint64_t peerId, uint8_t type, ConnectionId id);
    bool ShouldAutoAccept(uint64_t peerId, uint8_t type);
    // Whether a peer's internal (system) connection is taken without the host's accept: a
    // member of the current room, or a peer the known-peer check names.
    bool IsKnownPeer(uint64_t peerId);
    void SweepStaleConnections();

    Context* GetContext() const { return context_.load(); }
    uint64_t GetLocalUserId() const;
    std::shared_ptr<SequencedRunner> GetRunner() const { return runner_; }
    // The options of library connections made now (the audio bitrate follows the VoIP
    // options).
    quiven::p2p::PeerConnectionOptions GetConnectionOptions() const;
    const std::string& GetStunUrl() const { return stunUrl_; }
    std::shared_ptr<PeerConnectionSource> GetConnectionSource();
    uint64_t GetCreatedMs() const { return createdMs_; }

    // Seams: the monotonic clock of the connections' time-outs, the library connections, the
    // voice connections, the known-peer check. Set before the transport is used; the clock
    // may also be changed while it is (a test host moves it ahead).
    void SetClock(uint64_t (*clock)()) { clock_.store(clock); }
    uint64_t NowMs() const { return clock_.load()(); }
    void SetConnectionSource(std::shared_ptr<PeerConnectionSource> source);
    void SetVoiceConnectionFactory(VoiceConnectionFactory factory);
    void SetKnownPeerCheck(KnownPeerCheck check);

private:
    // Sets the filter and its block size (0: whole blocks); from inside the filter, once the
    // block it runs on is done.
    void SetFilter(qvnVoipMicrophoneFilterCallback callback, size_t size);
    void LogInvalidPeer(uint64_t peerId, uint8_t type, const char* tag, const std::string& extra);
    std::shared_ptr<class DataConnection> GetOrCreateDataConnection(uint64_t peerId,
                                                                    const char* tag);
    std::shared_ptr<class DataConnection> FindDataConnection(uint64_t peerId);
    std::shared_ptr<VoipConnection> FindVoipConnection(uint64_t peerId);
    // The peer's voice connection for a PCM read: none while the system VoIP is active.
    std::shared_ptr<VoipConnection> VoipConnectionForRead(uint64_t peerId);
    std::vector<std::shared_ptr<BaseConnection>> AllConnections();
    std::shared_ptr<RtcBase> GetRtcBase();
    void QueueCloseNotice(const std::shared_ptr<BaseConnection>& connection);
    // Posts a function call that holds `held` so that the last references go on a worker.
    void ReleaseOnWorker(std::shared_ptr<void> held);

    std::shared_ptr<RtcBase> rtcBase_;
    const uint64_t createdMs_;
    std::atomic<Context*> context_{nullptr};
    std::map<ConnectionKey, std::shared_ptr<BaseConnection>> connections_;
    // Every connection made and not yet gone (in the map or not), for the destructor.
    std::vector<std::weak_ptr<BaseConnection>> madeConnections_;
    std::map<ConnectionKey, ConnectionId> remoteConnectionIds_;
    std::set<std::pair<uint64_t, uint8_t>> acceptForRoom_;
    std::atomic<uint64_t> nextSignalMessageId_{1};
    std::atomic<uint64_t> nextConnectionSeq_{0};
    std::deque<std::unique_ptr<Packet>> incomingPackets_;
    std::atomic<bool> incomingEmpty_{true};
    std::shared_ptr<StaleConnectionTimer> staleConnectionTimer_;
    std::mutex connectionsMutex_;
    std::mutex acceptForRoomMutex_;
    std::mutex remoteIdsMutex_;
    std::shared_ptr<SequencedRunner> runner_;
    quiven::p2p::PeerConnectionOptions connectionOptions_;
    const std::string stunUrl_;
    std::atomic<uint64_t (*)()> clock_;
    std::mutex seamsMutex_;
    std::shared_ptr<PeerConnectionSource> connectionSource_;
    VoiceConnectionFactory voiceConnectionFactory_;
    KnownPeerCheck knownPeerCheck_;

    // VoIP.
    std::atomic<int32_t> outputSampleRate_{48000};
    std::atomic<int64_t> audioBitrate_;
    // Guards the filter, which the host sets while the audio thread runs it.
    std::mutex filterMutex_;
    qvnVoipMicrophoneFilterCallback microphoneFilter_ = nullptr;
    // 0: whole blocks; otherwise the filter sees blocks of at most this many samples.
    size_t filterBufferSize_ = 0;
    std::vector<int16_t> filterBuffer_;
    // A filter set from inside the filter: it takes over once the block is done.
    struct PendingFilter {
        qvnVoipMicrophoneFilterCallback callback;
        size_t size;
    };
    std::optional<PendingFilter> pendingFilter_;
    std::atomic<int32_t> microphoneMuteState_{qvnVoipMuteState_Unmuted};
    std::mutex systemVoipMutex_;
    bool systemVoipPassthrough_ = false;
    qvnVoipMuteState systemVoipMicrophoneMuted_ = qvnVoipMuteState_Unknown;
    qvnSystemVoipStatus systemVoipStatus_ = qvnSystemVoipStatus_Unknown;
    std::shared_ptr<SystemVoipReceiver> systemVoipReceiver_;
};

}  // namespace Platform
}  // namespace QVN
