#include "runtime/threadpoolrequestprocessor.h"

#include <exception>

#include "base/barrier.h"
#include "base/error.h"
#include "base/log.h"
#include "runtime/context.h"

namespace QVN {
namespace Platform {

ThreadPoolRequestProcessor::ThreadPoolRequestProcessor(size_t workerCount)
    : pool_(workerCount, &ThreadPoolRequestProcessor::workerThread) {}

ThreadPoolRequestProcessor::~ThreadPoolRequestProcessor() {
    Stop();
}

void ThreadPoolRequestProcessor::Stop() {
    pool_.Stop();
}

void ThreadPoolRequestProcessor::OnContextInitialized(Context* /*context*/) {
    pool_.WithLock([](auto& queues) { queues.ReleaseHeld(); });
    pool_.WakeOne();
}

qvnRequest ThreadPoolRequestProcessor::ProcessInitRequest(Context* context,
                                                          std::unique_ptr<Request> request) {
    return Submit(context, std::move(request), 0, false);
}

qvnRequest ThreadPoolRequestProcessor::ProcessRequest(Context* context,
                                                      std::unique_ptr<Request> request,
                                                      uint32_t delayMs) {
    return Submit(context, std::move(request), delayMs, true);
}

qvnRequest ThreadPoolRequestProcessor::Submit(Context* context, std::unique_ptr<Request> request,
                                              uint32_t delayMs, bool holdUntilInitialized) {
    qvnRequest id = 1;
    QueuedRequest entry;
    entry.request = std::move(request);
    entry.dueTimeNs = MonotonicNowNs() + static_cast<int64_t>(delayMs) * 1000000;
    entry.context = context;
    const bool holdTest = holdUntilInitialized && context != nullptr;
    pool_.WithLock([&](auto& queues) {
        // The id is drawn under the queue's lock, so that requests submitted at once from
        // several threads are queued in the order of their ids (the serial pool runs them so).
        if (context != nullptr) id = context->NextRequestId();
        entry.order = id;
        if (holdTest && !context->IsInitialized()) {
            queues.Hold(std::move(entry));  // its delay lives on only in its due time
        } else {
            queues.Queue(std::move(entry), delayMs > 0);
        }
    });
    if (!holdTest || context->IsInitialized()) {
        if (delayMs > 0) {
            pool_.WakeAll();
        } else {
            pool_.WakeOne();
        }
    }
    return id;
}

namespace {

// Runs one step of a worker; whatever it throws is logged and swallowed.
template <class Step>
void RunLoggingExceptions(Step&& step) {
    CallGuarded(kWorkerCatchTexts, __FILE__, "ThreadPoolRequestProcessor::workerThread", 0,
                std::forward<Step>(step));
}

}  // namespace

void ThreadPoolRequestProcessor::workerThread(QueuedRequest&& entry) {
    RunLoggingExceptions([&] {
        if (entry.request != nullptr) entry.request->Execute(entry.context, entry.order);
    });
    // The request's destructor runs here, on the worker, and is guarded the same way.
    RunLoggingExceptions([&] { entry.request.reset(); });
}

ThreadPoolRequestProcessors::ThreadPoolRequestProcessors(size_t generalWorkers,
                                                         size_t serialWorkers)
    : generalPool_(generalWorkers), serialPool_(serialWorkers) {}

ThreadPoolRequestProcessors::~ThreadPoolRequestProcessors() {
    generalPool_.Stop();
    serialPool_.Stop();
}

void ThreadPoolRequestProcessors::Stop() {
    generalPool_.Stop();
    serialPool_.Stop();
}

void ThreadPoolRequestProcessors::OnContextInitialized(Context* context) {
    generalPool_.OnContextInitialized(context);
    serialPool_.OnContextInitialized(context);
}

qvnRequest ThreadPoolRequestProcessors::ProcessInitRequest(Context* context,
                                                           std::unique_ptr<Request> request) {
    ThreadPoolRequestProcessor& pool = PoolFor(request.get());
    return pool.ProcessInitRequest(context, std::move(request));
}

qvnRequest ThreadPoolRequestProcessors::ProcessRequest(Context* context,
                                                       std::unique_ptr<Request> request,
                                                       uint32_t delayMs) {
    ThreadPoolRequestProcessor& pool = PoolFor(request.get());
    return pool.ProcessRequest(context, std::move(request), delayMs);
}

ThreadPoolRequestProcessor& ThreadPoolRequestProcessors::PoolFor(const Request* request) {
    // A missing request is queued (and later skipped) on the general pool.
    return request != nullptr && request->UsesSerialQueue() ? serialPool_ : generalPool_;
}

}  // namespace Platform
}  // namespace QVN
