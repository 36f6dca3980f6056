#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "standalone/heartbeatservicestandalone.h"

// A heartbeat clock that stands still until the test moves it, so tests walk a schedule of
// minutes without waiting. A sleep records its deadline (once while it stays the same) and
// returns after a few real milliseconds at most; the heartbeat thread then ticks again, which
// does nothing before the fake time reaches the deadline.
class FakeHeartbeatClock : public QVN::Platform::HeartbeatClock {
public:
    // A fixed, arbitrary start, far from the epoch.
    static TimePoint Start() { return TimePoint(std::chrono::hours(24 * 365 * 50)); }

    TimePoint Now() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return now_;
    }

    void Advance(std::chrono::seconds by) {
        std::lock_guard<std::mutex> lock(mutex_);
        now_ += by;
    }

    void Set(TimePoint to) {
        std::lock_guard<std::mutex> lock(mutex_);
        now_ = to;
    }

    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   TimePoint deadline) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (deadlines_.empty() || deadlines_.back() != deadline) {
                deadlines_.push_back(deadline);
                changed_.notify_all();
            }
            if (now_ >= deadline) return;
        }
        // One short sleep: the caller looks at its state and asks again. (A notification that
        // arrives just as the sleep times out is reported as a time-out, so waiting here for
        // the fake time could miss the heartbeat's stop.)
        wake.wait_for(lock, std::chrono::milliseconds(2));
    }

    // Every deadline a thread has slept towards, in order, repeats of the last one left out.
    std::vector<TimePoint> Deadlines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return deadlines_;
    }

    // Waits (bounded) until `count` deadlines have been recorded.
    bool WaitForDeadlines(size_t count,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return deadlines_.size() >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    TimePoint now_ = Start();
    std::vector<TimePoint> deadlines_;
};
