// A standalone start-up after the host's teardown (which waits 3 seconds) starts afresh.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "models/appstatus.h"
#include "qvn_Context.h"
#include "qvn_Standalone.h"
#include "runtime/context.h"
#include "standalone/heartbeatservicestandalone.h"
#include "standalone/standalone_init.h"
#include "standalone/standaloneplatform.h"
#include "support/faultserver.h"
#include "support/logcapture.h"
#include "support/runtimefakes.h"
#include "support/testca.h"
#include "support/webapistub.h"

using namespace QVN::Platform;
using namespace StandaloneTest;

TEST(StandaloneTeardown, StartsAgainAfterTeardown) {
    WebApiStub api;
    GlobalContextScope scope;
    const std::string base = api.BaseUrl();
    qvnStandaloneInitParams params{};
    params.version = QVN_STANDALONE_INIT_PARAMS_VERSION;
    params.email = "player@example.test";
    params.password = "pw";
    params.appId = 77;
    params.apiBaseUrlOverride = base.c_str();

    std::unique_ptr<qvnMessage> first =
        WaitForMessage(qvn_Platform_InitializeStandaloneQuiven(&params));
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->GetPlatformInitialize()->result_, qvnPlatformInitializeResult_Success);

    // Stops the heartbeat thread and every worker with the Context.
    qvn_PlatformTeardownPlugin();
    EXPECT_FALSE(qvn_IsPlatformInitialized());
    EXPECT_EQ(Context::GetPublished(), nullptr);

    api.Reply("/me", JsonReply(200, R"({"id":"31337"})"));
    const qvnRequest again = qvn_Platform_InitializeStandaloneQuiven(&params);
    EXPECT_EQ(again, 1u);  // a new Context counts from 1 again
    std::unique_ptr<qvnMessage> second = WaitForMessage(again);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetPlatformInitialize()->result_, qvnPlatformInitializeResult_Success);
    EXPECT_EQ(qvn_GetLoggedInUserID(), 31337u);
}

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A server that takes every request and never answers.
QVNTest::RawTlsServer::Script NeverAnswers() {
    return [](QVNTest::RawConnection& c) {
        if (c.ReadRequest()) c.Sleep(std::chrono::seconds(90));
    };
}

bool WaitForConnections(const QVNTest::RawTlsServer& server, int count) {
    for (int i = 0; i < 1000 && server.Connections() < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return server.Connections() >= count;
}

}  // namespace

// The sign-in call hangs: the host's teardown still ends within its 3 s grace and a little more.
TEST(StandaloneTeardown, EndsWithinTheGraceWhileTheSignInHangs) {
    QVNTest::RawTlsServer stalled(QVNTest::TestCa::Get().server, NeverAnswers());
    GlobalContextScope scope;
    const std::string base = stalled.Url("");
    qvnStandaloneInitParams params{};
    params.version = QVN_STANDALONE_INIT_PARAMS_VERSION;
    params.email = "player@example.test";
    params.password = "pw";
    params.appId = 77;
    params.apiBaseUrlOverride = base.c_str();
    ASSERT_NE(qvn_Platform_InitializeStandaloneQuiven(&params), 0u);
    ASSERT_TRUE(WaitForConnections(stalled, 1));

    const auto start = Clock::now();
    qvn_PlatformTeardownPlugin();
    const double seconds = SecondsSince(start);
    std::printf("[figure] teardown with a hanging sign-in: %.2f s\n", seconds);
    EXPECT_LT(seconds, 5.0);
}

// The heartbeat's send hangs: stopping the heartbeat does not wait for the server.
TEST(StandaloneTeardown, HeartbeatStopsWhileItsSendHangs) {
    QVNTest::RawTlsServer stalled(QVNTest::TestCa::Get().server, NeverAnswers());
    auto service =
        std::make_unique<PlatformServiceStandalone>(77, stalled.Url(""), "agent", "service-token");
    ASSERT_TRUE(WaitForConnections(stalled, 1));
    const auto start = Clock::now();
    service.reset();
    const double seconds = SecondsSince(start);
    std::printf("[figure] heartbeat stop with a hanging send: %.2f s\n", seconds);
    // About a second of libcurl's progress interval plus room for a loaded machine; without
    // the abort this is the 60-second time-out.
    EXPECT_LT(seconds, 3.5);
}

// A teardown while a synchronous start-up waits for a silent server ends the start-up: the
// look-up is cut short, the start-up returns UNKNOWN and leaves nothing initialized, and the
// teardown returns once it has (within its grace) instead of at once.
TEST(StandaloneTeardown, EndsASynchronousStartUpWaitingForASilentServer) {
    QVNTest::RawTlsServer silent(QVNTest::TestCa::Get().server, NeverAnswers());
    GlobalContextScope scope;
    const std::string base = silent.Url("");
    LogCapture log;
    qvnPlatformInitializeResult result = qvnPlatformInitializeResult_Success;
    Clock::time_point returnedAt;
    std::thread startUp([&] {
        result = qvn_PlatformInitializeStandaloneAccessTokenWithRequestURI(base.c_str(), "token");
        returnedAt = Clock::now();
    });
    EXPECT_TRUE(WaitForConnections(silent, 1));

    const auto start = Clock::now();
    qvn_PlatformTeardownPlugin();
    const double teardownSeconds = SecondsSince(start);
    // The start-up's last line, logged just before it lets the teardown go.
    const bool endedFirst = log.Contains("a teardown ended this start-up; nothing was initialized");
    startUp.join();
    const double startUpSeconds = std::chrono::duration<double>(returnedAt - start).count();
    std::printf(
        "[figure] teardown during a synchronous start-up: %.2f s; the start-up returned "
        "%.2f s after the teardown began\n",
        teardownSeconds, startUpSeconds);

    EXPECT_TRUE(endedFirst) << "the teardown returned before the start-up it ended";
    EXPECT_EQ(result, qvnPlatformInitializeResult_Unknown);
    EXPECT_FALSE(qvn_IsPlatformInitialized());
    EXPECT_EQ(Context::GetPublished(), nullptr);
    // About a second of libcurl's progress interval plus room for a loaded machine; without the
    // teardown ending it, the start-up runs into the 60-second time-out.
    EXPECT_LT(startUpSeconds, 5.0);
}

// A teardown in the first moments of a synchronous start-up, while its platform (and the
// platform's heartbeat thread) is still being built, ends the start-up as one later does: the
// start-up answers UNKNOWN, leaves nothing initialized, and the teardown returns after it. The
// web API answers at once, so a start-up that missed the teardown would initialize the library.
TEST(StandaloneTeardown, ATeardownWhileThePlatformIsBuiltEndsTheStartUp) {
    WebApiStub api;
    GlobalContextScope scope;
    const std::string base = api.BaseUrl();
    std::mutex mutex;
    std::condition_variable changed;
    bool building = false;
    bool teardownBegun = false;
    TeardownWatch watch(TeardownsBegun(), [&] {
        std::lock_guard<std::mutex> lock(mutex);
        teardownBegun = true;
        changed.notify_all();
    });
    LogCapture log;
    qvnPlatformInitializeResult result = qvnPlatformInitializeResult_Success;
    Clock::time_point returnedAt;
    std::thread startUp([&] {
        result = InitializeWithAccessTokenSync([&]() -> std::unique_ptr<PlatformIntegration> {
            std::unique_lock<std::mutex> lock(mutex);
            building = true;
            changed.notify_all();
            // The platform is built only once the teardown has begun.
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return teardownBegun; });
            return std::make_unique<StandalonePlatform>(base, "token");
        });
        returnedAt = Clock::now();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return building; }));
    }

    const auto start = Clock::now();
    qvn_PlatformTeardownPlugin();
    const double teardownSeconds = SecondsSince(start);
    const bool endedFirst = log.Contains("a teardown ended this start-up; nothing was initialized");
    startUp.join();
    const double startUpSeconds = std::chrono::duration<double>(returnedAt - start).count();
    std::printf(
        "[figure] teardown while a synchronous start-up builds its platform: %.2f s; the "
        "start-up returned %.2f s after the teardown began\n",
        teardownSeconds, startUpSeconds);

    EXPECT_EQ(result, qvnPlatformInitializeResult_Unknown);
    EXPECT_FALSE(qvn_IsPlatformInitialized()) << "the library was left initialized";
    EXPECT_EQ(Context::GetPublished(), nullptr);
    EXPECT_TRUE(endedFirst) << "the teardown returned before the start-up it ended";
    EXPECT_LT(teardownSeconds, 6.0);
    EXPECT_LT(startUpSeconds, 6.0);
    EXPECT_TRUE(api.To("/me").empty()) << "the look-up of an ended start-up was made";
}
