#include "runtime/messagequeue.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

using namespace QVN::Platform;

TEST(MessageQueue, ConcurrentPushersLoseAndDuplicateNothing) {
    MessageQueue queue;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<std::thread> pushers;
    for (int t = 0; t < kThreads; ++t) {
        pushers.emplace_back([&queue, t] {
            for (int i = 0; i < kPerThread; ++i) {
                queue.Push(MessageWithEmptyPayload::Create(1, t * kPerThread + i + 1));
            }
        });
    }
    std::set<qvnRequest> seen;
    std::vector<qvnRequest> lastPerThread(kThreads, 0);
    while (seen.size() < kThreads * kPerThread) {
        std::unique_ptr<qvnMessage> m = queue.Pop();
        if (m == nullptr) {
            std::this_thread::yield();
            continue;
        }
        qvnRequest id = m->GetRequestID();
        EXPECT_TRUE(seen.insert(id).second) << "duplicate " << id;
        size_t t = (id - 1) / kPerThread;
        EXPECT_GT(id, lastPerThread[t]) << "one pusher's messages keep their order";
        lastPerThread[t] = id;
    }
    for (auto& p : pushers) p.join();
    EXPECT_EQ(queue.Pop(), nullptr);
}
