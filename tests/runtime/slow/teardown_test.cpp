/*
 * Runs one plugin teardown on a global Context that still holds a delayed request and an unread
 * message, then checks what is left. A second thread samples the initialized state, because the
 * main thread is blocked inside the teardown call.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "qvn_Context.h"
#include "qvn_Message.h"
#include "runtime/context.h"
#include "runtime/threadpoolrequestprocessor.h"
#include "support/runtimefakes.h"

using namespace QVN::Platform;
using Clock = std::chrono::steady_clock;

// qvn_PlatformTeardownPlugin waits 3 seconds before it destroys the Context; these tests pay
// for that wait, so they are grouped in one place.

TEST(Teardown, UnpublishesAtOnceWaitsThenDestroysEverything) {
    GlobalContextScope scope;
    Context* context =
        Context::CreateGlobal(std::make_unique<ThreadPoolRequestProcessors>(8, 1), nullptr, 0);
    ASSERT_TRUE(context->Initialize(BackendComponents(1, nullptr, nullptr)));
    std::atomic<int> ran{0};
    std::atomic<int> destroyed{0};
    // The delay of 60000 ms far outlasts the 3 second wait, so the request is still pending at
    // teardown: its body must not run, yet its destruction callback must fire exactly once.
    context->ProcessRequest(std::make_unique<LambdaRequest>([&](Context*, qvnRequest) { ++ran; },
                                                            false, [&] { ++destroyed; }),
                            60000);
    context->PostMessage(MessageWithEmptyPayload::Create(qvnMessage_Room_Join, 2));

    std::atomic<bool> finished{false};
    std::atomic<bool> sawUninitializedWhileWaiting{false};
    std::thread observer([&] {
        while (!finished.load()) {
            // The second read of finished discards a sighting made after the main thread has
            // marked the teardown as returned.
            if (!qvn_IsPlatformInitialized() && !finished.load()) {
                sawUninitializedWhileWaiting = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto start = Clock::now();
    qvn_PlatformTeardownPlugin();
    const auto took = Clock::now() - start;
    // This must be set before the join, or an observer that never saw the platform uninitialized
    // would loop forever.
    finished = true;
    observer.join();

    EXPECT_GE(took, std::chrono::seconds(3));
    EXPECT_TRUE(sawUninitializedWhileWaiting) << "teardown unpublishes before it waits";
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(qvn_PopMessage(), nullptr);

    // Nothing left to tear down: returns without the wait.
    const auto again = Clock::now();
    qvn_PlatformTeardownPlugin();
    EXPECT_LT(Clock::now() - again, std::chrono::milliseconds(2900));

    // A new start-up begins a new id sequence.
    Context* fresh =
        Context::CreateGlobal(std::make_unique<ThreadPoolRequestProcessors>(8, 1), nullptr, 0);
    EXPECT_EQ(fresh->NextRequestId(), 1u);
}
