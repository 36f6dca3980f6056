// The peer-to-peer library between two processes (this test and the helper peer) and between
// two factories of one process: negotiation, both channel kinds under injected loss, audio,
// ICE states, offer collision and a TURN relay on loopback.

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "p2p/slow/p2pharness.h"
#include "support/quietcallbacks.h"
#include "support/tonerecord.h"
#include "tandrel.h"

namespace {

using namespace std::chrono_literals;
using p2ptest::Events;
using p2ptest::LibraryCall;

// --- candidate texts -------------------------------------------------------------------------

struct Candidate {
    std::string transport, ip, type;
    int port = 0;
};

// The fields of the "candidate" member of a candidate signal.
std::optional<Candidate> ParseCandidate(const std::string& json) {
    auto start = json.find("candidate:");
    if (start == std::string::npos) return std::nullopt;
    auto end = json.find('"', start);
    std::istringstream in(json.substr(start, end - start));
    std::string foundation, component, priority, typ;
    Candidate c;
    if (!(in >> foundation >> component >> c.transport >> priority >> c.ip >> c.port >> typ >>
          c.type))
        return std::nullopt;
    std::transform(c.transport.begin(), c.transport.end(), c.transport.begin(), ::toupper);
    return c;
}

std::string ReplacePort(const std::string& json, const Candidate& c, int port) {
    std::string from = " " + c.ip + " " + std::to_string(c.port) + " typ";
    std::string to = " " + c.ip + " " + std::to_string(port) + " typ";
    std::string out = json;
    auto at = out.find(from);
    if (at != std::string::npos) out.replace(at, from.size(), to);
    return out;
}

// --- a lossy UDP relay on loopback ----------------------------------------------------------

int UdpSocket() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    return fd;
}

int LocalPort(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

sockaddr_in Loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}

// For each peer port it fronts, a front socket: what arrives there from a sender goes on to the
// peer from a back socket of that sender, and the peer's replies to the back socket return to
// the sender from the front socket. Every datagram is dropped with the given probability.
class LossyRelay {
public:
    explicit LossyRelay(double loss) : loss_(loss) {
        wake_ = UdpSocket();
        thread_ = std::thread([this] { Run(); });
    }
    ~LossyRelay() {
        stop_ = true;
        sockaddr_in to = Loopback(LocalPort(wake_));
        sendto(wake_, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        thread_.join();
        for (auto& f : fronts_) close(f.first);
        for (auto& b : backs_) close(b.first);
        close(wake_);
    }

    // The front port for the peer's port (made on first use).
    int Front(int peerPort) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& f : fronts_)
            if (f.second == peerPort) return LocalPort(f.first);
        int fd = UdpSocket();
        fronts_[fd] = peerPort;
        return LocalPort(fd);
    }

    int dropped() const { return dropped_; }
    int forwarded() const { return forwarded_; }

private:
    struct Back {
        int frontFd;
        sockaddr_in sender;
        int peerPort;
    };

    bool Drop() {
        std::lock_guard<std::mutex> lock(randomMutex_);
        return std::uniform_real_distribution<double>(0, 1)(random_) < loss_;
    }

    void Run() {
        char buffer[65536];
        while (!stop_) {
            std::vector<pollfd> fds{{wake_, POLLIN, 0}};
            {
                std::lock_guard<std::mutex> lock(mutex_);
                for (auto& f : fronts_) fds.push_back({f.first, POLLIN, 0});
                for (auto& b : backs_) fds.push_back({b.first, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), 100) <= 0) continue;
            for (auto& p : fds) {
                if (!(p.revents & POLLIN) || p.fd == wake_) {
                    if (p.fd == wake_ && (p.revents & POLLIN))
                        recv(wake_, buffer, sizeof buffer, 0);
                    continue;
                }
                sockaddr_in from{};
                socklen_t len = sizeof from;
                ssize_t n = recvfrom(p.fd, buffer, sizeof buffer, 0,
                                     reinterpret_cast<sockaddr*>(&from), &len);
                if (n <= 0) continue;
                std::lock_guard<std::mutex> lock(mutex_);
                auto front = fronts_.find(p.fd);
                if (front != fronts_.end()) {
                    int backFd = -1;
                    for (auto& b : backs_)
                        if (b.second.frontFd == p.fd && b.second.sender.sin_port == from.sin_port)
                            backFd = b.first;
                    if (backFd < 0) {
                        backFd = UdpSocket();
                        backs_[backFd] = {p.fd, from, front->second};
                    }
                    if (Drop()) {
                        ++dropped_;
                        continue;
                    }
                    sockaddr_in to = Loopback(front->second);
                    sendto(backFd, buffer, n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
                    ++forwarded_;
                } else {
                    auto back = backs_.find(p.fd);
                    if (back == backs_.end()) continue;
                    if (Drop()) {
                        ++dropped_;
                        continue;
                    }
                    sendto(back->second.frontFd, buffer, n, 0,
                           reinterpret_cast<sockaddr*>(&back->second.sender),
                           sizeof back->second.sender);
                    ++forwarded_;
                }
            }
        }
    }

    double loss_;
    int wake_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::map<int, int> fronts_;  // front fd -> peer port
    std::map<int, Back> backs_;
    std::mutex randomMutex_;
    std::mt19937 random_{12345};
    std::atomic<int> dropped_{0}, forwarded_{0};
    std::thread thread_;
};

// --- the helper peer -------------------------------------------------------------------------

class ChildPeer {
public:
    explicit ChildPeer(const std::vector<std::string>& args) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            std::vector<char*> argv{const_cast<char*>(P2P_PEER_PROGRAM)};
            for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(P2P_PEER_PROGRAM, argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        toChild_ = in[1];
        fromChild_ = fdopen(out[0], "r");
        reader_ = std::thread([this] { Read(); });
    }

    ~ChildPeer() {
        Kill();
        if (toChild_ >= 0) close(toChild_);
        if (reader_.joinable()) reader_.join();
        if (fromChild_) fclose(fromChild_);
    }

    void Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    // Asks the child to free everything and exit; waits at most 10 s, then kills it.
    bool Quit() {
        Send("QUIT");
        for (int i = 0; i < 100 && pid_ > 0; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            std::this_thread::sleep_for(100ms);
        }
        Kill();
        return false;
    }

    void Send(const std::string& line) {
        std::string l = line + "\n";
        if (write(toChild_, l.data(), l.size()) < 0) {
        }
    }

    // The child's signals, in order, taken out.
    std::vector<std::pair<int, std::string>> TakeSignals() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::pair<int, std::string>> out(signals_.begin(), signals_.end());
        signals_.clear();
        return out;
    }

    std::string Last(const std::string& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = last_.find(key);
        return it == last_.end() ? "" : it->second;
    }
    std::vector<int> IceStates() {
        std::lock_guard<std::mutex> lock(mutex_);
        return ice_;
    }
    std::set<int> Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        return open_;
    }
    pid_t Pid() const { return pid_; }

private:
    void Read() {
        char* line = nullptr;
        size_t cap = 0;
        ssize_t n;
        while ((n = getline(&line, &cap, fromChild_)) > 0) {
            std::string s(line, n);
            if (!s.empty() && s.back() == '\n') s.pop_back();
            auto space = s.find(' ');
            std::string key = s.substr(0, space),
                        rest = space == std::string::npos ? "" : s.substr(space + 1);
            std::lock_guard<std::mutex> lock(mutex_);
            if (key == "SIG" && rest.size() > 2)
                signals_.push_back({rest[0] - '0', rest.substr(2)});
            else if (key == "ICE")
                ice_.push_back(atoi(rest.c_str()));
            else if (key == "OPEN")
                open_.insert(atoi(rest.c_str()));
            else
                last_[key] = rest;
        }
        free(line);
    }

    pid_t pid_ = -1;
    int toChild_ = -1;
    FILE* fromChild_ = nullptr;
    std::thread reader_;
    std::mutex mutex_;
    std::deque<std::pair<int, std::string>> signals_;
    std::map<std::string, std::string> last_;
    std::vector<int> ice_;
    std::set<int> open_;
};

// --- this process's peer ---------------------------------------------------------------------

struct LocalPeer {
    explicit LocalPeer(bool withRecord = true,
                       const quiven::p2p::PeerConnectionOptions& connectionOptions = {})
        : events([this](int32_t type, const std::string& text) {
              std::lock_guard<std::mutex> lock(signalMutex);
              signals.push_back({type, text});
          }) {
        quiven::p2p::ConnectionFactoryOptions options;
        options.microphoneProcessor = &factoryProcessor;
        options.audioRecord = withRecord ? new p2ptest::ToneRecord(&recordsDestroyed) : nullptr;
        options.logOptions = getenv("QVNP2P_TEST_LOG") ? "info" : "";
        LibraryCall call;
        factory = quiven::p2p::CreateConnectionFactory(&options);
        connection = factory->CreateConnection(connectionOptions, &events);
    }
    ~LocalPeer() {
        FreeConnection();
        LibraryCall call;
        if (factory) quiven::p2p::FreeConnectionFactory(factory);
    }
    void FreeConnection() {
        LibraryCall call;
        if (connection) quiven::p2p::FreeConnection(connection);
        connection = nullptr;
    }

    std::vector<std::pair<int, std::string>> TakeSignals() {
        std::lock_guard<std::mutex> lock(signalMutex);
        auto out = std::move(signals);
        signals.clear();
        return out;
    }
    bool Send(int channel, const std::string& m) {
        LibraryCall call;
        return connection->SendData(channel, reinterpret_cast<const uint8_t*>(m.data()), m.size());
    }
    void Apply(int type, const std::string& text) {
        LibraryCall call;
        connection->ApplyRemoteSignal(type, text.c_str());
    }

    p2ptest::CountingProcessor factoryProcessor;
    p2ptest::CountingProcessor connectionProcessor;
    std::atomic<int> recordsDestroyed{0};
    std::mutex signalMutex;
    std::vector<std::pair<int, std::string>> signals;
    Events events;
    quiven::p2p::PeerConnectionFactory* factory = nullptr;
    quiven::p2p::PeerConnection* connection = nullptr;
};

// Carries signals between the two peers until `done` holds or the time is up. Candidates
// pass through `filter` (nullopt drops them).
using Filter = std::function<std::optional<std::string>(const std::string&)>;

bool Pump(LocalPeer& local, ChildPeer& child, const Filter& filter,
          const std::function<bool()>& done, std::chrono::milliseconds timeout,
          std::vector<std::string>* candidatesSeen = nullptr) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        for (auto& s : local.TakeSignals()) {
            std::string text = s.second;
            if (s.first == 3) {
                if (candidatesSeen) candidatesSeen->push_back(text);
                auto f = filter(text);
                if (!f) continue;
                text = *f;
            }
            child.Send("SIG " + std::to_string(s.first) + " " + text);
        }
        for (auto& s : child.TakeSignals()) {
            std::string text = s.second;
            if (s.first == 3) {
                if (candidatesSeen) candidatesSeen->push_back(text);
                auto f = filter(text);
                if (!f) continue;
                text = *f;
            }
            local.Apply(s.first, text);
        }
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

bool HasConnected(const std::vector<int>& states) {
    return std::find(states.begin(), states.end(), 2) != states.end() ||
           std::find(states.begin(), states.end(), 3) != states.end();
}

class P2PLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QVNP2P_LOCAL_ADDRESSES", "127.0.0.1", 1);
        unsetenv("QVNP2P_RELAY_ONLY");
    }
    void TearDown() override {
        unsetenv("QVNP2P_RELAY_ONLY");
        unsetenv("QVNP2P_SOURCE_RUNS_AHEAD");
    }
};

// Only loopback UDP candidates travel; host candidates are rewritten to the relay's front.
Filter ThroughRelay(LossyRelay& relay) {
    return [&relay](const std::string& text) -> std::optional<std::string> {
        auto c = ParseCandidate(text);
        if (!c || c->transport != "UDP" || c->ip != "127.0.0.1" || c->type != "host")
            return std::nullopt;
        return ReplacePort(text, *c, relay.Front(c->port));
    };
}

TEST_F(P2PLibraryTest, TwoProcessesExchangeDataOnBothKindsAndAudioUnderLoss) {
    LossyRelay relay(0.1);
    ChildPeer child({"--audio", "--reliable", "1000", "--unreliable", "200"});
    LocalPeer local;
    {
        LibraryCall call;
        local.connection->CreateDataChannel(1, quiven::p2p::kUnreliable);
        local.connection->CreateDataChannel(2, quiven::p2p::kReliable);
        local.connection->StartAudio();
        local.connection->SetMicrophoneProcessor(&local.connectionProcessor);
        local.connection->CreateOffer();
    }
    EXPECT_FALSE(local.Send(2, "early")) << "a channel that is not open refuses data";
    EXPECT_FALSE(local.Send(7, "nowhere"));

    auto& ev = local.events;
    auto bothOpen = [&] {
        std::lock_guard<std::mutex> lock(ev.mutex);
        return ev.channelState[1] == 1 && ev.channelState[2] == 1;
    };
    ASSERT_TRUE(Pump(local, child, ThroughRelay(relay), bothOpen, 60s)) << "channels did not open";
    EXPECT_TRUE(Pump(
        local, child, ThroughRelay(relay),
        [&] {
            return child.Open() == std::set<int>{1, 2};
        },
        10s));

    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(local.Send(2, "a" + std::to_string(i)));
    auto allArrived = [&] {
        std::lock_guard<std::mutex> lock(ev.mutex);
        return ev.data[2].size() >= 1000 && ev.audioBlocks >= 50 &&
               child.Last("RECV") == "2 1000 1";
    };
    EXPECT_TRUE(Pump(local, child, ThroughRelay(relay), allArrived, 90s));
    EXPECT_GT(relay.dropped(), 0) << "the relay injected loss";

    {
        std::lock_guard<std::mutex> lock(ev.mutex);
        ASSERT_EQ(ev.data[2].size(), 1000u);
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(ev.data[2][i], "r" + std::to_string(i));
        // Unordered, never retransmitted: some of them get through, none twice.
        auto& u = ev.data[1];
        EXPECT_GT(u.size(), 0u);
        EXPECT_LE(u.size(), 200u);
        EXPECT_EQ(std::set<std::string>(u.begin(), u.end()).size(), u.size());
        EXPECT_GE(ev.audioBlocks, 50);
        EXPECT_EQ(ev.zeroTimestamps, 0);
        EXPECT_EQ(ev.badAudio, 0);
        EXPECT_GT(ev.loudBlocks, 0) << "the peer's tone arrives";
        // new, checking, then connected or completed
        auto& st = ev.iceStates;
        auto checking = std::find(st.begin(), st.end(), 1);
        EXPECT_NE(checking, st.end());
        EXPECT_TRUE(std::all_of(st.begin(), checking, [](int s) { return s == 0; }));
        EXPECT_TRUE(HasConnected(std::vector<int>(checking, st.end())));
    }
    EXPECT_GT(local.factoryProcessor.blocks.load(), 0);
    EXPECT_GT(local.connectionProcessor.blocks.load(), 0);
    EXPECT_GT(atoi(child.Last("MIC").c_str()), 0);
    EXPECT_EQ(child.Last("AUDIO").substr(child.Last("AUDIO").find(' ') + 1), "0")
        << "the peer got no block without a timestamp";
    EXPECT_GT(atoi(child.Last("AUDIO").c_str()), 0);
    EXPECT_TRUE(HasConnected(child.IceStates()));
    uint32_t rtp = 0;
    EXPECT_TRUE(local.connection->GetAudioRtpTimestamp(&rtp));
    EXPECT_EQ(ev.insideCalls.load(), 0) << "no callback ran inside a call into the library";

    // The peer vanishes: the engine reports the connection lost, "disconnected" first. It stays
    // so for a grace period (a short outage is no failure), well beyond a moment.
    child.Kill();
    EXPECT_TRUE(ev.WaitFor(
        [&] {
            return !ev.iceStates.empty() && (ev.iceStates.back() == 4 || ev.iceStates.back() == 5);
        },
        90s))
        << "libnice's keepalive checks notice a vanished peer within about 50 s";
    std::this_thread::sleep_for(300ms);
    {
        std::lock_guard<std::mutex> lock(ev.mutex);
        EXPECT_EQ(ev.iceStates.back(), 5) << "disconnected, not yet failed";
    }

    // Freed: no callback after, and the callbacks object is given back.
    local.FreeConnection();
    int before = ev.callbacks.load();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(ev.callbacks.load(), before);
    EXPECT_EQ(ev.references.load(), 0);
    EXPECT_EQ(local.connectionProcessor.references.load(), 0);
}

TEST_F(P2PLibraryTest, PeerClosingLeavesTheConnection) {
    ChildPeer child({"--reliable", "10"});
    LocalPeer local(false);
    {
        LibraryCall call;
        local.connection->CreateDataChannel(1, quiven::p2p::kUnreliable);
        local.connection->CreateDataChannel(2, quiven::p2p::kReliable);
        local.connection->CreateOffer();
    }
    auto& ev = local.events;
    Filter loopbackOnly = [](const std::string& text) -> std::optional<std::string> {
        auto c = ParseCandidate(text);
        if (!c || c->transport != "UDP" || c->ip != "127.0.0.1") return std::nullopt;
        return text;
    };
    ASSERT_TRUE(Pump(
        local, child, loopbackOnly,
        [&] {
            std::lock_guard<std::mutex> lock(ev.mutex);
            return ev.data[2].size() == 10;
        },
        30s));
    EXPECT_TRUE(child.Quit()) << "the peer frees its connection and factory cleanly";
    EXPECT_TRUE(ev.WaitFor(
        [&] {
            return !ev.iceStates.empty() && (ev.iceStates.back() == 4 || ev.iceStates.back() == 5);
        },
        90s));
}

// --- a peer that stops reading -----------------------------------------------------------------

// What waits in, and what was dropped at, the UDP sockets of a process (from /proc/net/udp).
struct UdpReceive {
    long queuedBytes = 0;  // the fullest socket's receive queue
    long drops = 0;        // over all of them
};

UdpReceive UdpReceiveOf(pid_t pid) {
    std::set<std::string> inodes;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* dir = opendir(fds.c_str())) {
        while (dirent* entry = readdir(dir)) {
            char target[64] = {};
            const std::string link = fds + "/" + entry->d_name;
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            const std::string text(target, n > 0 ? n : 0);
            if (text.rfind("socket:[", 0) == 0) inodes.insert(text.substr(8, text.size() - 9));
        }
        closedir(dir);
    }
    UdpReceive out;
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        // sl local remote st tx:rx tr:when retrnsmt uid timeout inode ref pointer drops
        std::istringstream in(line);
        std::string sl, local, remote, st, queues, timer, retransmits, uid, timeout, inode, ref,
            pointer;
        long drops = 0;
        if (!(in >> sl >> local >> remote >> st >> queues >> timer >> retransmits >> uid >>
              timeout >> inode >> ref >> pointer >> drops) ||
            inodes.count(inode) == 0)
            continue;
        const long queued = std::stol(queues.substr(queues.find(':') + 1), nullptr, 16);
        out.queuedBytes = std::max(out.queuedBytes, queued);
        out.drops += drops;
    }
    return out;
}

long SystemLimit(const char* path) {
    std::ifstream in(path);
    long value = 0;
    in >> value;
    return value;
}

// A burst of full-sized reliable messages reaches a peer whose process does not run (as a
// peer's reading thread waits for a core on a busy machine): its socket holds more than the
// kernel's default buffer without dropping a datagram, and every message arrives once it runs.
TEST_F(P2PLibraryTest, ABurstWaitsInTheSocketOfAPeerThatIsNotReading) {
    const long defaultBuffer = SystemLimit("/proc/sys/net/core/rmem_default");
    if (SystemLimit("/proc/sys/net/core/rmem_max") < 2 * 1024 * 1024)
        GTEST_SKIP() << "this system caps socket receive buffers below 2 MiB";
    ChildPeer child({});
    LocalPeer local(false);
    {
        LibraryCall call;
        local.connection->CreateDataChannel(1, quiven::p2p::kUnreliable);
        local.connection->CreateDataChannel(2, quiven::p2p::kReliable);
        local.connection->CreateOffer();
    }
    Filter loopbackUdp = [](const std::string& text) -> std::optional<std::string> {
        auto c = ParseCandidate(text);
        if (!c || c->transport != "UDP" || c->ip != "127.0.0.1") return std::nullopt;
        return text;
    };
    auto received = [&] {
        std::istringstream in(child.Last("RECV"));
        int channel = 0, count = 0;
        in >> channel >> count;
        return count;
    };
    const std::string message(1200, 'm');
    auto sendBurst = [&](int count) {
        for (int i = 0; i < count; ++i) ASSERT_TRUE(local.Send(2, message));
    };
    ASSERT_TRUE(Pump(
        local, child, loopbackUdp, [&] { return child.Open().count(2) == 1; }, 30s));
    constexpr int kMessages = 20000;
    sendBurst(kMessages);
    // The peer stops while the messages stream in: what is in flight then lands in its socket.
    // How much that is depends on the association's window at that moment, so the peer stops
    // again, further on, until once more than the default buffer has landed there (or until a
    // datagram is dropped). A stop ends when the queue has not grown for 100 looks.
    const UdpReceive before = UdpReceiveOf(child.Pid());
    UdpReceive stopped = before;
    for (int stop = 1;
         stop <= 6 && stopped.queuedBytes <= defaultBuffer && stopped.drops == before.drops;
         ++stop) {
        ASSERT_TRUE(Pump(
            local, child, loopbackUdp, [&] { return received() >= 2000 * stop; }, 30s));
        ASSERT_EQ(kill(child.Pid(), SIGSTOP), 0);
        long fullest = -1;
        for (int still = 0; still < 100; std::this_thread::sleep_for(5ms)) {
            stopped = UdpReceiveOf(child.Pid());
            if (stopped.drops > before.drops || stopped.queuedBytes > defaultBuffer) break;
            still = stopped.queuedBytes > fullest ? 0 : still + 1;
            fullest = std::max(fullest, stopped.queuedBytes);
        }
        kill(child.Pid(), SIGCONT);
    }
    EXPECT_EQ(stopped.drops, before.drops);
    EXPECT_GT(stopped.queuedBytes, defaultBuffer);
    EXPECT_TRUE(Pump(
        local, child, loopbackUdp, [&] { return received() == kMessages; }, 60s));
    EXPECT_EQ(UdpReceiveOf(child.Pid()).drops, before.drops);
}

// --- coturn on loopback ----------------------------------------------------------------------

class TurnServer {
public:
    TurnServer() {
        int probe = UdpSocket();
        port_ = LocalPort(probe);
        close(probe);
        pid_ = fork();
        if (pid_ == 0) {
            int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 1);
            dup2(devnull, 2);
            std::string port = std::to_string(port_);
            execlp("turnserver", "turnserver", "-n", "--listening-ip=127.0.0.1",
                   "--relay-ip=127.0.0.1", ("--listening-port=" + port).c_str(), "--lt-cred-mech",
                   "--user=p2ptest:relaypass", "--realm=qvn.test", "--allow-loopback-peers",
                   "--no-cli", "--no-tls", "--no-dtls", "--no-tcp", "--min-port=40000",
                   "--max-port=40999", "--log-file=stdout", "--simple-log", nullptr);
            _exit(127);
        }
        // Ready once it answers a STUN binding request (bounded).
        int fd = UdpSocket();
        unsigned char request[20] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xa4, 0x42};
        for (int i = 8; i < 20; ++i) request[i] = static_cast<unsigned char>(i);
        sockaddr_in to = Loopback(port_);
        for (int i = 0; i < 50 && !ready_; ++i) {
            sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) ready_ = true;
        }
        close(fd);
    }
    ~TurnServer() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }
    std::string url() const { return "turn:127.0.0.1:" + std::to_string(port_) + "?transport=udp"; }

private:
    int port_ = 0;
    pid_t pid_ = -1;
    bool ready_ = false;
};

TEST_F(P2PLibraryTest, ConnectsThroughTurnRelayWithHostCandidatesSuppressed) {
    TurnServer turn;
    ASSERT_TRUE(turn.ready()) << "coturn did not start";
    setenv("QVNP2P_RELAY_ONLY", "1", 1);
    ChildPeer child({"--turn", turn.url(), "p2ptest", "relaypass", "--reliable", "20"});
    LocalPeer local(false);
    {
        LibraryCall call;
        local.connection->AddIceServer(turn.url().c_str(), "p2ptest", "relaypass");
        local.connection->CreateDataChannel(1, quiven::p2p::kUnreliable);
        local.connection->CreateDataChannel(2, quiven::p2p::kReliable);
        local.connection->CreateOffer();
    }
    auto& ev = local.events;
    std::vector<std::string> candidates;
    Filter passAll = [](const std::string& text) -> std::optional<std::string> { return text; };
    ASSERT_TRUE(Pump(
        local, child, passAll,
        [&] {
            std::lock_guard<std::mutex> lock(ev.mutex);
            return ev.data[2].size() == 20;
        },
        60s, &candidates));
    ASSERT_FALSE(candidates.empty());
    for (auto& text : candidates) {
        auto c = ParseCandidate(text);
        ASSERT_TRUE(c.has_value()) << text.size();
        EXPECT_EQ(c->type, "relay");
        EXPECT_EQ(c->ip, "127.0.0.1");
    }
    EXPECT_TRUE(local.Send(2, "a0"));
    EXPECT_TRUE(Pump(
        local, child, passAll, [&] { return child.Last("RECV") == "2 1 1"; }, 20s));
}

// --- two factories in one process ------------------------------------------------------------

TEST_F(P2PLibraryTest, OfferCollisionInOneProcessWithCandidatesBeforeDescriptions) {
    LocalPeer high(false), low(false);
    for (LocalPeer* p : {&high, &low}) {
        LibraryCall call;
        p->connection->CreateDataChannel(1, quiven::p2p::kUnreliable);
        p->connection->CreateDataChannel(2, quiven::p2p::kReliable);
        p->connection->CreateOffer();
    }
    // Both offered. The side with the higher user id yields; the lower keeps its offer and
    // drops the other's.
    bool yielded = false;
    std::deque<std::pair<int, std::string>> toHigh, toLow;
    auto connected = [](LocalPeer& p) {
        std::lock_guard<std::mutex> lock(p.events.mutex);
        return p.events.channelState[1] == 1 && p.events.channelState[2] == 1;
    };
    auto deadline = std::chrono::steady_clock::now() + 30s;
    int round = 0;
    while (std::chrono::steady_clock::now() < deadline && !(connected(high) && connected(low))) {
        for (auto& s : high.TakeSignals()) toLow.push_back(s);
        for (auto& s : low.TakeSignals()) toHigh.push_back(s);
        // Candidates go at once; descriptions every fifth round, after them.
        auto deliver = [&](std::deque<std::pair<int, std::string>>& q, LocalPeer& to, bool isHigh) {
            std::deque<std::pair<int, std::string>> keep;
            for (auto& s : q) {
                if (s.first != 3 && round % 5 != 4) {
                    keep.push_back(s);
                    continue;
                }
                if (s.first == 1 && !isHigh) continue;  // low keeps its own offer
                if (s.first == 1 && isHigh && !yielded) {
                    LibraryCall call;
                    to.connection->ResolveOfferCollision(true);
                    yielded = true;
                }
                to.Apply(s.first, s.second);
            }
            q.swap(keep);
        };
        deliver(toHigh, high, true);
        deliver(toLow, low, false);
        ++round;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(connected(high) && connected(low));
    EXPECT_TRUE(yielded);
    EXPECT_TRUE(high.Send(2, "from high"));
    EXPECT_TRUE(low.Send(2, "from low"));
    EXPECT_TRUE(high.events.WaitFor([&] { return high.events.data[2].size() == 1; }, 10s));
    EXPECT_TRUE(low.events.WaitFor([&] { return low.events.data[2].size() == 1; }, 10s));
    EXPECT_EQ(high.events.data[2].at(0), "from low");
    EXPECT_EQ(low.events.data[2].at(0), "from high");
}

// Carries every signal of each peer to the other until `done` holds or the time is up.
bool PumpLocal(LocalPeer& a, LocalPeer& b, const std::function<bool()>& done,
               std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        for (auto& s : a.TakeSignals()) b.Apply(s.first, s.second);
        for (auto& s : b.TakeSignals()) a.Apply(s.first, s.second);
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

struct VideoInfo {
    bool live = false;
    uint64_t frames = 0;
    int32_t width = 0, height = 0;
};

VideoInfo Video(int64_t handle) {
    VideoInfo info;
    info.live = quiven::p2p::GetVideoStreamInfo(handle, &info.frames, &info.width, &info.height);
    return info;
}

TEST_F(P2PLibraryTest, VideoArrivesAtTheRequestedSizeAndIsReportedByHandle) {
    quiven::p2p::PeerConnectionOptions options;
    options.videoWidth = 320;
    options.videoHeight = 240;
    options.videoFrameRate = 15;
    LocalPeer sender(false, options), receiver(false);
    int64_t sent = 0;
    {
        LibraryCall call;
        EXPECT_EQ(sender.connection->GetVideoStreamHandle(), 0);
        sender.connection->StartLiveVideo();
        sent = sender.connection->GetVideoStreamHandle();
        sender.connection->CreateOffer();
    }
    ASSERT_NE(sent, 0);
    int64_t received = 0;
    auto framesArrived = [&] {
        {
            std::lock_guard<std::mutex> lock(receiver.events.mutex);
            if (receiver.events.streamValues.size() != 1) return false;
            received = receiver.events.streamValues.begin()->second;
        }
        return Video(received).frames >= 10;
    };
    ASSERT_TRUE(PumpLocal(sender, receiver, framesArrived, 30s));
    EXPECT_NE(received, sent);
    VideoInfo in = Video(received), out = Video(sent);
    EXPECT_EQ(in.width, 320);
    EXPECT_EQ(in.height, 240);
    EXPECT_EQ(out.width, 320);
    EXPECT_EQ(out.height, 240);
    EXPECT_GE(out.frames, in.frames);

    // Stopped: no handle, and the old one names nothing; started again: a new one.
    {
        LibraryCall call;
        sender.connection->StopVideo();
        EXPECT_EQ(sender.connection->GetVideoStreamHandle(), 0);
        EXPECT_FALSE(Video(sent).live);
        sender.connection->StartVideo();
        const int64_t again = sender.connection->GetVideoStreamHandle();
        EXPECT_NE(again, 0);
        EXPECT_NE(again, sent);
    }
    // A freed connection's tracks name nothing.
    receiver.FreeConnection();
    EXPECT_FALSE(Video(received).live);
}

TEST_F(P2PLibraryTest, VideoSizesTheEncoderCannotTakeStartNoTrack) {
    struct Case {
        int64_t width, height;
        bool sends;
    } cases[] = {
        {640, 360, true}, {0, 360, true}, {0, 0, true}, {20000, 360, false}, {-640, -360, false}};
    for (const Case& c : cases) {
        quiven::p2p::PeerConnectionOptions options;
        options.videoWidth = c.width;
        options.videoHeight = c.height;
        LocalPeer peer(false, options);
        LibraryCall call;
        peer.connection->StartVideo();
        EXPECT_EQ(peer.connection->GetVideoStreamHandle() != 0, c.sends)
            << c.width << "x" << c.height;
    }
}

}  // namespace

namespace {

// The 16-bit samples of a raw file from sample `from` on; empty when it does not exist.
std::vector<int16_t> ReadSamples(const std::string& path, size_t from = 0) {
    std::vector<int16_t> samples;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return samples;
    if (fseek(f, static_cast<long>(from * sizeof(int16_t)), SEEK_SET) == 0) {
        int16_t block[4096];
        size_t n;
        while ((n = fread(block, sizeof(int16_t), 4096, f)) > 0)
            samples.insert(samples.end(), block, block + n);
    }
    fclose(f);
    return samples;
}

// The largest magnitude among the latest `seconds` of a raw file; 0 when it is empty.
int PeakOfLatest(const std::string& path, double seconds) {
    const std::vector<int16_t> samples = ReadSamples(path);
    const size_t want = static_cast<size_t>(seconds * 48000);
    int peak = 0;
    for (size_t i = samples.size() > want ? samples.size() - want : 0; i < samples.size(); ++i)
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    return peak;
}

// Whether `what` holds within 10 s.
bool Within10s(const std::function<bool()>& what) {
    for (int i = 0; i < 200; ++i) {
        if (what()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return what();
}

// An output device for the tests: ALSA's file plugin writing into a FIFO that is read at the pace
// of a real device (48000 mono 16-bit samples a second), keeping what it played.
class PacedDevice {
public:
    PacedDevice()
        : path_(::testing::TempDir() + "qvnp2p_device_" + std::to_string(getpid()) + ".fifo") {
        unlink(path_.c_str());
        if (mkfifo(path_.c_str(), 0600) == 0) fd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        thread_ = std::thread([this] { Run(); });
    }
    ~PacedDevice() {
        stop_ = true;
        thread_.join();
        if (fd_ >= 0) close(fd_);
        unlink(path_.c_str());
    }
    std::string Name() const { return "file:'" + path_ + "',raw"; }

    // The largest magnitude among the latest `seconds` it played.
    int PeakOfLatest(double seconds) {
        std::lock_guard<std::mutex> lock(mutex_);
        const size_t want = static_cast<size_t>(seconds * 48000);
        int peak = 0;
        for (size_t i = played_.size() > want ? played_.size() - want : 0; i < played_.size(); ++i)
            peak = std::max(peak, std::abs(static_cast<int>(played_[i])));
        return peak;
    }

private:
    void Run() {
        int16_t block[480];
        auto due = std::chrono::steady_clock::now();
        while (!stop_) {
            due += 10ms;
            std::this_thread::sleep_until(due);
            const ssize_t n = fd_ >= 0 ? read(fd_, block, sizeof block) : -1;
            if (n <= 0) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            played_.insert(played_.end(), block, block + n / sizeof(int16_t));
        }
    }

    const std::string path_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<int16_t> played_;
    std::thread thread_;
};

// Playback plays what arrives at the connection's volume, on the output chosen when it is
// switched on; switched off, it closes that output, so that another one chosen meanwhile is
// used from the next switch on. A device that cannot be opened plays nothing and holds up
// nothing.
TEST_F(P2PLibraryTest, PlaybackPlaysAtTheVolumeOnTheOutputChosenWhenSwitchedOn) {
    const std::string file = ::testing::TempDir() + "qvnp2p_playback.raw";
    const std::string otherFile = ::testing::TempDir() + "qvnp2p_playback_other.raw";
    for (const std::string& f : {file, otherFile}) unlink(f.c_str());
    // The device's writer ends when its reader does: no signal for that.
    signal(SIGPIPE, SIG_IGN);
    PacedDevice device;
    setenv("QVNP2P_PLAYBACK_FILE", file.c_str(), 1);
    LocalPeer sender(true), receiver(false);
    {
        LibraryCall call;
        sender.connection->StartAudio();
        sender.connection->CreateOffer();
    }
    auto audioBlocks = [&] {
        std::lock_guard<std::mutex> lock(receiver.events.mutex);
        return receiver.events.loudBlocks;
    };
    auto setMode = [&](int32_t mode) {
        LibraryCall call;
        receiver.connection->SetPlaybackMode(mode);
    };
    auto setVolume = [&](double volume) {
        LibraryCall call;
        receiver.connection->SetVolume(volume);
    };
    ASSERT_TRUE(PumpLocal(
        sender, receiver, [&] { return audioBlocks() >= 5; }, 30s));
    EXPECT_TRUE(ReadSamples(file).empty()) << "mode 0 plays nothing";

    // The tone is sent at 8000.
    setMode(1);
    EXPECT_TRUE(Within10s([&] { return PeakOfLatest(file, 0.2) > 5000; }));
    // A volume set while playing applies to what is played from then on.
    setVolume(0.25);
    EXPECT_TRUE(Within10s([&] {
        const int peak = PeakOfLatest(file, 0.2);
        return peak > 1000 && peak < 3000;
    })) << PeakOfLatest(file, 0.2);
    setVolume(1.0);

    // Off: the file is closed and grows no more while audio keeps arriving.
    setMode(0);
    const size_t size = ReadSamples(file).size();
    const int seen = audioBlocks();
    EXPECT_TRUE(
        receiver.events.WaitFor([&] { return receiver.events.loudBlocks >= seen + 20; }, 10s));
    EXPECT_EQ(ReadSamples(file).size(), size);

    // Another file chosen while off is the one played into when on again.
    setenv("QVNP2P_PLAYBACK_FILE", otherFile.c_str(), 1);
    setMode(1);
    EXPECT_TRUE(Within10s([&] { return PeakOfLatest(otherFile, 0.2) > 5000; }));
    setMode(0);
    EXPECT_EQ(ReadSamples(file).size(), size);

    // The output device chosen with the factory.
    unsetenv("QVNP2P_PLAYBACK_FILE");
    {
        LibraryCall call;
        receiver.factory->SetAudioDevices("", device.Name().c_str());
    }
    setMode(1);
    EXPECT_TRUE(Within10s([&] { return device.PeakOfLatest(0.2) > 5000; }));
    setMode(0);

    // An output device that cannot be opened plays nothing and holds up nothing.
    {
        LibraryCall call;
        receiver.factory->SetAudioDevices("", "qvn_no_such_device");
    }
    setMode(1);
    const int before = audioBlocks();
    EXPECT_TRUE(
        receiver.events.WaitFor([&] { return receiver.events.loudBlocks >= before + 20; }, 10s));
    for (const std::string& f : {file, otherFile}) unlink(f.c_str());
}

}  // namespace

namespace {

// An SDP inside a JSON signal: its lines are separated by the escaped "\r\n".
std::vector<std::string> SignalLines(const std::string& text) {
    std::vector<std::string> lines;
    const std::string separator = "\\r\\n";
    size_t at = 0, next;
    while ((next = text.find(separator, at)) != std::string::npos) {
        lines.push_back(text.substr(at, next - at));
        at = next + separator.size();
    }
    lines.push_back(text.substr(at));
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\\r\\n" : "") + lines[i];
    return out;
}

// Names each media section's track with a stream of its own (by kind), as a conference does
// for its participants; a kind missing from `streams` gets no "a=msid" line.
std::string WithStreams(const std::string& signal,
                        const std::map<std::string, std::string>& streams) {
    std::vector<std::string> out;
    std::string kind;
    for (const std::string& line : SignalLines(signal)) {
        if (line.rfind("a=msid:", 0) == 0) continue;
        if (line.rfind("m=", 0) == 0) kind = line.substr(2, line.find(' ') - 2);
        out.push_back(line);
        auto it = streams.find(kind);
        if (line.rfind("a=mid:", 0) == 0 && it != streams.end())
            out.push_back("a=msid:" + it->second + " " + kind + "-track");
    }
    return JoinLines(out);
}

TEST_F(P2PLibraryTest, EachRemoteStreamIsNamedByItsOwnMsidAndLeavesWithAnUpdatedDescription) {
    LocalPeer offerer(false), answerer(true);
    for (LocalPeer* p : {&offerer, &answerer}) {
        LibraryCall call;
        p->connection->StartAudio();
        p->connection->StartVideo();
    }
    {
        LibraryCall call;
        offerer.connection->CreateOffer();
    }
    const std::map<std::string, std::string> both{{"audio", "1111:alice"}, {"video", "2222:bob"}};
    std::string answerSdp;
    auto done = [&] {
        std::lock_guard<std::mutex> lock(offerer.events.mutex);
        return offerer.events.added.size() == 2 && offerer.events.streamValues.count("2222:bob") &&
               offerer.events.audioStreams.count("1111:alice");
    };
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline && !done()) {
        for (auto& s : offerer.TakeSignals()) answerer.Apply(s.first, s.second);
        for (auto& s : answerer.TakeSignals()) {
            std::string text = s.second;
            if (s.first == quiven::p2p::kAnswer) {
                text = WithStreams(text, both);
                const size_t start = text.find("v=0");
                answerSdp = text.substr(start, text.rfind('"') - start);
            }
            offerer.Apply(s.first, text);
        }
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(done());
    {
        std::lock_guard<std::mutex> lock(offerer.events.mutex);
        EXPECT_EQ(std::set<std::string>(offerer.events.added.begin(), offerer.events.added.end()),
                  (std::set<std::string>{"1111:alice", "2222:bob"}));
        EXPECT_EQ(offerer.events.audioStreams, std::set<std::string>{"1111:alice"});
        EXPECT_TRUE(offerer.events.removed.empty());
    }

    // The refreshed description no longer carries bob: he has left, alice stays.
    std::string withoutBob;
    for (const std::string& line : SignalLines(answerSdp))
        if (line.find("2222:bob") == std::string::npos) withoutBob += line + "\r\n";
    {
        LibraryCall call;
        offerer.connection->UpdateRemoteDescription(withoutBob.c_str());
    }
    EXPECT_TRUE(offerer.events.WaitFor([&] { return !offerer.events.removed.empty(); }, 10s));
    std::lock_guard<std::mutex> lock(offerer.events.mutex);
    EXPECT_EQ(offerer.events.removed, std::vector<std::string>{"2222:bob"});
}

// A peer that renegotiates from its side (a conference sending one more participant) hands the
// session a new offer with more sections as its updated description: the library applies it as
// an offer and answers on the transport it has, and the new stream arrives beside the old one.
TEST_F(P2PLibraryTest, AnUpdatedDescriptionThatOffersMoreStreamsIsAnsweredOnTheSameTransport) {
    LocalPeer offerer(false), answerer(true);
    for (LocalPeer* p : {&offerer, &answerer}) {
        LibraryCall call;
        p->connection->StartAudio();
    }
    {
        LibraryCall call;
        offerer.connection->CreateOffer();
    }
    auto has = [&](auto predicate) {
        std::lock_guard<std::mutex> lock(offerer.events.mutex);
        return predicate(offerer.events);
    };
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline &&
           !has([](Events& e) { return e.loudBlocks >= 10; })) {
        for (auto& s : offerer.TakeSignals()) answerer.Apply(s.first, s.second);
        for (auto& s : answerer.TakeSignals())
            offerer.Apply(s.first, s.first == quiven::p2p::kAnswer
                                       ? WithStreams(s.second, {{"audio", "1111:alice"}})
                                       : s.second);
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(has([](Events& e) { return e.loudBlocks >= 10; }));
    const size_t iceReports = has([](Events& e) { return e.iceStates.size(); });

    // The answerer adds a video track and offers it; the offerer gets that offer as the
    // session's updated description (plain text, as a session fetch gives it).
    {
        LibraryCall call;
        answerer.connection->StartVideo();
        answerer.connection->CreateOffer();
    }
    std::string update;
    deadline = std::chrono::steady_clock::now() + 10s;
    while (update.empty() && std::chrono::steady_clock::now() < deadline) {
        for (auto& s : answerer.TakeSignals()) {
            if (s.first != quiven::p2p::kOffer) continue;
            Json::Value json;
            std::istringstream in(
                WithStreams(s.second, {{"audio", "1111:alice"}, {"video", "2222:bob"}}));
            in >> json;
            update = json["sdp"].asString();
        }
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(update.empty());
    {
        LibraryCall call;
        offerer.connection->UpdateRemoteDescription(update.c_str());
    }
    deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline &&
           !has([](Events& e) { return e.streamValues.count("2222:bob") != 0; })) {
        for (auto& s : offerer.TakeSignals()) answerer.Apply(s.first, s.second);
        std::this_thread::sleep_for(20ms);
    }
    {
        std::lock_guard<std::mutex> lock(offerer.events.mutex);
        EXPECT_EQ(offerer.events.streamValues.count("2222:bob"), 1u);
        EXPECT_EQ(std::set<std::string>(offerer.events.added.begin(), offerer.events.added.end()),
                  (std::set<std::string>{"1111:alice", "2222:bob"}));
        EXPECT_TRUE(offerer.events.removed.empty());
        // No restart: the connection stayed up throughout.
        EXPECT_EQ(offerer.events.iceStates.size(), iceReports);
    }

    // The side that only receives the new track can still renegotiate from its own side.
    {
        LibraryCall call;
        offerer.connection->CreateOffer();
    }
    bool offered = false;
    deadline = std::chrono::steady_clock::now() + 10s;
    while (!offered && std::chrono::steady_clock::now() < deadline) {
        for (auto& s : offerer.TakeSignals()) offered = offered || s.first == quiven::p2p::kOffer;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(offered);
}

// On a busy machine the capture source's first block may be pushed before the rest of the send
// chain has started. Made to happen here on purpose: each side still hears the other's tone.
TEST_F(P2PLibraryTest, AudioFlowsBothWaysWhenTheSourceRunsAheadOfItsChain) {
    setenv("QVNP2P_SOURCE_RUNS_AHEAD", "1", 1);
    LocalPeer offerer(false), answerer(false);
    for (LocalPeer* p : {&offerer, &answerer}) {
        LibraryCall call;
        p->connection->StartAudio();
    }
    {
        LibraryCall call;
        offerer.connection->CreateOffer();
    }
    auto hears = [](LocalPeer& p) {
        std::lock_guard<std::mutex> lock(p.events.mutex);
        return p.events.loudBlocks >= 20;
    };
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline && !(hears(offerer) && hears(answerer))) {
        for (auto& s : offerer.TakeSignals()) answerer.Apply(s.first, s.second);
        for (auto& s : answerer.TakeSignals()) offerer.Apply(s.first, s.second);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(hears(offerer)) << "the offerer hears the answerer";
    EXPECT_TRUE(hears(answerer)) << "the answerer hears the offerer";
}

// A chosen capture device that cannot be opened gives way to the default one (on a machine
// without a capture device, the synthetic tone): the other side hears this one all the same.
TEST_F(P2PLibraryTest, AChosenCaptureDeviceThatCannotBeOpenedGivesWayToTheDefault) {
    LocalPeer sender(false), receiver(false);
    {
        LibraryCall call;
        sender.factory->SetAudioDevices("qvn_no_such_device", "");
        sender.connection->StartAudio();
        sender.connection->CreateOffer();
    }
    EXPECT_TRUE(PumpLocal(
        sender, receiver,
        [&] {
            std::lock_guard<std::mutex> lock(receiver.events.mutex);
            return receiver.events.loudBlocks >= 20;
        },
        30s));
}

// --- teardown and the peer's malformed signals ---------------------------------------------

// Callbacks whose first local signal holds the library's callback thread until `release` is
// set (or a short while has passed), then records that it finished.
class HeldCallbacks : public QVNTest::QuietCallbacks {
public:
    void OnLocalSignal(int32_t, const char*) override {
        std::unique_lock<std::mutex> lock(mutex);
        if (entered) return;
        entered = true;
        cv.notify_all();
        // A library that waits for this callback lets the time pass; one that does not returns
        // from the free at once and sets `release`.
        cv.wait_for(lock, 300ms, [this] { return release; });
        finished = true;
        cv.notify_all();
    }
    void AddRef() override { ++references; }
    void Release() override { --references; }

    bool WaitEntered() {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, 10s, [this] { return entered; });
    }
    // Whether the callback had finished, then lets it go.
    bool FinishedThenRelease() {
        std::lock_guard<std::mutex> lock(mutex);
        const bool was = finished;
        release = true;
        cv.notify_all();
        return was;
    }
    void WaitFinished() {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait_for(lock, 10s, [this] { return finished; });
    }

    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false, release = false, finished = false;
    std::atomic<int> references{0};
};

TEST_F(P2PLibraryTest, FreeingWaitsForACallbackInFlight) {
    quiven::p2p::ConnectionFactoryOptions options;
    options.logOptions = getenv("QVNP2P_TEST_LOG") ? "info" : "";
    quiven::p2p::PeerConnectionFactory* factory = quiven::p2p::CreateConnectionFactory(&options);
    ASSERT_NE(factory, nullptr);

    // FreeConnection returns only once the connection's callback in flight has returned.
    HeldCallbacks first;
    quiven::p2p::PeerConnection* connection =
        factory->CreateConnection(quiven::p2p::PeerConnectionOptions(), &first);
    connection->CreateDataChannel(1, quiven::p2p::kReliable);
    connection->CreateOffer();
    ASSERT_TRUE(first.WaitEntered());
    quiven::p2p::FreeConnection(connection);
    EXPECT_TRUE(first.FinishedThenRelease());
    first.WaitFinished();
    EXPECT_EQ(first.references.load(), 0);

    // FreeConnectionFactory ends the callback thread and waits for it.
    HeldCallbacks second;
    connection = factory->CreateConnection(quiven::p2p::PeerConnectionOptions(), &second);
    connection->CreateDataChannel(1, quiven::p2p::kReliable);
    connection->CreateOffer();
    ASSERT_TRUE(second.WaitEntered());
    quiven::p2p::FreeConnectionFactory(factory);
    EXPECT_TRUE(second.FinishedThenRelease());
    second.WaitFinished();
    quiven::p2p::FreeConnection(connection);
    EXPECT_EQ(second.references.load(), 0);
}

TEST_F(P2PLibraryTest, MalformedRemoteSignalsAreDroppedAndTheRestStillApply) {
    LocalPeer offerer(false), answerer(false);
    {
        LibraryCall call;
        offerer.connection->CreateDataChannel(1, quiven::p2p::kReliable);
        offerer.connection->CreateOffer();
    }
    std::string offer;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (offer.empty() && std::chrono::steady_clock::now() < deadline) {
        for (auto& s : offerer.TakeSignals())
            if (s.first == quiven::p2p::kOffer) offer = s.second;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(offer.empty());

    const std::string line = "candidate:1 1 UDP 2122252543 127.0.0.1 40000 typ host";
    const std::string huge(300 * 1024, 'a');
    struct Case {
        const char* what;
        int32_t type;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"line index above INT_MAX", 3,
         "{\"candidate\":\"" + line + "\",\"sdpMLineIndex\":4294967296}"},
        {"line index just above INT_MAX", 3,
         "{\"candidate\":\"" + line + "\",\"sdpMLineIndex\":2147483648}"},
        {"negative line index", 3, "{\"candidate\":\"" + line + "\",\"sdpMLineIndex\":-1}"},
        {"line index as text", 3, "{\"candidate\":\"" + line + "\",\"sdpMLineIndex\":\"0\"}"},
        {"fractional line index", 3, "{\"candidate\":\"" + line + "\",\"sdpMLineIndex\":0.5}"},
        {"line index out of any range", 3,
         "{\"candidate\":\"" + line + "\",\"sdpMLineIndex\":1e300}"},
        {"no line index", 3, "{\"candidate\":\"" + line + "\"}"},
        {"no candidate", 3, "{\"sdpMLineIndex\":0}"},
        {"candidate as a number", 3, "{\"candidate\":42,\"sdpMLineIndex\":0}"},
        {"candidate as an object", 3, "{\"candidate\":{},\"sdpMLineIndex\":0}"},
        {"huge candidate", 3, "{\"candidate\":\"" + huge + "\",\"sdpMLineIndex\":0}"},
        {"not an object", 3, "[1,2,3]"},
        {"not JSON", 3, "candidate"},
        {"nested beyond the reader's depth", 3, std::string(100000, '[')},
        {"description missing", 1, "{\"type\":\"offer\"}"},
        {"description as a number", 1, "{\"type\":\"offer\",\"sdp\":12}"},
        {"description as an array", 2, "{\"type\":\"answer\",\"sdp\":[\"v=0\"]}"},
        {"huge description", 1, "{\"type\":\"offer\",\"sdp\":\"v=0\\r\\n" + huge + "\"}"},
        {"JSON null", 1, "null"},
        {"empty text", 2, ""},
        {"unknown kind", 0, "{}"},
        {"another unknown kind", 7, "{\"sdp\":\"v=0\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LibraryCall call;
        EXPECT_NO_THROW(answerer.connection->ApplyRemoteSignal(c.type, c.text.c_str()));
    }
    {
        LibraryCall call;
        EXPECT_NO_THROW(answerer.connection->ApplyRemoteSignal(quiven::p2p::kOffer, nullptr));
        EXPECT_NO_THROW(answerer.connection->UpdateRemoteDescription(huge.c_str()));
    }
    // The well-formed offer after them is answered.
    answerer.Apply(quiven::p2p::kOffer, offer);
    bool answered = false;
    deadline = std::chrono::steady_clock::now() + 10s;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        for (auto& s : answerer.TakeSignals())
            answered = answered || s.first == quiven::p2p::kAnswer;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(answered);
}

}  // namespace

namespace {

// --- party playback through the media stand-in ----------------------------------------------

// The amplitude of the `hz` component of `count` samples at 48000 Hz (Goertzel).
double ToneLevel(const int16_t* samples, size_t count, double hz) {
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / 48000.0);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < count; ++i) {
        const double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(count);
}

size_t SamplesIn(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<size_t>(info.st_size) / 2 : 0;
}

// What 20 ms blocks of played audio hold of each pitch.
struct Blocks {
    size_t total = 0, voiced = 0, all = 0;  // voiced: any pitch; all: every pitch at once
    std::map<double, size_t> with;          // blocks holding each pitch
    double FractionWithAll() const { return voiced ? double(all) / double(voiced) : 0.0; }
    double FractionWith(double hz) const {
        auto it = with.find(hz);
        return total && it != with.end() ? double(it->second) / double(total) : 0.0;
    }
};

constexpr double kHeardLevel = 1500.0;  // of a tone sent at 8000

Blocks BlocksOf(const std::vector<int16_t>& samples, const std::vector<double>& pitches) {
    Blocks out;
    constexpr size_t kBlock = 960;
    for (size_t at = 0; at + kBlock <= samples.size(); at += kBlock) {
        ++out.total;
        size_t heard = 0;
        for (double hz : pitches) {
            if (ToneLevel(samples.data() + at, kBlock, hz) < kHeardLevel) continue;
            ++heard;
            ++out.with[hz];
        }
        if (heard > 0) ++out.voiced;
        if (heard == pitches.size()) ++out.all;
    }
    return out;
}

// One participant of a party in the media stand-in, driven as the session layer drives it:
// its offer joins the party, the service's answer applies, and each changed description of the
// service (a participant joined or left) is applied as the session's updated description.
// Sends a tone of its own pitch; plays what it hears into a file of its own.
struct PartyMember {
    PartyMember(WebApiStandin::Tandrel& service, uint64_t userId, double tone)
        : service(service),
          user(userId),
          pitch(tone),
          file(::testing::TempDir() + "qvnp2p_party_" + std::to_string(userId) + ".raw"),
          events([this](int32_t type, const std::string& text) {
              std::lock_guard<std::mutex> lock(mutex);
              if (type == quiven::p2p::kOffer) offer = text;
          }) {
        unlink(file.c_str());
        quiven::p2p::ConnectionFactoryOptions options;
        options.audioRecord = new QVNTest::ToneAudioRecord(tone);
        options.logOptions = getenv("QVNP2P_TEST_LOG") ? "info" : "";
        factory = quiven::p2p::CreateConnectionFactory(&options);
        if (factory) connection = factory->CreateConnection({}, &events);
    }
    ~PartyMember() {
        Leave();
        if (factory) quiven::p2p::FreeConnectionFactory(factory);
        unlink(file.c_str());
    }

    bool Join() {
        if (!connection) return false;
        connection->StartAudio();
        connection->CreateOffer();
        std::string text;
        for (int i = 0; i < 500 && text.empty(); ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                text = offer;
            }
            if (text.empty()) std::this_thread::sleep_for(20ms);
        }
        Json::Value json;
        std::istringstream in(text);
        if (text.empty() || !(in >> json) || !json["sdp"].isString()) return false;
        WebApiStandin::Call call;
        call.method = "POST";
        call.path = "/v1/rtc/connections";
        call.query = {{"target_id", "77"}, {"offer_sdp", json["sdp"].asString()}};
        const WebApiStandin::Reply reply = service.Handle(call, user);
        Json::Value body;
        std::istringstream replyIn(reply.body);
        if (reply.status != 200 || !(replyIn >> body)) return false;
        Json::Value answer;
        answer["type"] = "answer";
        answer["sdp"] = body["answer_sdp"];
        std::lock_guard<std::mutex> lock(mutex);
        id = body["rtc_connection_id"].asString();
        applied = body["answer_sdp"].asString();
        connection->ApplyRemoteSignal(
            quiven::p2p::kAnswer, Json::writeString(Json::StreamWriterBuilder(), answer).c_str());
        return !id.empty();
    }

    // Fetches the session; a description that changed is applied.
    void Refresh() {
        std::lock_guard<std::mutex> lock(mutex);
        if (id.empty() || !connection) return;
        WebApiStandin::Call call;
        call.method = "GET";
        call.path = "/v1/" + id;
        const WebApiStandin::Reply reply = service.Handle(call, user);
        Json::Value body;
        std::istringstream in(reply.body);
        if (reply.status != 200 || !(in >> body) || !body["server_sdp"].isString()) return;
        const std::string sdp = body["server_sdp"].asString();
        if (sdp == applied) return;
        applied = sdp;
        connection->UpdateRemoteDescription(sdp.c_str());
    }

    void Leave() {
        std::lock_guard<std::mutex> lock(mutex);
        if (!id.empty()) {
            WebApiStandin::Call call;
            call.method = "DELETE";
            call.path = "/v1/" + id;
            service.Handle(call, user);
            id.clear();
        }
        if (connection) quiven::p2p::FreeConnection(connection);
        connection = nullptr;
    }

    void Play() {
        // The file is read when playback starts.
        setenv("QVNP2P_PLAYBACK_FILE", file.c_str(), 1);
        connection->SetPlaybackMode(1);
        for (int i = 0; i < 500 && SamplesIn(file) == 0; ++i) std::this_thread::sleep_for(20ms);
        unsetenv("QVNP2P_PLAYBACK_FILE");
        playStart = std::chrono::steady_clock::now();
        playStartSamples = SamplesIn(file);
    }

    size_t StreamsHeard() {
        std::lock_guard<std::mutex> lock(events.mutex);
        return events.audioStreams.size();
    }

    WebApiStandin::Tandrel& service;
    const uint64_t user;
    const double pitch;
    const std::string file;
    std::mutex mutex;
    std::string offer, id, applied;
    std::chrono::steady_clock::time_point playStart;
    size_t playStartSamples = 0;
    Events events;
    quiven::p2p::PeerConnectionFactory* factory = nullptr;
    quiven::p2p::PeerConnection* connection = nullptr;
};

// With playback on, each participant of a party hears every other participant's voice at once,
// mixed into one output that runs at the real-time rate; a muted speaker is silent in it and a
// participant who leaves leaves it.
TEST_F(P2PLibraryTest, PartyPlaybackMixesEveryOtherVoiceInRealTime) {
    WebApiStandin::Tandrel service;
    std::vector<std::unique_ptr<PartyMember>> members;
    for (auto [user, pitch] : {std::pair<uint64_t, double>{11, 440.0}, {12, 660.0}, {13, 880.0}})
        members.push_back(std::make_unique<PartyMember>(service, user, pitch));
    for (auto& m : members) ASSERT_TRUE(m->Join()) << "user " << m->user;
    // The session layer's refreshes, meanwhile.
    std::atomic<bool> stop{false};
    std::thread refresher([&] {
        while (!stop) {
            for (auto& m : members) m->Refresh();
            std::this_thread::sleep_for(100ms);
        }
    });
    struct StopRefresher {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~StopRefresher() {
            stop = true;
            thread.join();
        }
    } stopRefresher{stop, refresher};

    auto othersOf = [&](PartyMember& listener, const PartyMember* gone = nullptr) {
        std::vector<double> pitches;
        for (auto& m : members)
            if (m.get() != &listener && m.get() != gone) pitches.push_back(m->pitch);
        return pitches;
    };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (auto& m : members)
        while (m->StreamsHeard() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
    for (auto& m : members) ASSERT_EQ(m->StreamsHeard(), 2u) << "user " << m->user;
    for (auto& m : members) m->Play();

    // The latest `seconds` of a listener's output.
    auto latest = [](PartyMember& listener, double seconds) {
        const size_t want = static_cast<size_t>(seconds * 48000);
        const size_t have = SamplesIn(listener.file);
        return ReadSamples(listener.file, have > want ? have - want : 0);
    };
    // Waits (bounded) until `holds` is true of the blocks of the latest half second of every
    // listener's output.
    auto waitForOutput = [&](std::vector<PartyMember*> listeners,
                             const std::function<bool(PartyMember&, const Blocks&)>& holds,
                             std::chrono::seconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            bool all = true;
            for (PartyMember* l : listeners)
                all = all && holds(*l, BlocksOf(latest(*l, 0.5), othersOf(*l)));
            if (all) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(100ms);
        }
    };
    // Each listener's output over `span` from now, and the rate of its output: the samples
    // written since playback started per second since then (over that long a time, a stall of a
    // busy machine and the catch-up after it are a small part).
    struct Played {
        double rate;
        std::vector<int16_t> samples;
    };
    auto measure = [&](std::vector<PartyMember*> listeners, std::chrono::milliseconds span) {
        std::vector<size_t> start, end;
        std::vector<std::chrono::steady_clock::time_point> at;
        for (PartyMember* l : listeners) start.push_back(SamplesIn(l->file));
        std::this_thread::sleep_for(span);
        for (PartyMember* l : listeners) {
            end.push_back(SamplesIn(l->file));
            at.push_back(std::chrono::steady_clock::now());
        }
        std::vector<Played> out;
        for (size_t i = 0; i < listeners.size(); ++i) {
            std::vector<int16_t> samples = ReadSamples(listeners[i]->file, start[i]);
            samples.resize(std::min(samples.size(), end[i] - start[i]));
            const double seconds =
                std::chrono::duration<double>(at[i] - listeners[i]->playStart).count();
            out.push_back({static_cast<double>(end[i] - listeners[i]->playStartSamples) / seconds,
                           std::move(samples)});
        }
        return out;
    };
    // Real time within what a busy machine under the sanitizers holds to.
    auto expectRealTime = [](double rate, uint64_t user) {
        EXPECT_GT(rate, 48000 * 0.85) << "user " << user;
        EXPECT_LT(rate, 48000 * 1.15) << "user " << user;
    };
    std::vector<PartyMember*> everyone{members[0].get(), members[1].get(), members[2].get()};

    waitForOutput(
        everyone, [](PartyMember&, const Blocks& b) { return b.FractionWithAll() >= 0.5; }, 20s);
    const std::vector<Played> played = measure(everyone, 2500ms);
    for (size_t i = 0; i < everyone.size(); ++i) {
        const Blocks blocks = BlocksOf(played[i].samples, othersOf(*everyone[i]));
        printf("user %llu: %.0f samples/s; %zu of %zu voiced blocks hold both other voices\n",
               static_cast<unsigned long long>(everyone[i]->user), played[i].rate, blocks.all,
               blocks.voiced);
        expectRealTime(played[i].rate, everyone[i]->user);
        EXPECT_GE(blocks.voiced, blocks.total * 8 / 10) << "user " << everyone[i]->user;
        EXPECT_GE(blocks.FractionWithAll(), 0.7) << "user " << everyone[i]->user;
    }

    // The third mutes: the two others no longer hear it, and hear it again once it unmutes.
    PartyMember& third = *members[2];
    std::vector<PartyMember*> stay{members[0].get(), members[1].get()};
    third.connection->SetMuted(true);
    EXPECT_TRUE(waitForOutput(
        stay, [&](PartyMember&, const Blocks& b) { return b.FractionWith(third.pitch) == 0; }, 10s))
        << "a muted speaker is heard";
    for (const Played& p : measure(stay, 1000ms)) {
        const Blocks blocks = BlocksOf(p.samples, {third.pitch});
        EXPECT_LE(blocks.FractionWith(third.pitch), 0.05);
    }
    third.connection->SetMuted(false);
    EXPECT_TRUE(waitForOutput(
        stay, [&](PartyMember&, const Blocks& b) { return b.FractionWith(third.pitch) > 0.5; },
        10s))
        << "an unmuted speaker is not heard again";

    // The third leaves: it leaves the two others' mix, which still runs in real time.
    third.Leave();
    EXPECT_TRUE(waitForOutput(
        stay, [&](PartyMember&, const Blocks& b) { return b.FractionWith(third.pitch) == 0; }, 20s))
        << "a participant who left is still heard";
    const std::vector<Played> after = measure(stay, 1500ms);
    for (size_t i = 0; i < stay.size(); ++i) {
        const Blocks blocks = BlocksOf(after[i].samples, {440.0, 660.0, 880.0});
        printf("after the leave, user %llu: %.0f samples/s\n",
               static_cast<unsigned long long>(stay[i]->user), after[i].rate);
        expectRealTime(after[i].rate, stay[i]->user);
        EXPECT_EQ(blocks.FractionWith(third.pitch), 0.0);
        EXPECT_GE(blocks.FractionWith(othersOf(*stay[i], &third)[0]), 0.8);
    }
}

}  // namespace

namespace {

// Candidate texts that pass the signal's JSON checks but are no candidate: each is logged and
// skipped, before and after the remote description, and reaches no engine assertion (the peer
// runs with every GLib critical fatal).
TEST_F(P2PLibraryTest, CandidateTextsThatAreNoCandidateAreSkipped) {
    setenv("G_DEBUG", "fatal-criticals", 1);
    ChildPeer child({"--reliable", "1"});
    unsetenv("G_DEBUG");
    LocalPeer local(false);
    {
        LibraryCall call;
        local.connection->CreateDataChannel(1, quiven::p2p::kUnreliable);
        local.connection->CreateDataChannel(2, quiven::p2p::kReliable);
    }
    const char* texts[] = {
        "candidate",
        "candidate:",
        "candidate:1",
        "candidate:1 1 UDP",
        "candidate:1 1 UDP 2122252543",
        "candidate:1 1 UDP 2122252543 127.0.0.1",
        "candidate:1 1 UDP 2122252543 127.0.0.1 40000",
        "candidate:1 1 UDP 2122252543 127.0.0.1 40000 typ",
        "candidate:1 1 UDP 2122252543 127.0.0.1 40000 typ nothing",
        "candidate:1 1 UDP 2122252543 127.0.0.1 port typ host",
        "candidate:1 1 UDP 2122252543 127.0.0.1 70000 typ host",
        "candidate:1 x UDP 2122252543 127.0.0.1 40000 typ host",
        "candidate:1 1 UDP 2122252543 127.0.0.1 40000 type host",
        "candidate:1 1 UDP 2122252543 127.0.0.1 40000 typ srflx raddr",
        "candidate:1 1 UDP 2122252543 127.0.0.1 40000 typ srflx raddr 10.0.0.1 rport",
        "candidate:1  1 UDP 2122252543 127.0.0.1 40000 typ host",
        "hello there",
        " ",
    };
    auto sendBad = [&] {
        for (const char* text : texts) {
            Json::Value json;
            json["candidate"] = text;
            json["sdpMLineIndex"] = 0;
            Json::StreamWriterBuilder builder;
            builder["indentation"] = "";
            const std::string signal = Json::writeString(builder, json);
            child.Send("SIG 3 " + signal);
            local.Apply(quiven::p2p::kIceCandidate, signal);
        }
    };
    sendBad();  // held back until the description arrives
    {
        LibraryCall call;
        local.connection->CreateOffer();
    }
    Filter loopbackOnly = [](const std::string& text) -> std::optional<std::string> {
        auto c = ParseCandidate(text);
        if (!c || c->transport != "UDP" || c->ip != "127.0.0.1") return std::nullopt;
        return text;
    };
    auto& ev = local.events;
    ASSERT_TRUE(Pump(
        local, child, loopbackOnly,
        [&] {
            std::lock_guard<std::mutex> lock(ev.mutex);
            return ev.data[2].size() == 1;
        },
        30s));
    sendBad();  // straight to the engine
    EXPECT_TRUE(local.Send(2, "a0"));
    EXPECT_TRUE(Pump(
        local, child, loopbackOnly, [&] { return child.Last("RECV") == "2 1 1"; }, 20s));
    EXPECT_TRUE(child.Quit()) << "the peer survived every text";
}

}  // namespace

namespace {

// The plain SDP of a description signal.
std::string PlainSdp(const std::string& signal) {
    Json::Value json;
    std::istringstream in(signal);
    in >> json;
    return json["sdp"].asString();
}

// WithStreams on a plain SDP.
std::string PlainWithStreams(const std::string& sdp,
                             const std::map<std::string, std::string>& streams) {
    std::string escaped, out;
    for (size_t at = 0; at < sdp.size(); ++at)
        escaped += sdp.compare(at, 2, "\r\n") == 0 ? (++at, std::string("\\r\\n"))
                                                   : std::string(1, sdp[at]);
    escaped = WithStreams(escaped, streams);
    for (size_t at = 0; at < escaped.size(); ++at)
        out += escaped.compare(at, 4, "\\r\\n") == 0 ? (at += 3, std::string("\r\n"))
                                                     : std::string(1, escaped[at]);
    return out;
}

// Connects the two peers: the offerer's offer, the answerer's answer with its sections named
// by `streams` (no "a=msid" for a kind not in it). Returns the plain SDP of that answer once
// `done` holds.
std::string Negotiate(LocalPeer& offerer, LocalPeer& answerer,
                      const std::map<std::string, std::string>& streams,
                      const std::function<bool()>& done) {
    {
        LibraryCall call;
        offerer.connection->CreateOffer();
    }
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline && !(done() && !answer.empty())) {
        for (auto& s : offerer.TakeSignals()) answerer.Apply(s.first, s.second);
        for (auto& s : answerer.TakeSignals()) {
            std::string text = s.second;
            if (s.first == quiven::p2p::kAnswer) {
                text = WithStreams(text, streams);
                answer = PlainSdp(text);
            }
            offerer.Apply(s.first, text);
        }
        std::this_thread::sleep_for(20ms);
    }
    return done() ? answer : std::string();
}

// A section keeps its track while the stream it names changes with each updated description:
// the track then belongs to the stream named now. A stream is added once, with its first track
// or when a section names it again after it left, and removed once no section names it.
TEST_F(P2PLibraryTest, ASectionsTrackFollowsTheStreamItsUpdatedDescriptionNames) {
    quiven::p2p::PeerConnectionOptions small;
    small.videoWidth = 160;
    small.videoHeight = 120;
    small.videoFrameRate = 15;
    LocalPeer offerer(false, small), answerer(true, small);
    for (LocalPeer* p : {&offerer, &answerer}) {
        LibraryCall call;
        p->connection->StartAudio();
        p->connection->StartVideo();
    }
    auto& ev = offerer.events;
    auto with = [&](auto predicate) {
        std::lock_guard<std::mutex> lock(ev.mutex);
        return predicate();
    };
    // One participant with audio and video: added once.
    const std::string sdp =
        Negotiate(offerer, answerer, {{"audio", "1111:alice"}, {"video", "1111:alice"}}, [&] {
            return with([&] {
                return ev.streamValues.count("1111:alice") && ev.audioStreams.count("1111:alice");
            });
        });
    ASSERT_FALSE(sdp.empty());
    const int64_t video = with([&] { return ev.streamValues["1111:alice"]; });
    with([&] { EXPECT_EQ(ev.added, std::vector<std::string>{"1111:alice"}); });

    struct Step {
        const char* what;
        std::map<std::string, std::string> streams;
        std::vector<std::string> added, removed;  // reported by this step, in order
        std::string audio;                        // the stream the audio arrives under
        bool videoReported;                       // the video's handle reported again
    };
    const Step steps[] = {
        {"carol takes the audio section",
         {{"audio", "3333:carol"}, {"video", "1111:alice"}},
         {"3333:carol"},
         {},
         "3333:carol",
         false},
        {"alice leaves", {{"audio", "3333:carol"}}, {}, {"1111:alice"}, "3333:carol", false},
        {"alice is back on her section",
         {{"audio", "3333:carol"}, {"video", "1111:alice"}},
         {"1111:alice"},
         {},
         "3333:carol",
         true},
        {"alice takes the audio section back",
         {{"audio", "1111:alice"}, {"video", "1111:alice"}},
         {},
         {"3333:carol"},
         "1111:alice",
         false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        size_t added, removed;
        with([&] {
            added = ev.added.size();
            removed = ev.removed.size();
            ev.streamValues.clear();
        });
        {
            LibraryCall call;
            offerer.connection->UpdateRemoteDescription(
                PlainWithStreams(sdp, step.streams).c_str());
        }
        EXPECT_TRUE(ev.WaitFor(
            [&] {
                return ev.added.size() >= added + step.added.size() &&
                       ev.removed.size() >= removed + step.removed.size();
            },
            10s));
        // Audio after those reports, and any report of the update before it.
        int blocks;
        with([&] {
            ev.audioStreams.clear();
            blocks = ev.audioBlocks;
        });
        EXPECT_TRUE(ev.WaitFor([&] { return ev.audioBlocks >= blocks + 20; }, 10s));
        with([&] {
            EXPECT_EQ(std::vector<std::string>(ev.added.begin() + added, ev.added.end()),
                      step.added);
            EXPECT_EQ(std::vector<std::string>(ev.removed.begin() + removed, ev.removed.end()),
                      step.removed);
            EXPECT_EQ(ev.audioStreams, std::set<std::string>{step.audio});
            if (step.videoReported)
                EXPECT_EQ(ev.streamValues, (std::map<std::string, int64_t>{{"1111:alice", video}}));
            else
                EXPECT_TRUE(ev.streamValues.empty());
        });
    }
}

// A peer that names no stream: its track keeps the name it was given and is never reported
// removed by a description that names none either; and its own updated offer, with no more
// sections than ours, is answered.
TEST_F(P2PLibraryTest, APeerThatNamesNoStreamKeepsItAndItsSameSizedOfferIsAnswered) {
    LocalPeer offerer(false), answerer(true);
    for (LocalPeer* p : {&offerer, &answerer}) {
        LibraryCall call;
        p->connection->StartAudio();
    }
    auto& ev = offerer.events;
    const std::string sdp = Negotiate(offerer, answerer, {}, [&] {
        std::lock_guard<std::mutex> lock(ev.mutex);
        return ev.loudBlocks >= 10;
    });
    ASSERT_FALSE(sdp.empty());
    std::string stream;
    {
        std::lock_guard<std::mutex> lock(ev.mutex);
        ASSERT_EQ(ev.added.size(), 1u);
        stream = ev.added[0];
        EXPECT_EQ(ev.audioStreams, std::set<std::string>{stream});
    }
    auto moreAudio = [&] {
        int seen;
        {
            std::lock_guard<std::mutex> lock(ev.mutex);
            seen = ev.audioBlocks;
            ev.audioStreams.clear();
        }
        return ev.WaitFor([&] { return ev.audioBlocks >= seen + 20; }, 10s);
    };
    for (int i = 0; i < 2; ++i) {
        LibraryCall call;
        offerer.connection->UpdateRemoteDescription(sdp.c_str());
    }
    EXPECT_TRUE(moreAudio());
    offerer.TakeSignals();  // what it made of those stays here

    // The answerer offers again (as a peer that ends a stream would): same sections.
    {
        LibraryCall call;
        answerer.connection->CreateOffer();
    }
    std::string offer;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (offer.empty() && std::chrono::steady_clock::now() < deadline) {
        for (auto& s : answerer.TakeSignals())
            if (s.first == quiven::p2p::kOffer) offer = PlainSdp(WithStreams(s.second, {}));
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(offer.empty());
    {
        LibraryCall call;
        offerer.connection->UpdateRemoteDescription(offer.c_str());
    }
    bool answered = false;
    deadline = std::chrono::steady_clock::now() + 10s;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        for (auto& s : offerer.TakeSignals()) {
            answered = answered || s.first == quiven::p2p::kAnswer;
            answerer.Apply(s.first, s.second);
        }
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(answered);
    EXPECT_TRUE(moreAudio());
    std::lock_guard<std::mutex> lock(ev.mutex);
    EXPECT_TRUE(ev.removed.empty());
    EXPECT_EQ(ev.added, std::vector<std::string>{stream});
    EXPECT_EQ(ev.audioStreams, std::set<std::string>{stream});
}

}  // namespace

namespace {

// Whether any video section of a description signal announces that its sender sends.
bool AnnouncesVideoSent(const std::string& signal) {
    bool video = false, sent = false;
    for (const std::string& line : SignalLines(signal)) {
        if (line.rfind("m=", 0) == 0) video = line.rfind("m=video", 0) == 0;
        if (video && (line == "a=sendrecv" || line == "a=sendonly")) sent = true;
    }
    return sent;
}

// Video stopped and started again between two connections, each change renegotiated from the
// sending side, and frames arrive again after each start. The offer after a stop announces no
// video sent, unless the section carries the peer's video as well (the engine cannot negotiate
// such a section to receiving only). Each start lets the pattern source push before the rest of
// its chain has started, as a busy machine may schedule it.
TEST_F(P2PLibraryTest, VideoResumesAfterAStopAndAStartEachRenegotiated) {
    setenv("QVNP2P_SOURCE_RUNS_AHEAD", "1", 1);
    quiven::p2p::PeerConnectionOptions options;
    options.videoWidth = 160;
    options.videoHeight = 120;
    options.videoFrameRate = 15;
    for (const bool receiverSends : {false, true}) {
        SCOPED_TRACE(receiverSends ? "the receiver sends video too" : "one way");
        LocalPeer sender(false, options), receiver(false, options);
        {
            LibraryCall call;
            sender.connection->StartVideo();
            if (receiverSends) receiver.connection->StartVideo();
        }
        // The frames each handle the receiver was given has delivered.
        auto received = [&] {
            std::map<int64_t, uint64_t> frames;
            std::lock_guard<std::mutex> lock(receiver.events.mutex);
            for (auto& entry : receiver.events.streamValues)
                frames[entry.second] = Video(entry.second).frames;
            return frames;
        };
        auto grew = [&](const std::map<int64_t, uint64_t>& before) {
            for (auto& entry : received()) {
                auto it = before.find(entry.first);
                if (entry.second >= (it == before.end() ? 0 : it->second) + 10) return true;
            }
            return false;
        };
        // An offer from the sender, answered; returns the offer once `done` holds.
        auto renegotiate = [&](const std::function<bool()>& done) {
            {
                LibraryCall call;
                sender.connection->CreateOffer();
            }
            std::string offer;
            bool answered = false;
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (std::chrono::steady_clock::now() < deadline && !(answered && done())) {
                for (auto& s : sender.TakeSignals()) {
                    if (s.first == quiven::p2p::kOffer) offer = s.second;
                    receiver.Apply(s.first, s.second);
                }
                for (auto& s : receiver.TakeSignals()) {
                    answered = answered || (s.first == quiven::p2p::kAnswer && !offer.empty());
                    sender.Apply(s.first, s.second);
                }
                std::this_thread::sleep_for(20ms);
            }
            EXPECT_TRUE(answered && done());
            return offer;
        };

        EXPECT_TRUE(AnnouncesVideoSent(renegotiate([&] { return grew({}); })));
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            {
                LibraryCall call;
                sender.connection->StopVideo();
            }
            EXPECT_EQ(AnnouncesVideoSent(renegotiate([] { return true; })), receiverSends);
            const auto stopped = received();
            int64_t handle = 0;
            {
                LibraryCall call;
                sender.connection->StartVideo();
                handle = sender.connection->GetVideoStreamHandle();
            }
            EXPECT_NE(handle, 0);
            EXPECT_TRUE(AnnouncesVideoSent(renegotiate([&] { return grew(stopped); })));
            EXPECT_GT(Video(handle).frames, 0u);
        }
    }
}

}  // namespace

namespace {

size_t CountEntries(const char* folder) {
    size_t count = 0;
    if (DIR* dir = opendir(folder)) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        closedir(dir);
    }
    return count;
}

// Callbacks that note when the connection's offer has been made.
class OfferCallbacks : public QVNTest::QuietCallbacks {
public:
    void OnLocalSignal(int32_t type, const char*) override {
        if (type == quiven::p2p::kOffer) offered = true;
    }
    std::atomic<bool> offered{false};
};

}  // namespace

// A freed connection takes its engine with it: the pipeline, the ICE agent with its thread and
// sockets, the audio and video chains. Each of these sessions sends audio and video and has
// made its offer, as a casting session does before it is replaced.
TEST_F(P2PLibraryTest, FreedConnectionsLeaveNoDescriptorsOrThreadsBehind) {
    quiven::p2p::ConnectionFactoryOptions options;
    options.logOptions = getenv("QVNP2P_TEST_LOG") ? "info" : "";
    quiven::p2p::PeerConnectionFactory* factory = quiven::p2p::CreateConnectionFactory(&options);
    ASSERT_NE(factory, nullptr);
    auto session = [&] {
        OfferCallbacks callbacks;
        quiven::p2p::PeerConnectionOptions connectionOptions;
        connectionOptions.casting = true;
        quiven::p2p::PeerConnection* connection =
            factory->CreateConnection(connectionOptions, &callbacks);
        ASSERT_NE(connection, nullptr);
        connection->StartLiveVideo();
        connection->CreateOffer();
        for (int i = 0; i < 400 && !callbacks.offered.load(); ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(callbacks.offered.load());
        quiven::p2p::FreeConnection(connection);
    };
    // The first session loads the engine's plugins and starts its process-wide threads.
    session();
    const size_t descriptors = CountEntries("/proc/self/fd");
    const size_t threads = CountEntries("/proc/self/task");
    for (int i = 0; i < 8; ++i) session();
    // Each session held a dozen descriptors and several threads; a few of the engine's own
    // may come and go.
    EXPECT_LE(CountEntries("/proc/self/fd"), descriptors + 4);
    EXPECT_LE(CountEntries("/proc/self/task"), threads + 2);
    quiven::p2p::FreeConnectionFactory(factory);
}
