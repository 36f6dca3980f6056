#include "runtime/threadpoolfunctioncallprocessor.h"

#include <exception>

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
    try {
        if (entry.task) entry.task();
        entry.task = nullptr;
    } catch (const QVNPlatformException& e) {
        Log(__FILE__,
            "ThreadPoolFunctionCallProcessor::workerThread: caught an QVNPlatfromException: %s",
            e.what());
    } catch (const std::exception& e) {
        Log(__FILE__, "ThreadPoolFunctionCallProcessor::workerThread: caught an std::exception: %s",
            e.what());
    } catch (...) {
        Log(__FILE__, "ThreadPoolFunctionCallProcessor::workerThread: caught an unknown exception");
    }
}

}  // namespace Platform
}  // namespace QVN
