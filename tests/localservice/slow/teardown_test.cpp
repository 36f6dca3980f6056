// The host's teardown (a grace of 3 seconds, then the Context goes) keeps its bound in
// local-service mode whatever the service does: a call that waits for the service on the host's
// thread, and a synchronous start-up against a service that does not get through its
// handshake, end when the teardown begins.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ipc/ipcpipe.h"
#include "localservice/localservicefixture.h"
#include "qvn_CloudStorage.h"
#include "qvn_Context.h"
#include "qvn_LocalService.h"

using namespace QVNTest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char kSync[] = "/platform_plugin/cloud_storage/sync";
// The teardown's bound: its grace of 3 s and as much again for what follows it.
constexpr double kBoundSeconds = 6.0;

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Runs `call` on a thread of its own and notes when it returned.
class TimedCall {
public:
    template <class F>
    explicit TimedCall(F call)
        : thread_([this, call] {
              entered_.store(true);
              call();
              returnedAt_ = Clock::now();
              returned_.store(true);
          }) {}
    ~TimedCall() { Join(); }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    bool Entered() const { return entered_.load(); }
    bool Returned() const { return returned_.load(); }
    // Valid once Returned().
    Clock::time_point ReturnedAt() const { return returnedAt_; }

private:
    std::atomic<bool> entered_{false};
    std::atomic<bool> returned_{false};
    Clock::time_point returnedAt_;
    std::thread thread_;
};

// The host's teardown on a thread of its own, so that a teardown that never returns fails the
// test instead of hanging it: `unblock` runs when it has not returned within 20 s.
double TimedTeardown(const std::function<void()>& unblock, bool& returnedInTime) {
    const Clock::time_point start = Clock::now();
    TimedCall teardown([] { qvn_PlatformTeardownPlugin(); });
    returnedInTime = QVNTest::WaitUntil([&] { return teardown.Returned(); }, 20000);
    if (!returnedInTime) unblock();
    teardown.Join();
    return SecondsBetween(start, teardown.ReturnedAt());
}

}  // namespace

class LocalServiceTeardown : public LocalServiceTest {};

// qvn_CloudStorage_DebugSyncWithCloud waits for the service on the host's thread, holding the
// Context: against a service that does not answer the sync, or that has stopped (it does not
// even take the request), the sync ends when the teardown begins and the teardown keeps its
// bound.
TEST_F(LocalServiceTeardown, DebugSyncEndsWhenTheTeardownBegins) {
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "a stopped service" : "a service that never answers the sync");
        StartService(ServiceOfUser("4242").On(kSync, {}));
        ASSERT_EQ(qvn_PlatformInitializeWindows(kAppId), qvnPlatformInitializeResult_Success);
        if (stopped) {
            ASSERT_EQ(kill(service_->pid(), SIGSTOP), 0);
        }

        TimedCall sync([] { qvn_CloudStorage_DebugSyncWithCloud(); });
        if (stopped) {
            ASSERT_TRUE(QVNTest::WaitUntil([&] { return sync.Entered(); }));
        } else {
            ASSERT_TRUE(QVNTest::WaitUntil([&] { return Received(kSync).size() == 1; }));
        }
        const Clock::time_point begun = Clock::now();
        bool inTime = false;
        const double teardownSeconds = TimedTeardown([&] { service_->Kill(); }, inTime);
        sync.Join();
        const double syncSeconds = SecondsBetween(begun, sync.ReturnedAt());
        std::printf(
            "[figure] debug sync against %s: teardown %.2f s%s, the sync returned %.2f s "
            "after the teardown began\n",
            stopped ? "a stopped service" : "a service that never answers", teardownSeconds,
            inTime ? "" : " (only once the service was killed)", syncSeconds);

        EXPECT_TRUE(inTime);
        EXPECT_LT(teardownSeconds, kBoundSeconds);
        // At the teardown's first step, not after its grace.
        EXPECT_LT(syncSeconds, 1.5);
        EXPECT_FALSE(qvn_IsPlatformInitialized());
        service_->Kill();
    }
}

// A synchronous start-up whose handshake waits for the service (its queue of connections is
// full, or it took the connection and says nothing) ends when the teardown begins: it answers
// UNKNOWN at once, leaves nothing initialized, and the teardown returns after it.
TEST_F(LocalServiceTeardown, SynchronousStartUpEndsWhileTheHandshakeWaits) {
    for (const bool busy : {true, false}) {
        SCOPED_TRACE(busy ? "a busy service" : "a silent service");
        IPC::PipeListener listener;
        ASSERT_TRUE(listener.listen("WEX_IPC"));
        std::vector<int> queued;
        if (busy) {
            QVNTest::FillListenQueue(listener.path(), &queued);
            ASSERT_FALSE(queued.empty());
        }
        LogCapture log;
        qvnPlatformInitializeResult result = qvnPlatformInitializeResult_Success;
        TimedCall startUp([&] { result = qvn_PlatformInitializeWindows(kAppId); });
        if (busy) {
            ASSERT_TRUE(QVNTest::WaitUntil([&] { return startUp.Entered(); }));
        } else {
            // The start-up's connection, whose handshake is never answered.
            const int taken = listener.accept(10000);
            ASSERT_GE(taken, 0);
            queued.push_back(taken);
        }

        const Clock::time_point begun = Clock::now();
        bool inTime = false;
        const double teardownSeconds = TimedTeardown([] {}, inTime);
        const bool endedFirst =
            log.Contains("a teardown ended this start-up; nothing was initialized");
        startUp.Join();
        const double startUpSeconds = SecondsBetween(begun, startUp.ReturnedAt());
        std::printf(
            "[figure] synchronous start-up against a %s service: teardown %.2f s, the "
            "start-up returned %.2f s after the teardown began\n",
            busy ? "busy" : "silent", teardownSeconds, startUpSeconds);

        EXPECT_TRUE(inTime);
        EXPECT_LT(teardownSeconds, kBoundSeconds);
        EXPECT_LT(startUpSeconds, kBoundSeconds);
        EXPECT_TRUE(endedFirst) << "the teardown returned before the start-up it ended";
        EXPECT_EQ(result, qvnPlatformInitializeResult_Unknown);
        EXPECT_FALSE(qvn_IsPlatformInitialized());
        for (int s : queued) close(s);
    }
}
