/*
 * Hands lines from the pushing threads to a single worker through a bounded deque. One mutex
 * guards the deque, the flags and the counts, and one condition variable serves both the worker
 * and those waiting for it to finish. Both callbacks run with the mutex released, so a slow
 * receiver does not hold up Push. Stop only raises a flag; the worker drains the deque before it
 * ends.
 */
#include "localservice/consolelinequeue.h"

#include <chrono>
#include <utility>

namespace QVN {
namespace Platform {

ConsoleLineQueue::ConsoleLineQueue(Send send, ReportDropped reportDropped, size_t capacity)
    : send_(std::move(send)),
      reportDropped_(std::move(reportDropped)),
      capacity_(capacity > 0 ? capacity : 1) {
    // Started in the body, once the callbacks and the capacity that Run reads are set.
    thread_ = std::thread([this] { Run(); });
}

ConsoleLineQueue::~ConsoleLineQueue() {
    Join();
}

void ConsoleLineQueue::Join() {
    Stop();
    if (thread_.joinable()) thread_.join();
}

bool ConsoleLineQueue::Push(std::string line) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (stopped_ || lines_.size() >= capacity_) {
            ++droppedUnreported_;
            ++droppedTotal_;
            return false;
        }
        lines_.push_back(std::move(line));
    }
    // Wakes all, since a WaitUntilSent caller may wait on the same variable and a single wake-up
    // could miss the worker.
    changed_.notify_all();
    return true;
}

void ConsoleLineQueue::Stop() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        stopped_ = true;
    }
    changed_.notify_all();
}

bool ConsoleLineQueue::WaitUntilSent(int timeoutMs) {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return lines_.empty() && !sending_; });
}

uint64_t ConsoleLineQueue::DroppedTotal() const {
    std::lock_guard<std::mutex> lock(lock_);
    return droppedTotal_;
}

void ConsoleLineQueue::Run() {
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
        changed_.wait(lock, [this] { return stopped_ || !lines_.empty(); });
        if (lines_.empty()) return;  // stopped, nothing left
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        const uint64_t dropped = droppedUnreported_;
        droppedUnreported_ = 0;
        // Set before the unlock: the deque may be empty while this line is still going out, and
        // WaitUntilSent must not take that for done.
        sending_ = true;
        lock.unlock();
        if (dropped > 0 && reportDropped_) reportDropped_(dropped);
        send_(line);
        lock.lock();
        sending_ = false;
        changed_.notify_all();
    }
}

}  // namespace Platform
}  // namespace QVN
