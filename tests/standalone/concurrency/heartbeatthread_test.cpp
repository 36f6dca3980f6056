#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "standalone/heartbeatservicestandalone.h"
#include "support/fakeheartbeatclock.h"
#include "support/httpsserver.h"
#include "support/testca.h"

using QVN::Platform::PlatformServiceStandalone;
using QVNTest::HttpReply;
using QVNTest::HttpsServer;
using QVNTest::TestCa;
using std::chrono::seconds;

namespace {

const char kAgent[] = "QVNPlatform/1.42.0.0 [ZVAN/5;PLATFORM/STANDALONE;ENGINE/Unknown;]";

// Offsets from the fake clock's start of every deadline the thread slept towards.
std::vector<int64_t> SleepOffsets(FakeHeartbeatClock& clock) {
    std::vector<int64_t> out;
    for (const auto& deadline : clock.Deadlines()) {
        out.push_back(
            std::chrono::duration_cast<seconds>(deadline - FakeHeartbeatClock::Start()).count());
    }
    return out;
}

}  // namespace

// The thread of an application without id wakes every 300 seconds and never sends.
TEST(HeartbeatThread, IdleApplicationWakesEvery300Seconds) {
    HttpsServer server(TestCa::Get().server);
    auto clock = std::make_shared<FakeHeartbeatClock>();
    {
        PlatformServiceStandalone service(0, server.Url(""), kAgent, "token", clock);
        ASSERT_TRUE(clock->WaitForDeadlines(1));
        clock->Advance(seconds(300));
        ASSERT_TRUE(clock->WaitForDeadlines(2));
        clock->Advance(seconds(300));
        ASSERT_TRUE(clock->WaitForDeadlines(3));
    }
    const auto offsets = SleepOffsets(*clock);
    ASSERT_GE(offsets.size(), 3u);
    EXPECT_EQ(std::vector<int64_t>(offsets.begin(), offsets.begin() + 3),
              (std::vector<int64_t>{300, 600, 900}));
    EXPECT_TRUE(server.Requests().empty());
}

// The thread sleeps until the time each tick returns: without a token the sleeps follow the
// back-off, starting at once.
TEST(HeartbeatThread, ThreadFollowsTheBackoff) {
    auto clock = std::make_shared<FakeHeartbeatClock>();
    {
        PlatformServiceStandalone service(5, "https://127.0.0.1:1", kAgent, "", clock);
        ASSERT_TRUE(clock->WaitForDeadlines(1));
        clock->Advance(seconds(6));
        ASSERT_TRUE(clock->WaitForDeadlines(2));
        clock->Advance(seconds(7));
        ASSERT_TRUE(clock->WaitForDeadlines(3));
    }
    const auto offsets = SleepOffsets(*clock);
    ASSERT_GE(offsets.size(), 3u);
    EXPECT_EQ(std::vector<int64_t>(offsets.begin(), offsets.begin() + 3),
              (std::vector<int64_t>{6, 13, 22}));
}

// Destroying the service while its thread sleeps on the system clock (300 seconds for an
// application without id) wakes and joins the thread without waiting for the due time.
TEST(HeartbeatThread, DestructionWakesASleepingThread) {
    auto* service = new PlatformServiceStandalone(0, "https://127.0.0.1:1", kAgent, "token");
    // Let the thread reach its sleep; destruction must also work if it has not yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::promise<void> done;
    auto finished = done.get_future();
    std::thread destroyer([&] {
        delete service;
        done.set_value();
    });
    const bool returned = finished.wait_for(seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(returned);
    if (returned) {
        destroyer.join();
    } else {
        destroyer.detach();
    }
}

// Request workers set rich presence and the push client sets push tokens while the thread
// sends: every change sends once, and every request is whole.
TEST(HeartbeatThread, ConcurrentRichPresenceAndPushTokens) {
    HttpsServer server(TestCa::Get().server);
    server.SetReply(
        HttpReply{200, R"({"seconds_until_next_call_due": 5})", "application/json", {}});
    auto clock = std::make_shared<FakeHeartbeatClock>();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 5;
    {
        PlatformServiceStandalone service(5, server.Url(""), kAgent, "svc", clock);
        ASSERT_TRUE(clock->WaitForDeadlines(1));  // the first regular heartbeat went out
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&service, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    service.Settings().SetPushToken("push-" + std::to_string(t));
                    service.Heartbeat().SetRichPresence("rp-" + std::to_string(t) + "-" +
                                                        std::to_string(i));
                }
            });
        }
        for (auto& thread : threads) thread.join();
    }
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u + kThreads * kPerThread);
    std::set<std::string> pushTokens = {""};
    for (int t = 0; t < kThreads; ++t) pushTokens.insert("push-" + std::to_string(t));
    for (const auto& request : requests) {
        ASSERT_EQ(request.parts.size(), 5u);
        EXPECT_EQ(pushTokens.count(request.parts[3].content), 1u) << request.parts[3].content;
    }
}
