#pragma once

#include <cstdint>
#include <memory>

#include "qvn_Types.h"
#include "runtime/functioncallprocessor.h"
#include "runtime/request.h"

namespace QVN {
namespace Platform {

class Context;

// What the Context runs its requests on.
class RequestProcessor : public FunctionCallProcessor {
public:
    // Releases the requests held while the Context was not initialized, in submission order.
    virtual void OnContextInitialized(Context* context) = 0;
    // Queues a request without delay that is never held; returns its id.
    virtual qvnRequest ProcessInitRequest(Context* context, std::unique_ptr<Request> request) = 0;
    // Queues a request after `delayMs` milliseconds; held while `context` is not initialized.
    // Returns its id: the Context's next id, or 1 without a Context.
    virtual qvnRequest ProcessRequest(Context* context, std::unique_ptr<Request> request,
                                      uint32_t delayMs) = 0;

    // Wraps the task in a FunctionCallRequest and submits it without a Context (never held;
    // it runs with request id 1).
    void Post(Task task, uint32_t delayMs) override;
};

}  // namespace Platform
}  // namespace QVN
