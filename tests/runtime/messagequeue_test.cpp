/*
 * Checks that the queue hands messages back in push order, answers null once drained and can be
 * used again afterwards, and that it destroys what it still holds. The second test counts live
 * messages through a shared counter, so the result can still be read after the queue has gone out
 * of scope.
 */
#include "runtime/messagequeue.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace QVN::Platform;

namespace {

std::atomic<int> g_alive{0};

struct CountedMessage : qvnMessage {
    explicit CountedMessage(qvnRequest id) : qvnMessage(qvnMessage_Room_Join, false, id) {
        ++g_alive;
    }
    ~CountedMessage() override { --g_alive; }
};

}  // namespace

TEST(MessageQueue, PopsInPushOrderAndNullWhenEmpty) {
    MessageQueue queue;
    EXPECT_EQ(queue.Pop(), nullptr);
    // The ids are out of numeric order, so a queue that sorted by id would fail.
    for (qvnRequest id : {3u, 1u, 2u}) queue.Push(MessageWithEmptyPayload::Create(1, id));
    EXPECT_EQ(queue.Pop()->GetRequestID(), 3u);
    EXPECT_EQ(queue.Pop()->GetRequestID(), 1u);
    EXPECT_EQ(queue.Pop()->GetRequestID(), 2u);
    EXPECT_EQ(queue.Pop(), nullptr);
    queue.Push(MessageWithEmptyPayload::Create(1, 4));
    EXPECT_EQ(queue.Pop()->GetRequestID(), 4u);
}

TEST(MessageQueue, DestroysMessagesNeverPopped) {
    {
        MessageQueue queue;
        queue.Push(std::make_unique<CountedMessage>(1));
        queue.Push(std::make_unique<CountedMessage>(2));
        EXPECT_EQ(g_alive.load(), 2);
    }
    EXPECT_EQ(g_alive.load(), 0);
}
