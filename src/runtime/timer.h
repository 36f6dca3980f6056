#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "qvn_Types.h"

namespace QVN {
namespace Platform {

class Context;

// The monotonic clock in milliseconds.
uint64_t NowMilliseconds();

// What a timer wants after one firing.
enum class TimerAction : int32_t {
    Reschedule = 0,           // again after the next interval, counted from the firing's end
    RescheduleFixedRate = 1,  // again after the next interval, counted from the firing's start
    Stop = 2,                 // no further firing
};

// Periodic work run on the request workers: each firing is a delayed request on the Context,
// and each firing submits the next one. The interval doubles after every firing up to the
// maximum; equal initial and maximum intervals give a constant interval.
//
// A timer must be owned through a shared pointer. It stops when OnFire returns Stop (or any
// value other than the two reschedules), when OnFire throws, when its last owner lets it go
// (a pending firing only holds it weakly and then does nothing), or when the request processor
// is stopped.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    Timer(int64_t initialIntervalMs, int64_t maxIntervalMs)
        : maxIntervalMs_(maxIntervalMs), intervalMs_(initialIntervalMs) {}
    virtual ~Timer() = default;

    // The timer's work, on a general-pool worker. One chain never runs it on two workers at
    // once.
    virtual TimerAction OnFire() = 0;

    // Submits the first firing after NextInterval; returns its request id. Throws
    // std::bad_weak_ptr, submitting nothing, when the timer is not owned by a shared pointer.
    qvnRequest Start(Context* context);
    // Submits the first firing without delay; the interval is not advanced.
    qvnRequest StartNow(Context* context);

    // The interval of the next firing; doubles the stored one, up to the maximum.
    int64_t NextInterval();

private:
    const int64_t maxIntervalMs_;
    std::mutex mutex_;
    int64_t intervalMs_;
};

}  // namespace Platform
}  // namespace QVN
