// Events reach the test back end from many threads at once (request timings come from every
// worker): a one-shot event hook still takes exactly one of them, and the rest go to the
// standalone event log.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "standalone/teststandaloneplatform.h"
#include "support/logcapture.h"

using namespace QVN::Platform;

namespace {

TEST(TestPlatformEvents, OneShotHookTakesExactlyOneOfManyConcurrentEvents) {
    setenv("TEST_SKEIN_PREFIX", "https://127.0.0.1:1", 1);
    TestStandalonePlatform platform(0, "token");
    unsetenv("TEST_SKEIN_PREFIX");
    std::atomic<int> hooked{0};
    platform.SetEventHook([&hooked](const char*, const qvnLogItem*, uint64_t) { ++hooked; }, true);
    LogCapture log;
    constexpr int kThreads = 8;
    constexpr int kEvents = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&platform] {
            for (int i = 0; i < kEvents; ++i)
                platform.LogPlatformEvent("request_stopwatch", nullptr, 0);
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(hooked.load(), 1);
    size_t logged = 0;
    for (const auto& line : log.Lines()) {
        if (line.text.find("LogToTallyrig(): ") == 0) ++logged;
    }
    EXPECT_EQ(logged, static_cast<size_t>(kThreads * kEvents - 1));
}

}  // namespace
