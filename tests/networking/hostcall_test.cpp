// A host whose log function calls the networking exports: the lines of a connection's state
// machine come from the middle of its work, on whichever thread moves it on, and an export
// called from there must neither wait for that work nor break into it.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "base/log.h"
#include "netfixture.h"

using namespace NetTest;

namespace {

constexpr uint64_t kSelf = 5;
constexpr uint64_t kPeer = 100;

// While armed, the first connection line that contains g_line calls the armed function, once,
// on the thread that logs it.
std::mutex g_mutex;
std::function<void()> g_call;
std::string g_line;

void CallingLogFunction(const char* tag, const char* text) {
    if (std::strcmp(tag, "baseconnection") != 0 || std::strstr(text, g_line.c_str()) == nullptr)
        return;
    std::function<void()> call;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        call.swap(g_call);
    }
    if (call) call();
}

// Ends the test program when a case does not return in time: a thread that waits for itself
// could end nothing else.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!changed_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "did not return within %lld s: deadlocked\n",
                               static_cast<long long>(limit.count()));
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread thread_;
};

struct HostCallTest : SingleTransportTest {
    HostCallTest() : SingleTransportTest(kSelf) {}
};

}  // namespace

TEST_F(HostCallTest, ExportsFromAConnectionsStateLinesRunWithoutWaitingForIt) {
    const qvnLogFunction previous = GetLogFunction();
    SetLogFunction(&CallingLogFunction);
    const struct {
        const char* name;
        const char* line;
        std::function<void()> call;
    } cases[] = {
        {"connect", "to CONNECTING", [&] { net->transport->Connect(kPeer); }},
        {"send", "to CONNECTING",
         [&] {
             const char data[] = "x";
             net->transport->SendPacket(kPeer, 1, data, 1);
         }},
        {"close", "to CONNECTING", [&] { net->transport->Close(kPeer); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A call that waits for its own thread never returns, and nothing else could end it.
        Watchdog watchdog(std::chrono::seconds(30));
        std::atomic<bool> returned{false};
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_line = c.line;
            g_call = [&] {
                c.call();
                returned = true;
            };
        }
        net->transport->Connect(kPeer);
        ASSERT_TRUE(WaitUntil([&] { return returned.load(); }, 20s));
        net->transport->Close(kPeer);
    }
    SetLogFunction(previous);
}
