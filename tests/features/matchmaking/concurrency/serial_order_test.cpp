// Enqueue, browse and cancel submitted from several threads at once run one at a time in the
// order of their request ids: the server sees them in that order, and a cancel never overtakes
// the enqueue submitted before it.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "features/matchmaking/standinhost.h"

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
