#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace QVN {
namespace Platform {

// Nanoseconds of the monotonic clock every due time of the worker pools is measured on.
inline int64_t MonotonicNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The scheduling core shared by the request pools and the function-call pools: a ready queue
// (first in, first out), a held queue (released into the ready queue on demand) and a heap of
// delayed entries ordered by due time, then by `order`, served by a fixed set of worker
// threads.
//
// Entry must be movable and have `int64_t dueTimeNs` and `uint64_t order` members. Run is a
// callable `void(Entry&&)`; it runs without the lock held and must not refer to the pool.
//
// The containers, the lock and the flag live in a state object that every worker shares. So a
// pool may be stopped or destroyed from one of its own workers (for example when the last
// owner of a component lets it go inside a task): that worker is detached instead of joined,
// finishes what it is running and then exits on its own, and the state goes with it.
template <class Entry>
class WorkerPool {
    struct State;

public:
    template <class Run>
    WorkerPool(size_t workerCount, Run run) : state_(std::make_shared<State>()) {
        workers_.reserve(workerCount);
        for (size_t i = 0; i < workerCount; ++i) {
            workers_.emplace_back([state = state_, run]() mutable {
                for (;;) {
                    Entry entry;
                    if (!state->Next(entry)) break;
                    run(std::move(entry));
                }  // what `run` left of the entry is destroyed before the next wait
            });
        }
    }

    ~WorkerPool() { Stop(); }

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The containers, as seen under the lock.
    class Queues {
    public:
        // Appends to the ready queue, or pushes onto the delayed heap when `delayed` is set.
        void Queue(Entry entry, bool delayed) {
            if (delayed) {
                state_.delayed.push_back(std::move(entry));
                std::push_heap(state_.delayed.begin(), state_.delayed.end(), &Later);
            } else {
                state_.ready.push_back(std::move(entry));
            }
        }
        void Hold(Entry entry) { state_.held.push_back(std::move(entry)); }
        // Moves every held entry, oldest first, to the back of the ready queue.
        void ReleaseHeld() {
            for (Entry& entry : state_.held) state_.ready.push_back(std::move(entry));
            state_.held.clear();
        }

    private:
        friend class WorkerPool;
        explicit Queues(State& state) : state_(state) {}
        State& state_;
    };

    // Runs `f(Queues&)` under the lock and returns what it returns.
    template <class F>
    auto WithLock(F f) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        Queues queues(*state_);
        return f(queues);
    }

    // Queues under the lock (see Queues::Queue).
    void Queue(Entry entry, bool delayed) {
        WithLock([&](Queues& queues) { queues.Queue(std::move(entry), delayed); });
    }

    void WakeOne() { state_->wakeUp.notify_one(); }
    void WakeAll() { state_->wakeUp.notify_all(); }

    // Sets the stopping flag, wakes every worker and joins them (a worker running an entry
    // finishes it first), then destroys every queued, held and delayed entry without running
    // it. Entries queued afterwards are kept, never run, and destroyed with the pool.
    void Stop() {
        std::vector<std::thread> workers;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->stopping = true;
            workers.swap(workers_);
        }
        state_->wakeUp.notify_all();
        const std::thread::id self = std::this_thread::get_id();
        for (std::thread& worker : workers) {
            if (worker.get_id() == self) {
                worker.detach();
            } else if (worker.joinable()) {
                worker.join();
            }
        }
        std::deque<Entry> ready;
        std::deque<Entry> held;
        std::vector<Entry> delayed;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            ready.swap(state_->ready);
            held.swap(state_->held);
            delayed.swap(state_->delayed);
        }
        // Destroyed here, outside the lock: a destructor may submit again.
    }

private:
    // Heap order: the entry with the smallest due time on top, then the smallest order.
    static bool Later(const Entry& a, const Entry& b) {
        if (a.dueTimeNs != b.dueTimeNs) return a.dueTimeNs > b.dueTimeNs;
        return a.order > b.order;
    }

    struct State {
        std::deque<Entry> ready;
        std::deque<Entry> held;
        std::vector<Entry> delayed;
        std::mutex mutex;
        std::condition_variable wakeUp;
        bool stopping = false;

        // Waits for the next entry to run; false once the pool is stopping.
        bool Next(Entry& out) {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                if (stopping) return false;
                const int64_t now = MonotonicNowNs();
                constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
                const int64_t readyDue = ready.empty() ? kNever : ready.front().dueTimeNs;
                const int64_t delayedDue = delayed.empty() ? kNever : delayed.front().dueTimeNs;
                if (!ready.empty() || (!delayed.empty() && now >= delayedDue)) {
                    if (readyDue < delayedDue) {
                        out = std::move(ready.front());
                        ready.pop_front();
                    } else {
                        std::pop_heap(delayed.begin(), delayed.end(), &Later);
                        out = std::move(delayed.back());
                        delayed.pop_back();
                    }
                    return true;
                }
                if (delayed.empty()) {
                    wakeUp.wait(lock);
                } else {
                    wakeUp.wait_until(lock, std::chrono::steady_clock::time_point(
                                                std::chrono::nanoseconds(delayedDue)));
                }
            }
        }
    };

    std::shared_ptr<State> state_;
    std::vector<std::thread> workers_;  // guarded by state_->mutex
};

}  // namespace Platform
}  // namespace QVN
