// A re-enqueue firing of a context that has been stopped: a firing already under way when the
// context stops sends nothing; one whose call is at the server holds back the cancel until it
// has answered, and that answer is dropped.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "features/matchmaking/standinhost.h"
#include "messages/deserialize.h"
#include "support/logcapture.h"

using namespace QVN::Platform;
using MatchmakingTest::Fixture;
using MatchmakingTest::HandFiredFactory;
using MatchmakingTest::HandFiredTimers;

namespace {

constexpr const char* kEnqueuePath = "/v1.20/matchmaking_enqueue_party";
constexpr const char* kCancelPath = "/v1.20/matchmaking_cancel";

// A service whose contexts re-enqueue only when the test fires their timer, with one running
// enqueue of "standard".
struct HandFired {
    Fixture f;
    std::shared_ptr<HandFiredTimers> timers = std::make_shared<HandFiredTimers>();
    Matchmaking service{f.context.context, std::make_unique<HandFiredFactory>(timers)};
    std::shared_ptr<MatchmakingContext> enqueued;
    std::shared_ptr<TimerWithMatchmakingContext> timer;

    HandFired() {
        HttpParams params{{"pool", "standard"}};
        const qvnRequest id = f.context.context->NextRequestId();
        service.Enqueue(kMatchmakingEnqueueParty, params, id);
        std::unique_ptr<qvnMessage> answer = f.host.Wait(id);
        EXPECT_TRUE(answer != nullptr && !qvn_Message_IsError(answer.get()));
        enqueued = service.GetCurrentContext();
        timer = timers->Last();
    }
    // Cancels the current context the way the cancel export does; the answer.
    std::unique_ptr<qvnMessage> Cancel() {
        const qvnRequest id = f.context.context->NextRequestId();
        service.Cancel2(id);
        return f.host.Wait(id);
    }
};

}  // namespace

TEST(MatchmakingReenqueueStop, AFiringUnderWayWhenTheContextStopsSendsNothing) {
    struct Row {
        const char* stoppedBy;
        std::function<void(HandFired&)> stop;
    };
    const Row rows[] = {
        {"cancel",
         [](HandFired& h) {
             std::unique_ptr<qvnMessage> answer = h.Cancel();
             ASSERT_NE(answer, nullptr);
             EXPECT_FALSE(qvn_Message_IsError(answer.get()));
         }},
        {"match found",
         [](HandFired& h) {
             const std::string json = R"({"trace_id":")" + h.enqueued->GetTraceId() +
                                      R"(","matchmade_room":{"id":"1005","trace_id":"r"}})";
             h.service.HandleMatchFoundMessage(
                 DeserializeToMessage(qvnMessage_Notification_Matchmaking_MatchFound, json.c_str(),
                                      h.f.context.context->NextRequestId(), false));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stoppedBy);
        HandFired h;
        ASSERT_NE(h.enqueued, nullptr);
        ASSERT_NE(h.timer, nullptr);
        const size_t enqueues = h.f.server.CallsTo(kEnqueuePath).size();

        row.stop(h);
        ASSERT_FALSE(h.enqueued->IsRunning());
        // The firing had taken its timer before the stop let it go.
        h.timer->OnFire();

        EXPECT_EQ(h.f.server.CallsTo(kEnqueuePath).size(), enqueues);
        EXPECT_EQ(h.service.GetCurrentContext(), h.enqueued);
        EXPECT_FALSE(h.enqueued->IsRunning());
    }
}

TEST(MatchmakingReenqueueStop, ACancelWaitsForTheReenqueueAtTheServerAndItsAnswerIsDropped) {
    HandFired h;
    ASSERT_NE(h.timer, nullptr);
    const size_t enqueues = h.f.server.CallsTo(kEnqueuePath).size();
    h.f.server.HoldNextReplyTo(kEnqueuePath);
    LogCapture log;
    std::thread firing([&] { h.timer->OnFire(); });
    ASSERT_TRUE(h.f.server.WaitUntilHeld());

    std::unique_ptr<qvnMessage> cancelled;
    std::atomic<bool> cancelReturned{false};
    std::thread canceller([&] {
        cancelled = h.Cancel();
        cancelReturned.store(true);
    });
    // While the re-enqueue's answer is held, no cancel reaches the server.
    EXPECT_FALSE(WaitUntil([&] { return !h.f.server.CallsTo(kCancelPath).empty(); },
                           std::chrono::milliseconds(500)));
    EXPECT_FALSE(cancelReturned.load());
    h.f.server.Release();
    firing.join();
    canceller.join();

    ASSERT_NE(cancelled, nullptr);
    EXPECT_FALSE(qvn_Message_IsError(cancelled.get()))
        << qvn_Error_GetMessage(qvn_Message_GetError(cancelled.get()));
    EXPECT_EQ(h.f.server.CallsTo(kEnqueuePath).size(), enqueues + 1);
    EXPECT_EQ(h.f.server.CallsTo(kCancelPath).size(), 1u);
    // The answer came after the stop: no new batch of pings, the context stays stopped.
    EXPECT_FALSE(log.Contains("Received candidates to ping."));
    EXPECT_EQ(h.service.GetCurrentContext(), h.enqueued);
    EXPECT_FALSE(h.enqueued->IsRunning());
}
