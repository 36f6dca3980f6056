#pragma once

#include <functional>

#include "qvn_Types.h"

namespace QVN {
namespace Platform {

class Context;

// One unit of queued work. A worker runs it once with the Context it was submitted with (null
// for a function posted without one) and the id assigned at submission, then destroys it.
class Request {
public:
    virtual ~Request() = default;
    virtual void Execute(Context* context, qvnRequest requestId) = 0;
    // True routes the request to the serial pool, where requests run one at a time in the
    // order they were submitted.
    virtual bool UsesSerialQueue() const { return false; }
};

// A request that runs one function with its own arguments. An empty function raises
// std::bad_function_call.
class FunctionCallRequest : public Request {
public:
    using Function = std::function<void(Context*, qvnRequest)>;
    explicit FunctionCallRequest(Function function) : function_(std::move(function)) {}
    void Execute(Context* context, qvnRequest requestId) override { function_(context, requestId); }

private:
    Function function_;
};

}  // namespace Platform
}  // namespace QVN
