/*
 * Runs plain tasks on a private worker pool. Post stamps each task with a sequence number and a
 * due time and queues it; a worker then passes it to workerThread, which runs it behind an
 * exception guard.
 */
#include "runtime/threadpoolfunctioncallprocessor.h"

#include <exception>

#include "base/barrier.h"
#include "base/error.h"
#include "base/log.h"

namespace QVN {
namespace Platform {

ThreadPoolFunctionCallProcessor::ThreadPoolFunctionCallProcessor(size_t workerCount)
    : pool_(workerCount, &ThreadPoolFunctionCallProcessor::workerThread) {}

ThreadPoolFunctionCallProcessor::~ThreadPoolFunctionCallProcessor() {
    Stop();
}

void ThreadPoolFunctionCallProcessor::Stop() {
    pool_.Stop();
}

void ThreadPoolFunctionCallProcessor::Post(Task task, uint32_t delayMs) {
    QueuedTask entry;
    entry.order = nextSequence_.fetch_add(1);
    // Widened before multiplying: 5000 ms become 5000000000 ns, more than 32 bits can hold.
    entry.dueTimeNs = MonotonicNowNs() + static_cast<int64_t>(delayMs) * 1000000;
    entry.task = std::move(task);
    pool_.Queue(std::move(entry), delayMs > 0);
    if (delayMs > 0) {
        pool_.WakeAll();
    } else {
        pool_.WakeOne();
    }
}

void ThreadPoolFunctionCallProcessor::workerThread(QueuedTask&& entry) {
    CallGuarded(kWorkerCatchTexts, __FILE__, "ThreadPoolFunctionCallProcessor::workerThread", 0,
                [&] {
                    if (entry.task) entry.task();
                    // Releases the captures on the worker as soon as the task returns; a throwing
                    // task skips this.
                    entry.task = nullptr;
                });
}

}  // namespace Platform
}  // namespace QVN
