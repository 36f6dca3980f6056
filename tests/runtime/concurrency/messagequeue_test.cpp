/*
 * Stresses MessageQueue with several pushing and popping threads, and checks that each message
 * comes out once and in its pusher's order. Every pusher owns a block of consecutive ids, so the
 * popping side can tell from an id alone which thread sent it and whether it came in turn. The
 * last test destroys a queue that still holds messages.
 */
#include "runtime/messagequeue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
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
                // Adding 1 keeps ids above 0, the starting value of the per-thread maximum. Thread
                // 2 begins at 2 * 500 + 0 + 1 = 1001.
                queue.Push(MessageWithEmptyPayload::Create(1, t * kPerThread + i + 1));
            }
        });
    }
    std::set<qvnRequest> seen;
    std::vector<qvnRequest> lastPerThread(kThreads, 0);
    while (seen.size() < kThreads * kPerThread) {
        std::unique_ptr<qvnMessage> m = queue.Pop();
        // Null means only that the queue is empty at this moment; the pushers may still be
        // working.
        if (m == nullptr) {
            std::this_thread::yield();
            continue;
        }
        qvnRequest id = m->GetRequestID();
        EXPECT_TRUE(seen.insert(id).second) << "duplicate " << id;
        // Inverts the numbering: id 1000 gives 999 / 500 = 1, the last message of thread 1, and id
        // 1001 gives 1000 / 500 = 2.
        size_t t = (id - 1) / kPerThread;
        EXPECT_GT(id, lastPerThread[t]) << "one pusher's messages keep their order";
        lastPerThread[t] = id;
    }
    for (auto& p : pushers) p.join();
    // Checked after the joins, when nothing more can arrive, so a surplus message would show here.
    EXPECT_EQ(queue.Pop(), nullptr);
}

// The host may pop from several threads while the library pushes from several: every message
// comes out once, and each popping thread sees one pusher's messages in their order.
TEST(MessageQueue, ConcurrentPoppersAndPushersLoseAndDuplicateNothing) {
    MessageQueue queue;
    constexpr int kPushers = 3;
    constexpr int kPoppers = 3;
    constexpr int kPerPusher = 2000;
    std::atomic<int> popped{0};
    // Each popper appends only to its own vector, so no lock is needed; the vectors are read after
    // all threads have been joined.
    std::vector<std::vector<qvnRequest>> seenBy(kPoppers);
    std::vector<std::thread> threads;
    for (int p = 0; p < kPoppers; ++p) {
        threads.emplace_back([&, p] {
            // The poppers share one total and stop when all 6000 messages have been counted,
            // however unevenly they were divided.
            while (popped.load() < kPushers * kPerPusher) {
                std::unique_ptr<qvnMessage> m = queue.Pop();
                if (m == nullptr) {
                    std::this_thread::yield();
                    continue;
                }
                seenBy[p].push_back(m->GetRequestID());
                popped.fetch_add(1);
            }
        });
    }
    for (int t = 0; t < kPushers; ++t) {
        threads.emplace_back([&queue, t] {
            for (int i = 0; i < kPerPusher; ++i) {
                queue.Push(MessageWithEmptyPayload::Create(1, t * kPerPusher + i + 1));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<qvnRequest> all;
    for (const auto& seen : seenBy) {
        // Starts afresh for each popper, because ids recorded by different poppers have no order
        // relative to each other.
        std::vector<qvnRequest> lastPerPusher(kPushers, 0);
        for (qvnRequest id : seen) {
            EXPECT_TRUE(all.insert(id).second) << "duplicate " << id;
            const size_t t = (id - 1) / kPerPusher;
            EXPECT_GT(id, lastPerPusher[t]);
            lastPerPusher[t] = id;
        }
    }
    EXPECT_EQ(all.size(), static_cast<size_t>(kPushers * kPerPusher));
    EXPECT_EQ(queue.Pop(), nullptr);
}

// Messages left in the queue go with it.
TEST(MessageQueue, DestroyedWithMessagesStillQueued) {
    auto queue = std::make_unique<MessageQueue>();
    for (int i = 0; i < 10; ++i) queue->Push(MessageWithEmptyPayload::Create(1, i + 1));
    // The popped message is a temporary that dies with this statement, leaving nine in the queue.
    EXPECT_EQ(queue->Pop()->GetRequestID(), 1u);
    queue.reset();  // LeakSanitizer reports any message not destroyed
}
