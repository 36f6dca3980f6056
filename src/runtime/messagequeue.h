#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "messages/message.h"

namespace QVN {
namespace Platform {

// Finished messages between the threads that produce them and the host that pops them, oldest
// first. Messages still queued when the queue is destroyed are destroyed with it.
class MessageQueue {
public:
    MessageQueue() = default;
    ~MessageQueue() = default;
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // Appends at the back. Any thread.
    void Push(std::unique_ptr<qvnMessage> message);
    // Removes and returns the oldest message; null when there is none. Never waits.
    std::unique_ptr<qvnMessage> Pop();

private:
    std::mutex mutex_;
    std::deque<std::unique_ptr<qvnMessage>> messages_;
};

}  // namespace Platform
}  // namespace QVN
