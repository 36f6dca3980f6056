#pragma once

// Two host processes of the library talking to each other, for tests that need a real second
// peer: the web-API stand-in (tools/webapi_standin) behind a local HTTPS server with the test CA,
// a mosquitto broker with the push service's plugin (tools/push_broker_plugin) carrying the
// stand-in's notifications, and two processes of the test peer (tests/support/peer), each
// signed in as its own user of the stand-in, with its own push device.
//
// A peer process obeys commands on its standard input and reports events on its standard output,
// one per line (the list is at the top of tests/support/peer/testpeer.cpp). Every wait is
// bounded; the destructor ends both processes (closing their input, then killing what is left)
// and stops the servers, also when the test failed half-way.
//
//   QVNTest::TwoProcessFixture pair;
//   ASSERT_EQ(pair.Start(), "");
//   pair.First().Command("connect " + std::to_string(pair.Second().UserId()));
//   EXPECT_NE(pair.Second().Expect("request "), "");
//
// A test program that uses it depends on the peer program: in its tests.cmake,
// `add_dependencies(test_${target} qvn_test_peer)`, and on push_broker_plugin where the broker's
// plugin header is installed (QVN_TEST_PUSH_BROKER_PLUGIN is then defined).

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "webapi.h"

namespace QVNTest {

class HttpsServer;
class MosquittoBroker;

// One running peer process.
class PeerProcess {
public:
    // Starts `program` with `args`; `environment` is added to (and overrides) this process's.
    PeerProcess(uint64_t userId, const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& environment);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    uint64_t UserId() const { return userId_; }
    pid_t Pid() const { return pid_; }

    // Sends one command line (without its line feed). False once the process is gone.
    bool Command(const std::string& line);

    // Takes the first line not taken yet that starts with `prefix` and returns it; waits for it
    // at most `timeout`; "" when none came (or the process ended without it). Lines that do not
    // match stay for later waits.
    std::string Expect(const std::string& prefix,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // As Expect, for a line that starts with `prefix` and for which `match` holds.
    std::string ExpectMatching(const std::string& prefix,
                               const std::function<bool(const std::string&)>& match,
                               std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Every line so far, taken or not.
    std::vector<std::string> Lines() const;
    // Whether some line so far starts with `prefix`.
    bool Saw(const std::string& prefix) const;
    // Every line so far, each followed by a line feed: for a failing assertion's message.
    std::string Transcript() const;

    // Ends the process at once (SIGKILL), as a crash would.
    void Kill();
    // Closes its input (the peer then shuts down) and waits at most `timeout` for it to end;
    // kills it when it does not. Returns its exit status, or -1 when it was killed or gone.
    int Stop(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool Running() const;

private:
    void ReadOutput();

    uint64_t userId_;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int exitStatus_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<bool> taken_;
    bool ended_ = false;
};

struct TwoProcessOptions {
    // Extra arguments of both peer programs (after the program's name).
    std::vector<std::string> peerArgs;
    // Extra arguments of the first or the second only (after peerArgs).
    std::vector<std::string> firstArgs;
    std::vector<std::string> secondArgs;
    // Added to (and overriding) both peers' environment: QVNP2P_RELAY_ONLY=1, say.
    std::map<std::string, std::string> environment;
    // Changes the stand-in's settings before it starts (its TURN relay, ...).
    std::function<void(WebApiStandin::Settings&)> configure;
    // The peer program; empty: the test peer (tests/support/peer).
    std::string program;
};

class TwoProcessFixture {
public:
    // Starts the servers (the broker fails the constructor with std::runtime_error).
    explicit TwoProcessFixture(TwoProcessOptions options = TwoProcessOptions());
    ~TwoProcessFixture();
    TwoProcessFixture(const TwoProcessFixture&) = delete;
    TwoProcessFixture& operator=(const TwoProcessFixture&) = delete;

    // Starts both peers and waits until each reported "ready" and its push device registered
    // with the stand-in. Returns "" or what went wrong.
    std::string Start(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Starts one peer only (0 first, 1 second) and waits the same way; the other can follow.
    std::string StartPeer(int which, std::chrono::milliseconds timeout = std::chrono::seconds(60));

    PeerProcess& First() { return *peers_[0]; }
    PeerProcess& Second() { return *peers_[1]; }
    uint64_t FirstUserId() const { return kFirstUser; }
    uint64_t SecondUserId() const { return kSecondUser; }

    // One call the stand-in answered, with the time it arrived.
    struct TimedCall {
        std::chrono::steady_clock::time_point at;
        WebApiStandin::Call call;
        uint64_t caller = 0;  // the user whose token it carried, 0 when none of the two
    };
    // The calls whose path ends with `tail` ("networking_send_blob"), in arrival order.
    std::vector<TimedCall> CallsTo(const std::string& tail) const;
    WebApiStandin::WebApi& Api() { return *api_; }
    std::string BaseUrl() const;

    static constexpr uint64_t kFirstUser = 1000000000000101ULL;
    static constexpr uint64_t kSecondUser = 1000000000000202ULL;

private:
    class Publisher;

    uint64_t CallerOf(const std::string& bearer) const;

    TwoProcessOptions options_;
    std::string dir_;
    std::string tokens_[2];
    std::unique_ptr<MosquittoBroker> broker_;
    std::unique_ptr<Publisher> publisher_;
    std::unique_ptr<WebApiStandin::WebApi> api_;
    std::unique_ptr<HttpsServer> server_;
    mutable std::mutex callsMutex_;
    std::vector<TimedCall> calls_;
    std::unique_ptr<PeerProcess> peers_[2];
};

// A user id as the peer commands and events spell it.
inline std::string Id(uint64_t id) {
    return std::to_string(id);
}

}  // namespace QVNTest
