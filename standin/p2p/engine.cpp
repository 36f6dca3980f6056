// The event thread's loop, the video handle registry and the names of signal kinds.

#include "engine.h"

#include <exception>

namespace quiven {
namespace p2p {
namespace detail {

// Names signal kinds, runs the event thread and holds the process-wide video registry. Post,
// PostAfter and Stop change the queues or the stop flag under mutex_ and wake Run, which moves due
// timed tasks into the plain queue and runs them one by one.
const char* SignalKindName(int32_t type) {
    switch (type) {
        case kOffer:
            return "offer";
        case kAnswer:
            return "answer";
        case kIceCandidate:
            return "candidate";
        default:
            return "unknown";
    }
}

std::shared_ptr<EventThread> EventThread::Start() {
    auto self = std::shared_ptr<EventThread>(new EventThread());
    // The lambda's shared_ptr keeps the object alive until Run returns, even after a detach.
    self->thread_ = std::thread([self] { self->Run(); });
    return self;
}

void EventThread::Post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    tasks_.push_back(std::move(task));
    cv_.notify_one();
}

void EventThread::PostAfter(std::chrono::milliseconds delay, std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    timed_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
    cv_.notify_one();
}

void EventThread::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        cv_.notify_one();
    }
    // A thread cannot join itself, so a Stop from inside a task detaches instead.
    if (OnThread())
        thread_.detach();
    else
        thread_.join();
}

void EventThread::Run() {
    threadId_ = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        // The map is sorted by due time, so checking the front is enough. Due tasks queue behind
        // those already waiting.
        while (!timed_.empty() && timed_.begin()->first <= now) {
            tasks_.push_back(std::move(timed_.begin()->second));
            timed_.erase(timed_.begin());
        }
        // Tested before the queue, so a stop drops waiting tasks.
        if (stopping_) break;
        if (tasks_.empty()) {
            if (timed_.empty()) {
                cv_.wait(lock);
            } else {
                cv_.wait_until(lock, timed_.begin()->first);
            }
            // Looping after every wake-up recomputes the wait, which covers spurious wake-ups and
            // newly posted earlier deadlines.
            continue;
        }
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        // Unlocked, so the task itself may call Post, PostAfter or Stop.
        lock.unlock();
        // No exception leaves the library's own thread (it would end the process).
        try {
            task();
        } catch (const std::exception& e) {
            fprintf(stderr, "[qvnp2p] a task on the event thread failed: %s\n", e.what());
        } catch (...) {
            fprintf(stderr, "[qvnp2p] a task on the event thread failed\n");
        }
        // Destroys the captures before relocking, since their destructors may post too.
        task = nullptr;
        lock.lock();
    }
    tasks_.clear();
    timed_.clear();
}

VideoRegistry& VideoRegistry::Get() {
    static VideoRegistry* registry = new VideoRegistry();  // outlives every connection
    return *registry;
}

}  // namespace detail
}  // namespace p2p
}  // namespace quiven
