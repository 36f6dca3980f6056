#include "runtime/messagequeue.h"

namespace QVN {
namespace Platform {

MessageQueue::MessageQueue() : last_(&stub_), first_(&stub_) {}

MessageQueue::~MessageQueue() {
    while (Pop() != nullptr) {
    }
}

void MessageQueue::Link(MessageQueueLink* link) {
    link->next.store(nullptr, std::memory_order_relaxed);
    MessageQueueLink* previous = last_.exchange(link, std::memory_order_acq_rel);
    previous->next.store(link, std::memory_order_release);
}

void MessageQueue::Push(std::unique_ptr<qvnMessage> message) {
    qvnMessage* raw = message.release();
    raw->queueLink_.message = raw;
    Link(&raw->queueLink_);
}

std::unique_ptr<qvnMessage> MessageQueue::Pop() {
    std::lock_guard<std::mutex> lock(popMutex_);
    MessageQueueLink* first = first_;
    MessageQueueLink* next = first->next.load(std::memory_order_acquire);
    if (first == &stub_) {
        if (next == nullptr) return nullptr;
        first_ = next;
        first = next;
        next = next->next.load(std::memory_order_acquire);
    }
    // A link whose successor is linked is no longer written by anyone: it can leave.
    if (next != nullptr) {
        first_ = next;
        return std::unique_ptr<qvnMessage>(first->message);
    }
    // `first` looks like the last link. If a producer has already exchanged past it but not
    // linked yet, its message comes out on a later pop.
    if (first != last_.load(std::memory_order_acquire)) return nullptr;
    // Put the stub behind the last message, so that the message can leave without a producer
    // ever writing into it again.
    Link(&stub_);
    next = first->next.load(std::memory_order_acquire);
    if (next != nullptr) {
        first_ = next;
        return std::unique_ptr<qvnMessage>(first->message);
    }
    return nullptr;
}

}  // namespace Platform
}  // namespace QVN
