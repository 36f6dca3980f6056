/*
 * Plays the host's part from start-up to teardown. A Context is published uninitialized, requests
 * queue up against it, and an initialization request running on a worker completes it and lets
 * them go. Each request posts a message carrying its id, and PopIds collects those ids through the
 * exported functions, which is how the tests learn what ran and in what order. The second test
 * tears everything down while requests and a message are still pending.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/audiomanager.h"
#include "qvn_Context.h"
#include "qvn_Message.h"
#include "runtime/context.h"
#include "runtime/platformintegration.h"
#include "runtime/threadpoolrequestprocessor.h"
#include "support/fakeplatform.h"
#include "support/logcapture.h"
#include "support/runtimefakes.h"

using namespace QVN::Platform;

// A host's view: asynchronous creation, requests submitted before initialization, messages
// popped, read and freed through the exports.

namespace {

// Builds a request that reports twice: it counts itself if it ran before initialization, and it
// posts an empty message under its own id. The counter is held by pointer, so it must outlive the
// request.
std::unique_ptr<Request> Posting(qvnMessageType type, bool serial,
                                 std::atomic<int>* ranUninitialized) {
    return std::make_unique<LambdaRequest>(
        [type, ranUninitialized](Context* context, qvnRequest id) {
            if (!context->IsInitialized()) ++*ranUninitialized;
            context->PostMessage(MessageWithEmptyPayload::Create(type, id));
        },
        serial);
}

// Each poll drains everything available, so the result can hold more than count ids. The outcome
// of WaitUntil is not returned, which is why callers check the size or the exact contents.
std::vector<qvnRequest> PopIds(size_t count) {
    std::vector<qvnRequest> ids;
    WaitUntil([&] {
        while (qvnMessageHandle m = qvn_PopMessage()) {
            ids.push_back(qvn_Message_GetRequestID(m));
            // The id is read before this call, because the handle must not be used once the
            // message is freed.
            qvn_FreeMessage(m);
        }
        return ids.size() >= count;
    });
    return ids;
}

}  // namespace

TEST(HostFlow, AsynchronousStartUp) {
    GlobalContextScope scope;
    LogCapture log;
    Context* context =
        Context::CreateGlobal(std::make_unique<ThreadPoolRequestProcessors>(8, 1), nullptr, 0);
    EXPECT_FALSE(qvn_IsPlatformInitialized());

    std::atomic<int> ranUninitialized{0};
    std::vector<qvnRequest> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(
            context->ProcessRequest(Posting(qvnMessage_Room_Join, true, &ranUninitialized)));
    }
    // Ids are handed out at submission, although none of these requests may run yet.
    EXPECT_EQ(ids, (std::vector<qvnRequest>{1, 2, 3}));

    // The initialization request runs the synchronous start-up on a worker; it finds the
    // published Context and initializes it.
    qvnRequest initId = context->ProcessInitRequest(
        std::make_unique<LambdaRequest>([](Context* published, qvnRequest id) {
            QVN::Platform::ContextComponents components;
            components.userId = 5;
            components.platform = std::make_unique<FakePlatform>();
            components.audioManager = MakeOwned<AudioManager>(false, true);
            Context* initialized = Context::CreateAndInitialize(
                std::make_unique<ThreadPoolRequestProcessors>(8, 1), std::move(components));
            // The second creation returns the Context that was already published; the processors
            // built for this call do not become a second one.
            EXPECT_EQ(initialized, published);
            published->PostMessage(MessageWithString::Create(qvnMessage_Room_Join, "SUCCESS", id));
        }));
    EXPECT_EQ(initId, 4u);

    std::vector<qvnRequest> popped = PopIds(4);
    ASSERT_EQ(popped.size(), 4u);
    // The initialization request is not serial, so its message may arrive anywhere among the
    // others. Only the serial ids have a fixed order, and the initialization id is taken out
    // before comparing.
    std::vector<qvnRequest> held;
    for (qvnRequest id : popped) {
        if (id != initId) held.push_back(id);
    }
    EXPECT_EQ(held, (std::vector<qvnRequest>{1, 2, 3})) << "serial requests keep their order";
    EXPECT_EQ(ranUninitialized.load(), 0);
    EXPECT_TRUE(qvn_IsPlatformInitialized());
    EXPECT_EQ(Context::Get()->GetUserId(), 5u);
    EXPECT_TRUE(log.Contains("Attempting to re-initialize the platform context, ignoring."));

    // Once initialized, requests run as submitted.
    qvnRequest next =
        Context::Get()->ProcessRequest(Posting(qvnMessage_Room_Join, false, &ranUninitialized), 20);
    EXPECT_EQ(PopIds(1), std::vector<qvnRequest>{next});
}

TEST(HostFlow, TeardownWithWorkPendingRunsNothingMore) {
    GlobalContextScope scope;
    Context* context =
        Context::CreateGlobal(std::make_unique<ThreadPoolRequestProcessors>(8, 1), nullptr, 0);
    ASSERT_TRUE(context->Initialize(BackendComponents(1, nullptr, nullptr)));
    // Counts runs and destructions separately: the last argument of LambdaRequest is called when
    // the request is destroyed, whether or not it ran.
    std::atomic<int> ran{0};
    std::atomic<int> destroyed{0};
    for (int i = 0; i < 5; ++i) {
        context->ProcessRequest(
            std::make_unique<LambdaRequest>([&](Context*, qvnRequest) { ++ran; }, false,
                                            [&] { ++destroyed; }),
            60000);
    }
    // A message nobody pops is destroyed with the queue (the leak checker would see it).
    context->PostMessage(MessageWithString::Create(qvnMessage_Room_Join, "never popped", 9));
    // The delays of a minute cannot have passed by now, so the requests are still queued. All five
    // must be gone when this call returns.
    Context::TeardownGlobal(std::chrono::milliseconds(0));
    EXPECT_FALSE(qvn_IsPlatformInitialized());
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(destroyed.load(), 5);
}
