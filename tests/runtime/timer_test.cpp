/*
 * Drives timers through scripted answers and compares the delays they submit with exact lists. A
 * ScriptedTimer says what each firing answers, and a ManualContext supplies a Context whose
 * requests run only when the test asks. Start or StartNow queues the first firing, and running the
 * queue lets each firing submit the next until an answer ends the chain.
 */
#include "runtime/timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "runtime/context.h"
#include "support/runtimefakes.h"

using namespace QVN::Platform;

// Each firing runs on the test thread through a manual processor, which records the delay of
// every submission: the intervals can be read exactly, without waiting for them.

namespace {

class ScriptedTimer : public Timer {
public:
    // A nonzero busy time makes every firing sleep that long, which gives the fixed-rate answer a
    // run time to subtract.
    ScriptedTimer(int64_t initial, int64_t maximum, std::vector<TimerAction> actions,
                  std::chrono::milliseconds busy = std::chrono::milliseconds(0))
        : Timer(initial, maximum), actions_(std::move(actions)), busy_(busy) {}
    TimerAction OnFire() override {
        if (busy_.count() > 0) std::this_thread::sleep_for(busy_);
        // Past the end of the script the answer is Stop, so a script of three reschedules gives
        // four firings and the chain is sure to end.
        TimerAction action = fired < actions_.size() ? actions_[fired] : TimerAction::Stop;
        ++fired;
        return action;
    }
    size_t fired = 0;

private:
    std::vector<TimerAction> actions_;
    std::chrono::milliseconds busy_;
};

struct ManualContext {
    ManualRequestProcessor* processor;
    std::unique_ptr<Context> context;
    ManualContext() {
        auto owned = std::make_unique<ManualRequestProcessor>();
        // The raw pointer has to be taken before the processor is moved into the Context, which
        // owns it from then on.
        processor = owned.get();
        context = std::make_unique<Context>(std::move(owned), nullptr, 0);
        context->Initialize({});
    }
    void RunAll() {
        // The loop ends when nothing is queued any more, so a timer that rescheduled without end
        // would hang it.
        while (processor->RunNext()) {
        }
    }
};

}  // namespace

TEST(Timer, NextIntervalDoublesUpToTheMaximum) {
    ScriptedTimer timer(3000, 10000, {});
    std::vector<int64_t> got;
    for (int i = 0; i < 5; ++i) got.push_back(timer.NextInterval());
    // Doubling 6000 gives 12000, which is cut to the maximum of 10000; further calls stay there.
    EXPECT_EQ(got, (std::vector<int64_t>{3000, 6000, 10000, 10000, 10000}));
}

TEST(Timer, StartAndStartNowDelays) {
    const auto R = TimerAction::Reschedule;
    {
        ManualContext mc;
        auto timer =
            std::make_shared<ScriptedTimer>(3000, 10000, std::vector<TimerAction>{R, R, R});
        EXPECT_EQ(timer->Start(mc.context.get()), 1u);
        mc.RunAll();
        EXPECT_EQ(timer->fired, 4u);
        // Three reschedules after the first submission make four delays. The fourth firing answers
        // Stop and submits nothing.
        EXPECT_EQ(mc.processor->Delays(), (std::vector<uint32_t>{3000, 6000, 10000, 10000}));
    }
    {
        ManualContext mc;
        auto timer =
            std::make_shared<ScriptedTimer>(3000, 10000, std::vector<TimerAction>{R, R, R});
        timer->StartNow(mc.context.get());
        mc.RunAll();
        // The immediate firing does not use up an interval: the initial 3000 follows the 0, and
        // three reschedules reach only the first 10000.
        EXPECT_EQ(mc.processor->Delays(), (std::vector<uint32_t>{0, 3000, 6000, 10000}));
    }
    {
        ManualContext mc;  // equal initial and maximum: a constant interval
        auto timer = std::make_shared<ScriptedTimer>(1000, 1000, std::vector<TimerAction>{R, R});
        timer->Start(mc.context.get());
        mc.RunAll();
        EXPECT_EQ(mc.processor->Delays(), (std::vector<uint32_t>{1000, 1000, 1000}));
    }
}

TEST(Timer, FixedRateSubtractsTheRunTime) {
    const auto F = TimerAction::RescheduleFixedRate;
    {
        ManualContext mc;
        auto timer = std::make_shared<ScriptedTimer>(200, 200, std::vector<TimerAction>{F},
                                                     std::chrono::milliseconds(60));
        timer->StartNow(mc.context.get());
        mc.RunAll();
        auto delays = mc.processor->Delays();
        ASSERT_EQ(delays.size(), 2u);
        // The next delay is 200 - 60 = 140 at most. It is an upper bound because a sleep may last
        // longer than asked, which only shortens the delay.
        EXPECT_LE(delays[1], 140u) << "the 60 ms the firing took are subtracted";
    }
    {
        ManualContext mc;
        auto timer = std::make_shared<ScriptedTimer>(20, 20, std::vector<TimerAction>{F},
                                                     std::chrono::milliseconds(40));
        timer->StartNow(mc.context.get());
        mc.RunAll();
        // Here 20 - 40 is negative, and the delay must stop at 0 instead of wrapping round to a
        // huge unsigned value.
        EXPECT_EQ(mc.processor->Delays(), (std::vector<uint32_t>{0, 0}))
            << "a firing longer than the interval fires again at once";
    }
}

TEST(Timer, ChainEnds) {
    ManualContext mc;
    {
        // Stop, or any other answer, ends the chain.
        auto stopping = std::make_shared<ScriptedTimer>(
            10, 10, std::vector<TimerAction>{TimerAction::Reschedule, TimerAction::Stop});
        auto odd = std::make_shared<ScriptedTimer>(
            10, 10, std::vector<TimerAction>{static_cast<TimerAction>(7)});
        stopping->Start(mc.context.get());
        odd->Start(mc.context.get());
        mc.RunAll();
        EXPECT_EQ(stopping->fired, 2u);
        EXPECT_EQ(odd->fired, 1u);
    }
    {
        // A pending firing of a timer whose last owner let it go does nothing.
        auto timer = std::make_shared<ScriptedTimer>(
            10, 10, std::vector<TimerAction>{TimerAction::Reschedule});
        std::weak_ptr<ScriptedTimer> weak = timer;
        timer->Start(mc.context.get());
        timer.reset();
        // The queued firing must not own the timer; if it did, the timer would outlive its last
        // owner until the firing ran.
        EXPECT_TRUE(weak.expired());
        // The request itself is still in the queue and runs, but finds no timer and submits no
        // successor.
        EXPECT_TRUE(mc.processor->RunNext());
        EXPECT_EQ(mc.processor->Pending(), 0u);
    }
    {
        // Not owned by a shared pointer: nothing is submitted.
        ScriptedTimer plain(10, 20, {});
        EXPECT_THROW(plain.Start(mc.context.get()), std::bad_weak_ptr);
        EXPECT_EQ(mc.processor->Pending(), 0u);
        // Had the failed start used up an interval, this first call would answer 20.
        EXPECT_EQ(plain.NextInterval(), 10) << "the interval was not advanced";
    }
}

TEST(Timer, NowMillisecondsIsMonotonic) {
    uint64_t a = NowMilliseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    uint64_t b = NowMilliseconds();
    // The sleep lasts at least 5 ms, so the difference may be larger but not smaller.
    EXPECT_GE(b, a + 5);
}
