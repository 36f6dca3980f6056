#pragma once

#include <cstdint>
#include <functional>

namespace QVN {
namespace Platform {

// Anything that runs functions on worker threads.
class FunctionCallProcessor {
public:
    using Task = std::function<void()>;
    virtual ~FunctionCallProcessor() = default;
    // Stops the workers and joins them; what is still queued is destroyed without running.
    virtual void Stop() = 0;
    // Runs `task` on a worker after `delayMs` milliseconds.
    virtual void Post(Task task, uint32_t delayMs) = 0;
};

}  // namespace Platform
}  // namespace QVN
