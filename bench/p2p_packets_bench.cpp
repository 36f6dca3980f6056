// Reliable packets between two processes on loopback: throughput and round-trip time, through
// the library's networking exports beside the peer-to-peer library (libqvnp2p.so) driven
// directly. Each side runs one forked peer process that echoes round-trip probes and
// acknowledges each batch; signalling between the two processes travels over a socket pair.
//
// - BM_BarePackets / BM_BareRoundTrip: a PeerConnection of the library, reliable channel 2.
// - BM_OursPackets / BM_OursRoundTrip: qvn_Net_SendPacket / qvn_Net_ReadPacket on a Context
//   whose networking object is the library's peer-to-peer transport; the transport's signalling
//   blobs ("/networking_send_blob") are carried by the socket pair instead of the web API. The
//   transport is part of the networking layer; without it these two report an error.
//
// Packets are 1200 bytes, in batches of kBatch; the batch's last packet asks the peer for an
// acknowledgement. A round trip is one 17-byte packet echoed back.
//
// Each kind connects one pair, on its first use, for the whole run (the benchmark library calls
// a benchmark function several times while it settles the iteration count); the peer process
// ends when its signalling socket closes, at the end of the run or when this process dies. Both
// sides aim the STUN server at loopback, so that no name is looked up outside the machine.

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "fdio.h"
#include "quiven/p2p.h"
#include "qvn_Core.h"
#include "qvn_Message.h"
#include "qvn_MessageType.h"
#include "qvn_Networking.h"
#include "runtime/context.h"
#include "runtime/networktransport.h"
#include "runtime/threadpoolrequestprocessor.h"
#include "services/contextservices.h"
#include "support/fakeplatform.h"
#include "support/quietcallbacks.h"

#if __has_include("networking/p2pnetworktransport.h")
#include "networking/p2pnetworktransport.h"
#define QVN_BENCH_HAS_TRANSPORT 1
#else
#define QVN_BENCH_HAS_TRANSPORT 0
#endif

namespace {

constexpr size_t kPacketBytes = 1200;
constexpr int kBatch = 256;
constexpr int kWarmUpBatches = 4;
constexpr size_t kProbeBytes = 17;
constexpr uint64_t kFirstUser = 1001;
constexpr uint64_t kSecondUser = 1002;
constexpr auto kConnectTimeout = std::chrono::seconds(30);
constexpr auto kAnswerTimeout = std::chrono::seconds(10);

// Packet kinds (first byte).
constexpr char kData = 'D';
constexpr char kLast = 'L';  // last of a batch: the peer acknowledges
constexpr char kAck = 'A';
constexpr char kProbe = 'P';  // echoed as it is

// ---- Framed signalling over a socket: type (int32), length (uint32), text -------------------

using QVNBench::ReadAll;
using QVNBench::WriteAll;

class SignalPipe {
public:
    explicit SignalPipe(int fd) : fd_(fd) {}
    bool Send(int32_t type, const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint32_t size = static_cast<uint32_t>(text.size());
        return WriteAll(fd_, &type, sizeof type) && WriteAll(fd_, &size, sizeof size) &&
               WriteAll(fd_, text.data(), text.size());
    }
    bool Receive(int32_t* type, std::string* text) {
        uint32_t size = 0;
        if (!ReadAll(fd_, type, sizeof *type) || !ReadAll(fd_, &size, sizeof size)) {
            closed_ = true;
            return false;
        }
        text->assign(size, '\0');
        if (size == 0 || ReadAll(fd_, &(*text)[0], size)) return true;
        closed_ = true;
        return false;
    }
    int fd() const { return fd_; }
    // The other process closed its end (or died).
    bool closed() const { return closed_; }

private:
    int fd_;
    std::mutex mutex_;
    std::atomic<bool> closed_{false};
};

// Both sides of every pair: host candidates on loopback only, the STUN server on loopback.
void UseLoopbackOnly() {
    setenv("QVNP2P_LOCAL_ADDRESSES", "127.0.0.1", 1);
    setenv("QVN_STUN_HOST", "127.0.0.1", 1);
}

// ---- The bare library ------------------------------------------------------------------------

class BareCallbacks : public QVNTest::QuietCallbacks {
public:
    explicit BareCallbacks(SignalPipe* pipe) : pipe_(pipe) {}
    void OnChannelStateChange(int32_t id, int32_t state) override {
        if (id == 2 && state == quiven::p2p::kChannelOpen) Push("open");
    }
    void OnChannelData(int32_t id, const uint8_t* bytes, size_t length) override {
        if (id == 2) Push(std::string(reinterpret_cast<const char*>(bytes), length));
    }
    void OnLocalSignal(int32_t type, const char* text) override { pipe_->Send(type, text); }
    void AddRef() override { ++references_; }
    void Release() override { --references_; }

    // The next event ("open" or a packet); false on time-out.
    bool Next(std::string* event, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!cv_.wait_for(lock, timeout, [this] { return !events_.empty(); })) return false;
        *event = std::move(events_.front());
        events_.pop_front();
        return true;
    }

    quiven::p2p::PeerConnection* connection = nullptr;

private:
    void Push(std::string event) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(std::move(event));
        }
        cv_.notify_all();
    }
    SignalPipe* pipe_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::string> events_;
    std::atomic<int> references_{0};
};

// One end of a bare connection: factory, connection, a thread applying the peer's signals.
class BareEnd {
public:
    static constexpr const char* kKind = "bare";
    BareEnd(int fd, bool offer) : pipe_(fd), callbacks_(&pipe_) {
        UseLoopbackOnly();
        quiven::p2p::ConnectionFactoryOptions options;
        factory_ = quiven::p2p::CreateConnectionFactory(&options);
        if (factory_ == nullptr) return;
        quiven::p2p::PeerConnectionOptions connectionOptions;
        connection_ = factory_->CreateConnection(connectionOptions, &callbacks_);
        callbacks_.connection = connection_;
        reader_ = std::thread([this] {
            int32_t type = 0;
            std::string text;
            while (pipe_.Receive(&type, &text)) connection_->ApplyRemoteSignal(type, text.c_str());
        });
        if (offer) {
            connection_->CreateDataChannel(1, quiven::p2p::kUnreliable);
            connection_->CreateDataChannel(2, quiven::p2p::kReliable);
            connection_->CreateOffer();
        }
    }
    ~BareEnd() {
        shutdown(pipe_.fd(), SHUT_RDWR);
        if (reader_.joinable()) reader_.join();
        if (connection_ != nullptr) quiven::p2p::FreeConnection(connection_);
        if (factory_ != nullptr) quiven::p2p::FreeConnectionFactory(factory_);
        close(pipe_.fd());
    }
    bool WaitOpen() {
        std::string event;
        while (callbacks_.Next(
            &event, std::chrono::duration_cast<std::chrono::milliseconds>(kConnectTimeout))) {
            if (event == "open") return true;
        }
        return false;
    }
    bool Send(const std::string& packet) {
        return connection_->SendData(2, reinterpret_cast<const uint8_t*>(packet.data()),
                                     packet.size());
    }
    bool Next(std::string* packet) {
        while (callbacks_.Next(
            packet, std::chrono::duration_cast<std::chrono::milliseconds>(kAnswerTimeout))) {
            if (*packet != "open") return true;
        }
        return false;
    }
    bool ok() const { return connection_ != nullptr; }
    bool closed() const { return pipe_.closed(); }

private:
    SignalPipe pipe_;
    BareCallbacks callbacks_;
    quiven::p2p::PeerConnectionFactory* factory_ = nullptr;
    quiven::p2p::PeerConnection* connection_ = nullptr;
    std::thread reader_;
};

// ---- Ours: a Context with the transport, its signalling carried by the socket pair ------------

// Carries the transport's signalling blobs to the other process; every other web-API call
// fails (the TURN discovery then falls back to host candidates).
class SignalOnlyHttpClient : public QVN::Platform::HttpClient {
public:
    explicit SignalOnlyHttpClient(SignalPipe* pipe) : pipe_(pipe) {}
    void ExecuteAsync(const QVN::Platform::HttpCall& call,
                      QVN::Platform::HttpCompletion completion) override {
        completion(Execute(call));
    }
    QVN::Platform::Result<std::string> Execute(const QVN::Platform::HttpCall& call) override {
        const std::string tail = "/networking_send_blob";
        auto blob = call.params.find("blob");
        if (call.url.size() >= tail.size() &&
            call.url.compare(call.url.size() - tail.size(), tail.size(), tail) == 0 &&
            blob != call.params.end() && pipe_->Send(0, blob->second)) {
            return QVN::Platform::Result<std::string>(std::string("{\"success\":true}"));
        }
        return QVN::Platform::Result<std::string>(
            QVN::Platform::Error(3, "not served in this benchmark", -1, std::string()));
    }

private:
    SignalPipe* pipe_;
};

std::unique_ptr<QVN::Platform::NetworkTransport> MakeTransport() {
#if QVN_BENCH_HAS_TRANSPORT
    return std::make_unique<QVN::Platform::P2PNetworkTransport>();
#else
    return nullptr;
#endif
}

class OursEnd {
public:
    static constexpr const char* kKind = "ours";
    OursEnd(int fd, uint64_t self, uint64_t peer, bool connect) : pipe_(fd), peer_(peer) {
        UseLoopbackOnly();
        std::unique_ptr<QVN::Platform::NetworkTransport> transport = MakeTransport();
        if (transport == nullptr) return;
        QVN::Platform::ContextComponents components;
        components.userId = self;
        components.platform = std::make_unique<FakePlatform>();
        components.httpClient = std::make_unique<SignalOnlyHttpClient>(&pipe_);
        components.networking = std::move(transport);
        // The Context's services, the real-time base among them: it loads the peer-to-peer
        // library that the transport's connections are made with.
        components.makeServices = &QVN::Platform::MakeContextServices;
        context_ = QVN::Platform::Context::CreateAndInitialize(
            std::make_unique<QVN::Platform::ThreadPoolRequestProcessors>(4, 1),
            std::move(components));
        reader_ = std::thread([this] {
            int32_t type = 0;
            std::string blob;
            while (pipe_.Receive(&type, &blob)) {
                context_->GetNetworking()->OnSignalMessage(peer_, blob);
            }
        });
        if (connect) qvn_Net_Connect(peer_);
    }
    ~OursEnd() {
        shutdown(pipe_.fd(), SHUT_RDWR);
        if (reader_.joinable()) reader_.join();
        if (context_ != nullptr) {
            QVN::Platform::Context::TeardownGlobal(std::chrono::milliseconds(0));
        }
        close(pipe_.fd());
    }
    bool ok() const { return context_ != nullptr; }
    // Accepts the peer's request and waits until the connection is open: the Connected state
    // change, which comes once both application channels are open (as the bare side waits for
    // its reliable channel), not the ICE state that qvn_Net_IsConnected reads; otherwise the
    // first timed batch would carry the DTLS and SCTP set-up.
    bool WaitOpen() {
        const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
        bool open = false;
        while (!open && std::chrono::steady_clock::now() < deadline) {
            while (qvnMessageHandle message = qvn_PopMessage()) {
                const qvnMessageType type = qvn_Message_GetType(message);
                if (type == qvnMessage_Notification_Networking_PeerConnectRequest) {
                    qvn_Net_Accept(peer_);
                } else if (type == qvnMessage_Notification_Networking_ConnectionStateChange) {
                    qvnNetworkingPeerHandle peer = qvn_Message_GetNetworkingPeer(message);
                    open = open ||
                           (qvn_NetworkingPeer_GetID(peer) == peer_ &&
                            qvn_NetworkingPeer_GetState(peer) == qvnPeerConnectionState_Connected);
                }
                qvn_FreeMessage(message);
            }
            if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return open;
    }
    bool Send(const std::string& packet) {
        return qvn_Net_SendPacket(peer_, packet.size(), packet.data(), qvnSendPolicy_Reliable);
    }
    bool closed() const { return pipe_.closed(); }
    // The next packet, polled as a game loop would (without sleeping).
    bool Next(std::string* packet) {
        const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
        while (std::chrono::steady_clock::now() < deadline && !pipe_.closed()) {
            if (qvnPacketHandle p = qvn_Net_ReadPacket()) {
                packet->assign(static_cast<const char*>(qvn_Packet_GetBytes(p)),
                               qvn_Packet_GetSize(p));
                qvn_Packet_Free(p);
                return true;
            }
            while (qvnMessageHandle message = qvn_PopMessage()) qvn_FreeMessage(message);
        }
        return false;
    }

private:
    SignalPipe pipe_;
    uint64_t peer_;
    QVN::Platform::Context* context_ = nullptr;
    std::thread reader_;
};

// ---- The peer process and the measuring side -------------------------------------------------

// The peer: echoes probes and acknowledges batches until the signalling socket closes (the
// measuring process is done or gone); quiet stretches between two benchmarks do not end it.
template <class End>
[[noreturn]] void RunPeer(End& end) {
    if (!end.ok() || !end.WaitOpen()) _exit(2);
    std::string packet;
    while (!end.closed()) {
        if (!end.Next(&packet) || packet.empty()) continue;
        if (packet[0] == kProbe) end.Send(packet);
        if (packet[0] == kLast) end.Send(std::string(1, kAck));
    }
    _exit(0);
}

template <class End>
struct Pair {
    std::unique_ptr<End> end;
    pid_t child = -1;
    std::string error;
};

template <class End, class Make>
void StartPair(Pair<End>& pair, Make make) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        pair.error = "no socket pair";
        return;
    }
    pair.child = fork();
    if (pair.child == 0) {
        // A fresh program image: the peer starts its libraries from scratch, as a second host.
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execl("/proc/self/exe", "p2p-peer", "--peer", End::kKind, fd.c_str(),
              static_cast<char*>(nullptr));
        _exit(3);
    }
    close(fds[1]);
    pair.end = make(fds[0], true);
    if (!pair.end->ok()) {
        pair.error = "the networking object is not built in";
    } else if (!pair.end->WaitOpen()) {
        pair.error = "no connection within 30 s";
    }
}

template <class End>
void StopPair(Pair<End>& pair) {
    pair.end.reset();  // closes the socket: the peer ends
    if (pair.child > 0) {
        int status = 0;
        waitpid(pair.child, &status, 0);
    }
}

template <class End>
void Throughput(benchmark::State& state, Pair<End>& pair) {
    if (!pair.error.empty()) {
        state.SkipWithError(pair.error.c_str());
        return;
    }
    std::string data(kPacketBytes, 'x');
    std::string packet;
    auto batch = [&] {
        for (int i = 0; i < kBatch; ++i) {
            data[0] = i + 1 == kBatch ? kLast : kData;
            while (!pair.end->Send(data)) std::this_thread::yield();
        }
        bool acked = false;
        while (!acked && pair.end->Next(&packet)) acked = !packet.empty() && packet[0] == kAck;
        return acked;
    };
    // Untimed batches first, on both roads: the new association's congestion window opens
    // there, so that one slow first batch does not stand for the whole measure.
    for (int i = 0; i < kWarmUpBatches; ++i) {
        if (!batch()) {
            state.SkipWithError("no acknowledgement");
            return;
        }
    }
    for (auto _ : state) {
        if (!batch()) {
            state.SkipWithError("no acknowledgement");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(state.iterations() * kBatch * static_cast<int64_t>(kPacketBytes));
}

template <class End>
void RoundTrip(benchmark::State& state, Pair<End>& pair) {
    if (!pair.error.empty()) {
        state.SkipWithError(pair.error.c_str());
        return;
    }
    std::string probe(kProbeBytes, kProbe);
    std::string packet;
    for (auto _ : state) {
        if (!pair.end->Send(probe)) {
            state.SkipWithError("send refused");
            break;
        }
        bool echoed = false;
        while (!echoed && pair.end->Next(&packet)) echoed = !packet.empty() && packet[0] == kProbe;
        if (!echoed) {
            state.SkipWithError("no echo");
            break;
        }
    }
}

std::unique_ptr<BareEnd> MakeBare(int fd, bool offer) {
    return std::make_unique<BareEnd>(fd, offer);
}

std::unique_ptr<OursEnd> MakeOurs(int fd, bool first) {
    return std::make_unique<OursEnd>(fd, first ? kFirstUser : kSecondUser,
                                     first ? kSecondUser : kFirstUser, first);
}

// One connected pair per kind, made on first use and kept for the whole run.
Pair<BareEnd>* g_barePair = nullptr;
Pair<OursEnd>* g_oursPair = nullptr;

Pair<BareEnd>& BarePair() {
    if (g_barePair == nullptr) {
        g_barePair = new Pair<BareEnd>();
        StartPair(*g_barePair, MakeBare);
    }
    return *g_barePair;
}

Pair<OursEnd>& OursPair() {
    if (g_oursPair == nullptr) {
        g_oursPair = new Pair<OursEnd>();
        StartPair(*g_oursPair, MakeOurs);
    }
    return *g_oursPair;
}

// Ends both pairs (their peer processes end with the signalling sockets).
void StopPairs() {
    if (g_barePair != nullptr) StopPair(*g_barePair);
    if (g_oursPair != nullptr) StopPair(*g_oursPair);
    delete g_barePair;
    delete g_oursPair;
    g_barePair = nullptr;
    g_oursPair = nullptr;
}

void BM_BarePackets(benchmark::State& state) {
    Throughput(state, BarePair());
}

void BM_BareRoundTrip(benchmark::State& state) {
    RoundTrip(state, BarePair());
}

void BM_OursPackets(benchmark::State& state) {
    Throughput(state, OursPair());
}

void BM_OursRoundTrip(benchmark::State& state) {
    RoundTrip(state, OursPair());
}

}  // namespace

// Several seconds of batches each, so that a rare retransmission stall on either road is
// averaged in, not the whole figure.
BENCHMARK(BM_BarePackets)->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OursPackets)->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OursRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
// The benchmark, or with "--peer <bare|ours> <socket fd>" the peer process it starts.
int main(int argc, char** argv) {
    // QVN_BENCH_LOG=1: the library's log lines go to standard error (both processes).
    if (const char* log = std::getenv("QVN_BENCH_LOG"); log != nullptr && log[0] == '1') {
        qvn_SetPlatformLogFunc([](const char* tag, const char* text) {
            std::fprintf(stderr, "[%d] %s: %s\n", static_cast<int>(getpid()), tag, text);
        });
    }
    if (argc == 4 && std::strcmp(argv[1], "--peer") == 0) {
        const int fd = std::atoi(argv[3]);
        if (std::strcmp(argv[2], "bare") == 0) {
            std::unique_ptr<BareEnd> end = MakeBare(fd, false);
            RunPeer(*end);
        }
        std::unique_ptr<OursEnd> end = MakeOurs(fd, false);
        RunPeer(*end);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    StopPairs();
    benchmark::Shutdown();
    return 0;
}
