#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "messages/message.h"

namespace QVN {
namespace Platform {

// Finished messages between the threads that produce them and the host that pops them, oldest
// first. Messages still queued when the queue is destroyed are destroyed with it.
//
// Producers never lock and never allocate: each message carries its own link, and a push links
// it with one atomic exchange (a linked list whose newest link is `last_`, read from the oldest
// end). So messages of one producer leave in the order it pushed them, and all of them in the
// order their exchanges happened. A pop never waits on a producer: a push that has made its
// exchange but not yet linked its message is not seen yet (that message, and any pushed after
// it, come out on a later pop). Pops take a lock among themselves only (the host may pop from
// several threads). An empty link of the queue's own (`stub_`) stands in whenever the queue
// would otherwise hold nothing to link behind.
class MessageQueue {
public:
    MessageQueue();
    ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // Appends at the back. Any thread.
    void Push(std::unique_ptr<qvnMessage> message);
    // Removes and returns the oldest message; null when there is none. Never waits for a
    // producer.
    std::unique_ptr<qvnMessage> Pop();

private:
    void Link(MessageQueueLink* link);

    // The newest link; producers exchange it.
    alignas(64) std::atomic<MessageQueueLink*> last_;
    // The oldest link still in the list; popping side only, under popMutex_.
    alignas(64) MessageQueueLink* first_;
    std::mutex popMutex_;
    MessageQueueLink stub_;
};

}  // namespace Platform
}  // namespace QVN
