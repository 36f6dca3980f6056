#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/workerpool.h"
#include "runtime/requestprocessor.h"

namespace QVN {
namespace Platform {

// A pool of worker threads running requests: ready requests first in first out, delayed ones
// by due time (then id), held ones once the Context is initialized.
class ThreadPoolRequestProcessor : public RequestProcessor {
public:
    explicit ThreadPoolRequestProcessor(size_t workerCount);
    ~ThreadPoolRequestProcessor() override;

    void Stop() override;
    void OnContextInitialized(Context* context) override;
    qvnRequest ProcessInitRequest(Context* context, std::unique_ptr<Request> request) override;
    qvnRequest ProcessRequest(Context* context, std::unique_ptr<Request> request,
                              uint32_t delayMs) override;

    // One submitted request.
    struct QueuedRequest {
        std::unique_ptr<Request> request;
        int64_t dueTimeNs = 0;
        uint64_t order = 0;  // the request id
        Context* context = nullptr;
    };

private:
    qvnRequest Submit(Context* context, std::unique_ptr<Request> request, uint32_t delayMs,
                      bool holdUntilInitialized);
    static void workerThread(QueuedRequest&& entry);

    WorkerPool<QueuedRequest> pool_;
};

// The processor every start-up builds: a general pool and a serial pool (one worker) for the
// requests whose UsesSerialQueue is true.
class ThreadPoolRequestProcessors : public RequestProcessor {
public:
    ThreadPoolRequestProcessors(size_t generalWorkers, size_t serialWorkers);
    ~ThreadPoolRequestProcessors() override;

    void Stop() override;
    void OnContextInitialized(Context* context) override;
    qvnRequest ProcessInitRequest(Context* context, std::unique_ptr<Request> request) override;
    qvnRequest ProcessRequest(Context* context, std::unique_ptr<Request> request,
                              uint32_t delayMs) override;

private:
    ThreadPoolRequestProcessor& PoolFor(const Request* request);

    ThreadPoolRequestProcessor generalPool_;
    ThreadPoolRequestProcessor serialPool_;
};

}  // namespace Platform
}  // namespace QVN
