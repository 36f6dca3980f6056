// The host's message queue beside the bare baseline (a deque under one mutex, as the queue was
// first built): one producer thread pushes while one consumer thread pops, the messages made
// beforehand. Counters: pairs per second of each side, their ratio (ours / bare), and the
// longest single pop of each side in microseconds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "messages/message.h"
#include "runtime/messagequeue.h"

using namespace QVN::Platform;
using Clock = std::chrono::steady_clock;

namespace {

// Messages handed over in one run; also the consumer's stopping count, so a queue that lost a
// message would leave the run spinning forever.
constexpr int kMessages = 200000;

class MutexQueue {
public:
    void Push(std::unique_ptr<qvnMessage> message) {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(std::move(message));
    }
    // Never waits: an empty queue gives null at once, so the consumer has to poll.
    std::unique_ptr<qvnMessage> Pop() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (messages_.empty()) return nullptr;
        std::unique_ptr<qvnMessage> front = std::move(messages_.front());
        messages_.pop_front();
        return front;
    }

private:
    std::mutex mutex_;
    std::deque<std::unique_ptr<qvnMessage>> messages_;
};

struct RunResult {
    double seconds;
    double longestPopUs;
};

// Producer and consumer share one vector without a lock. Slot n is refilled only after n + 1 pops,
// hence after the producer has emptied slots 0 to n, which it never touches again. The vector ends
// full, ready for the next run.
template <class Queue>
RunResult RunOnce(std::vector<std::unique_ptr<qvnMessage>>& messages) {
    Queue queue;
    std::atomic<bool> go{false};
    double longestPopNs = 0;
    std::thread consumer([&] {
        while (!go.load(std::memory_order_acquire)) {
        }
        for (int received = 0; received < kMessages;) {
            const auto t0 = Clock::now();
            std::unique_ptr<qvnMessage> m = queue.Pop();
            const auto t1 = Clock::now();
            // Polls that find the queue empty are timed too, so the maximum covers both outcomes
            // of a pop.
            longestPopNs =
                std::max(longestPopNs, std::chrono::duration<double, std::nano>(t1 - t0).count());
            if (m != nullptr) messages[received++] = std::move(m);
        }
    });
    const auto start = Clock::now();
    go.store(true, std::memory_order_release);
    for (int i = 0; i < kMessages; ++i) queue.Push(std::move(messages[i]));
    // The join must come before longestPopNs is read: it is a plain double that the consumer
    // writes.
    consumer.join();
    const auto end = Clock::now();
    return {std::chrono::duration<double>(end - start).count(), longestPopNs / 1000.0};
}

void BM_Queue(benchmark::State& state) {
    std::vector<std::unique_ptr<qvnMessage>> messages;
    messages.reserve(kMessages);
    for (int i = 0; i < kMessages; ++i) {
        messages.push_back(MessageWithEmptyPayload::Create(1, static_cast<qvnRequest>(i + 1)));
    }
    double oursSeconds = 0;
    double bareSeconds = 0;
    double oursLongest = 0;
    double bareLongest = 0;
    for (auto _ : state) {
        // Both queues take turns within each iteration, passing the same message objects along.
        const RunResult bare = RunOnce<MutexQueue>(messages);
        const RunResult ours = RunOnce<MessageQueue>(messages);
        bareSeconds += bare.seconds;
        oursSeconds += ours.seconds;
        bareLongest = std::max(bareLongest, bare.longestPopUs);
        oursLongest = std::max(oursLongest, ours.longestPopUs);
    }
    const double runs = static_cast<double>(state.iterations());
    // Times are summed over the runs, so the pairs are too: 10 runs of 200000 taking 0.5 s in
    // total give 4 Mpairs/s.
    state.counters["bare_Mpairs_s"] = kMessages * runs / bareSeconds / 1e6;
    state.counters["ours_Mpairs_s"] = kMessages * runs / oursSeconds / 1e6;
    // Both sides move equally many pairs, so the rate ratio is the inverted time ratio: 0.6 s bare
    // against 0.3 s ours gives 2, above 1 meaning ours is faster.
    state.counters["ratio"] = bareSeconds / oursSeconds;
    state.counters["bare_longest_pop_us"] = bareLongest;
    state.counters["ours_longest_pop_us"] = oursLongest;
}
BENCHMARK(BM_Queue)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
