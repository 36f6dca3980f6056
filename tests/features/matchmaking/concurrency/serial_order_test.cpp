// Enqueue, browse and cancel submitted from several threads at once run one at a time in the
// order of their request ids: the server sees them in that order, and a cancel never overtakes
// the enqueue submitted before it. Match notifications and the room manager's calls meet the
// running enqueues from threads of their own.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "features/matchmaking/standinhost.h"
#include "messages/deserialize.h"

using MatchmakingTest::Fixture;

TEST(MatchmakingSerialQueue, RequestsFromManyThreadsRunInSubmissionOrder) {
    Fixture f;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 8;
    std::mutex mutex;
    std::map<qvnRequest, std::string> pools;  // request id -> pool it enqueues or browses
    std::vector<qvnRequest> cancels;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const std::string pool = "p" + std::to_string(t) + "-" + std::to_string(i);
                const qvnRequest id = i % 3 == 2 ? qvn_Matchmaking_Browse(pool.c_str(), nullptr)
                                                 : qvn_Matchmaking_Enqueue(pool.c_str(), nullptr);
                const qvnRequest cancel = i % 4 == 3 ? qvn_Matchmaking_Cancel2() : 0;
                std::lock_guard<std::mutex> lock(mutex);
                pools[id] = pool;
                if (cancel != 0) cancels.push_back(cancel);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // The last serial request answers after every earlier one has run.
    ASSERT_NE(f.host.Wait(qvn_Matchmaking_Cancel2(), std::chrono::seconds(60)), nullptr);

    std::vector<std::string> expected;
    for (const auto& entry : pools) expected.push_back(entry.second);  // in request-id order
    std::vector<std::string> seen;
    for (const auto& call : f.server.CallsTo("/v1.20/matchmaking_enqueue_party")) {
        seen.push_back(call.query.at("pool"));
    }
    EXPECT_EQ(seen, expected);
    for (qvnRequest cancel : cancels) EXPECT_NE(f.host.Wait(cancel), nullptr);
}

TEST(MatchmakingSerialQueue, CancelFromAnotherThreadWaitsForTheEnqueue) {
    Fixture f;
    // The enqueue's reply is held at the server while another thread cancels.
    f.server.HoldNextReplyTo("/v1.20/matchmaking_enqueue_party");
    qvnRequest enqueue = 0;
    std::thread enqueuer([&] { enqueue = qvn_Matchmaking_Enqueue("standard", nullptr); });
    enqueuer.join();
    ASSERT_TRUE(f.server.WaitUntilHeld());
    qvnRequest cancel = 0;
    std::thread canceller([&] { cancel = qvn_Matchmaking_Cancel2(); });
    canceller.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(f.server.CallsTo("/v1.20/matchmaking_cancel").empty());
    f.server.Release();

    auto enqueued = f.host.Wait(enqueue);
    ASSERT_NE(enqueued, nullptr);
    EXPECT_FALSE(qvn_Message_IsError(enqueued.get()));
    auto cancelled = f.host.Wait(cancel);
    ASSERT_NE(cancelled, nullptr);
    EXPECT_EQ(qvn_Message_GetType(cancelled.get()), qvnMessage_Matchmaking_Cancel2);
    EXPECT_FALSE(qvn_Message_IsError(cancelled.get()))
        << qvn_Error_GetMessage(qvn_Message_GetError(cancelled.get()));
    EXPECT_EQ(f.server.CallsTo("/v1.20/matchmaking_cancel").size(), 1u);
}

TEST(MatchmakingSerialQueue, MatchNotificationsAndRoomQueriesMeetRunningEnqueues) {
    Fixture f;
    QVN::Platform::Matchmaking& service = f.Service();
    std::atomic<bool> stop{false};
    std::atomic<int> injected{0};
    // The push handler's side: match-found notifications for whatever enqueue is current, and
    // the room manager's questions, on threads of their own.
    std::thread notifier([&] {
        while (!stop.load()) {
            auto current = service.GetCurrentContext();
            const std::string trace = current != nullptr ? current->GetTraceId() : "none";
            const std::string json =
                R"({"trace_id":")" + trace + R"(","matchmade_room":{"id":"1005","trace_id":"r"}})";
            service.HandleMatchFoundMessage(QVN::Platform::DeserializeToMessage(
                qvnMessage_Notification_Matchmaking_MatchFound, json.c_str(),
                f.context.context->NextRequestId(), false));
            injected.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread asker([&] {
        while (!stop.load()) {
            std::string trace;
            std::string roomTrace;
            (void)service.GetJoinTrace(1005, &trace, &roomTrace);
            (void)service.IsRoomEnqueued();
            service.OnRoomUpdated(1005, "room-trace", "standard", false);
        }
    });
    std::vector<qvnRequest> ids;
    for (int i = 0; i < 12; ++i) {
        ids.push_back(qvn_Matchmaking_Enqueue(i % 2 == 0 ? "standard" : "ranked", nullptr));
        if (i % 3 == 2) ids.push_back(qvn_Matchmaking_Cancel2());
    }
    for (qvnRequest id : ids) EXPECT_NE(f.host.Wait(id), nullptr) << id;
    stop.store(true);
    notifier.join();
    asker.join();
    EXPECT_GT(injected.load(), 0);
}
