#include "runtime/messagequeue.h"

namespace QVN {
namespace Platform {

void MessageQueue::Push(std::unique_ptr<qvnMessage> message) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(std::move(message));
}

std::unique_ptr<qvnMessage> MessageQueue::Pop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (messages_.empty()) return nullptr;
    std::unique_ptr<qvnMessage> front = std::move(messages_.front());
    messages_.pop_front();
    return front;
}

}  // namespace Platform
}  // namespace QVN
