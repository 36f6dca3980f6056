// Host threads calling exports while another thread tears the Context down and builds a new
// one: every export sees a live Context for its whole call or none at all. Run under
// ThreadSanitizer (and AddressSanitizer in the normal build), a read of a destroyed Context
// shows up as a race or a use after free.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/audiomanager.h"
#include "base/log.h"
#include "qvn_Context.h"
#include "qvn_Core.h"
#include "qvn_Message.h"
#include "runtime/context.h"
#include "runtime/threadpoolrequestprocessor.h"
#include "support/fakeplatform.h"
#include "support/runtimefakes.h"

using namespace QVN::Platform;

namespace {

constexpr int kHostThreads = 8;
constexpr int kCycles = 40;

void StartContext(qvnID userId) {
    auto platform = std::make_unique<FakePlatform>();
    ContextComponents components = BackendComponents(userId, std::move(platform));
    components.audioManager = MakeOwned<AudioManager>(false, true);
    Context* context = Context::CreateAndInitialize(
        std::make_unique<ThreadPoolRequestProcessors>(1, 1), std::move(components));
    // A few messages for the hosts to pop.
    for (int i = 0; i < 4; ++i) {
        context->PostMessage(MessageWithEmptyPayload::Create(qvnMessage_Room_UpdateOwner, i + 1));
    }
}

}  // namespace

TEST(ContextLifetime, ExportsRacingTeardownAndRestartSeeALiveContextOrNone) {
    GlobalContextScope scope;
    // The exports log a line for every call without a Context; those lines are dropped.
    const qvnLogFunction previous = GetLogFunction();
    SetLogFunction(nullptr);
    StartContext(7);

    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    std::vector<std::thread> hosts;
    for (int t = 0; t < kHostThreads; ++t) {
        hosts.emplace_back([&, t] {
            while (!stop.load()) {
                const bool initialized = qvn_IsPlatformInitialized();
                const qvnID user = qvn_GetLoggedInUserID();
                EXPECT_TRUE(user == 0 || user == 7) << user;
                const char* locale = qvn_GetLoggedInUserLocale();
                (void)locale;
                if (qvnMessageHandle message = qvn_PopMessage()) qvn_FreeMessage(message);
                const qvnLogItem item{"k", "v"};
                qvn_Log_NewEvent("stress", &item, 1);
                // Platform events (stopwatches, parse failures) reach the live back end too.
                SendPlatformEvent("stress", &item, 1);
                if ((t & 1) != 0) qvn_LogoutUser();
                (void)initialized;
                calls.fetch_add(1);
            }
        });
    }

    for (int cycle = 0; cycle < kCycles; ++cycle) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Context::TeardownGlobal(std::chrono::milliseconds(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        StartContext(7);
    }
    stop.store(true);
    for (std::thread& host : hosts) host.join();
    Context::TeardownGlobal(std::chrono::milliseconds(0));
    SetLogFunction(previous);
    EXPECT_GT(calls.load(), kCycles);
}

TEST(ContextLifetime, TeardownWaitsForAHeldCallToFinish) {
    GlobalContextScope scope;
    StartContext(9);
    ContextHold hold = Context::Hold();
    ASSERT_TRUE(hold);
    std::atomic<bool> tornDown{false};
    std::thread teardown([&] {
        Context::TeardownGlobal(std::chrono::milliseconds(0));
        tornDown.store(true);
    });
    // Unpublished at once: new calls see no Context ...
    ASSERT_TRUE(WaitUntil([] { return Context::GetPublished() == nullptr; }));
    EXPECT_FALSE(qvn_IsPlatformInitialized());
    // ... while the held one stays usable until its call ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(tornDown.load());
    EXPECT_EQ(hold->GetUserId(), 9u);
    hold = ContextHold();
    teardown.join();
    EXPECT_TRUE(tornDown.load());
}
