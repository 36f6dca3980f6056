/*
 * Chains a timer's firings through the Context's request queue. Start or StartNow submits a
 * TimerRequest; its Execute runs OnFire and, depending on the answer, submits a fresh request with
 * the delay that NextInterval gives.
 */
#include "runtime/timer.h"

#include <algorithm>
#include <chrono>

#include "runtime/context.h"
#include "runtime/request.h"

namespace QVN {
namespace Platform {

namespace {

// One firing of a timer; holds the timer weakly.
class TimerRequest : public Request {
public:
    explicit TimerRequest(std::weak_ptr<Timer> timer) : timer_(std::move(timer)) {}

    void Execute(Context* context, qvnRequest /*requestId*/) override {
        // Held for the whole firing, so the timer cannot be destroyed while OnFire runs, even if
        // its last owner lets go meanwhile.
        std::shared_ptr<Timer> timer = timer_.lock();
        if (timer == nullptr) return;
        const uint64_t start = NowMilliseconds();
        const TimerAction action = timer->OnFire();
        if (context == nullptr) return;
        if (action == TimerAction::Reschedule) {
            context->ProcessRequest(std::make_unique<TimerRequest>(timer_),
                                    static_cast<uint32_t>(timer->NextInterval()));
        } else if (action == TimerAction::RescheduleFixedRate) {
            const uint32_t elapsed = static_cast<uint32_t>(NowMilliseconds() - start);
            const uint32_t interval = static_cast<uint32_t>(timer->NextInterval());
            // The time OnFire took comes off the delay: interval 1000 with 300 elapsed waits 700.
            // With 1200 elapsed it waits 0, where the unsigned difference would wrap to a huge
            // delay.
            context->ProcessRequest(std::make_unique<TimerRequest>(timer_),
                                    interval > elapsed ? interval - elapsed : 0);
        }
        // The last share may go here, on the worker: the timer is destroyed with it.
    }

private:
    std::weak_ptr<Timer> timer_;
};

}  // namespace

uint64_t NowMilliseconds() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count()) /
           1000000;
}

qvnRequest Timer::Start(Context* context) {
    std::weak_ptr<Timer> self = shared_from_this();
    return context->ProcessRequest(std::make_unique<TimerRequest>(std::move(self)),
                                   static_cast<uint32_t>(NextInterval()));
}

qvnRequest Timer::StartNow(Context* context) {
    std::weak_ptr<Timer> self = shared_from_this();
    return context->ProcessRequest(std::make_unique<TimerRequest>(std::move(self)), 0);
}

int64_t Timer::NextInterval() {
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t current = intervalMs_;
    // The value before doubling is returned: from 1000 with a maximum of 5000, successive calls
    // give 1000, 2000, 4000, 5000, 5000.
    intervalMs_ = std::min(maxIntervalMs_, current * 2);
    return current;
}

}  // namespace Platform
}  // namespace QVN
