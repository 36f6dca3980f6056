#include "runtime/messagequeue.h"

namespace QVN {
namespace Platform {

MessageQueue::MessageQueue() {
    Node* empty = new Node();
    last_.store(empty, std::memory_order_relaxed);
    first_ = empty;
}

MessageQueue::~MessageQueue() {
    while (Pop() != nullptr) {
    }
    delete first_;
}

void MessageQueue::Push(std::unique_ptr<qvnMessage> message) {
    Node* node = new Node();  // an allocation failure leaves the message with the caller
    node->message = message.release();
    Node* previous = last_.exchange(node, std::memory_order_acq_rel);
    previous->next.store(node, std::memory_order_release);
}

std::unique_ptr<qvnMessage> MessageQueue::Pop() {
    Node* taken = nullptr;
    qvnMessage* message = nullptr;
    {
        std::lock_guard<std::mutex> lock(popMutex_);
        Node* next = first_->next.load(std::memory_order_acquire);
        if (next == nullptr) return nullptr;
        taken = first_;
        message = next->message;
        next->message = nullptr;
        first_ = next;
    }
    delete taken;
    return std::unique_ptr<qvnMessage>(message);
}

}  // namespace Platform
}  // namespace QVN
