#include "runtime/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/context.h"
#include "runtime/threadpoolrequestprocessor.h"
#include "support/runtimefakes.h"

using namespace QVN::Platform;
using std::chrono::milliseconds;

// Timers on the real pools with intervals scaled down to tens of milliseconds. Only lower
// bounds of the gaps between firings are checked: a firing never comes early.

namespace {

class RecordingTimer : public Timer {
public:
    RecordingTimer(int64_t initial, int64_t maximum, size_t firings, TimerAction action)
        : Timer(initial, maximum), firings_(firings), action_(action) {}
    TimerAction OnFire() override {
        std::lock_guard<std::mutex> lock(mutex_);
        times_.push_back(NowMilliseconds());
        return times_.size() < firings_ ? action_ : TimerAction::Stop;
    }
    std::vector<uint64_t> Times() {
        std::lock_guard<std::mutex> lock(mutex_);
        return times_;
    }

private:
    size_t firings_;
    TimerAction action_;
    std::mutex mutex_;
    std::vector<uint64_t> times_;
};

struct PoolContext {
    std::unique_ptr<Context> context;
    PoolContext() {
        context = std::make_unique<Context>(std::make_unique<ThreadPoolRequestProcessors>(8, 1),
                                            nullptr, 0);
    }
    void Initialize() { context->Initialize({}); }
};

}  // namespace

TEST(TimerOnPools, IntervalsDoubleUpToTheMaximum) {
    PoolContext pc;
    pc.Initialize();
    auto timer = std::make_shared<RecordingTimer>(20, 80, 5, TimerAction::Reschedule);
    const uint64_t start = NowMilliseconds();
    timer->Start(pc.context.get());
    ASSERT_TRUE(WaitUntil([&] { return timer->Times().size() == 5; }));
    auto times = timer->Times();
    std::vector<uint64_t> minimumGaps = {20, 40, 80, 80, 80};
    uint64_t previous = start;
    for (size_t i = 0; i < times.size(); ++i) {
        EXPECT_GE(times[i] - previous, minimumGaps[i]) << "firing " << i;
        previous = times[i];
    }
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(timer->Times().size(), 5u) << "Stop ended the chain";
}

TEST(TimerOnPools, FixedRateAndReleasedOwner) {
    PoolContext pc;
    pc.Initialize();
    auto fixed = std::make_shared<RecordingTimer>(30, 30, 4, TimerAction::RescheduleFixedRate);
    fixed->StartNow(pc.context.get());
    ASSERT_TRUE(WaitUntil([&] { return fixed->Times().size() == 4; }));
    auto times = fixed->Times();
    // Fixed rate: firing i is due i periods after the first began, however late the firings in
    // between ran (a late one is followed by a shorter gap); the recorded time is taken a
    // moment after each beginning and all are whole milliseconds, hence the slack.
    for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[0] + 5, 30u * i);

    // Released while a firing is pending: that firing does nothing and nothing follows.
    auto released = std::make_shared<RecordingTimer>(40, 40, 100, TimerAction::Reschedule);
    std::weak_ptr<RecordingTimer> watch = released;
    released->Start(pc.context.get());
    released.reset();
    EXPECT_TRUE(watch.expired());
    std::this_thread::sleep_for(milliseconds(120));
}

TEST(TimerOnPools, StartedBeforeInitializationFiresAtRelease) {
    PoolContext pc;
    auto timer = std::make_shared<RecordingTimer>(60000, 60000, 1, TimerAction::Reschedule);
    timer->Start(pc.context.get());
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_TRUE(timer->Times().empty());
    pc.Initialize();
    EXPECT_TRUE(WaitUntil([&] { return timer->Times().size() == 1; }))
        << "the held first firing does not wait out its interval";
}

TEST(TimerOnPools, LastOwnerReleasedOnAWorker) {
    // The timer owns a pool of its own; its last share goes inside its own firing.
    struct OwningTimer : Timer {
        OwningTimer() : Timer(1, 1), own(std::make_unique<ThreadPoolRequestProcessor>(1)) {}
        TimerAction OnFire() override {
            self.reset();
            return TimerAction::Reschedule;
        }
        std::unique_ptr<ThreadPoolRequestProcessor> own;
        std::shared_ptr<Timer> self;
    };
    PoolContext pc;
    pc.Initialize();
    auto timer = std::make_shared<OwningTimer>();
    timer->self = timer;
    std::weak_ptr<Timer> watch = timer;
    timer->StartNow(pc.context.get());
    timer.reset();
    EXPECT_TRUE(WaitUntil([&] { return watch.expired(); }));
}
