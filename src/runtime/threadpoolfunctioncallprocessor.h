#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/workerpool.h"
#include "runtime/functioncallprocessor.h"

namespace QVN {
namespace Platform {

// A private pool of worker threads for plain tasks: no request ids, no Context, no holding.
// Immediate tasks run in posting order, delayed ones by due time (then posting order).
class ThreadPoolFunctionCallProcessor : public FunctionCallProcessor {
public:
    explicit ThreadPoolFunctionCallProcessor(size_t workerCount);
    ~ThreadPoolFunctionCallProcessor() override;

    // Safe from any thread, also from the pool's own workers. Stopping from one of its own
    // workers does not join that worker: it exits after its current task.
    void Stop() override;
    // Safe from any thread, also from the pool's own workers.
    void Post(Task task, uint32_t delayMs) override;

    struct QueuedTask {
        Task task;
        int64_t dueTimeNs = 0;
        uint64_t order = 0;  // posting sequence
    };

private:
    static void workerThread(QueuedTask&& entry);

    std::atomic<uint64_t> nextSequence_{0};
    WorkerPool<QueuedTask> pool_;
};

}  // namespace Platform
}  // namespace QVN
