/*
 * Lets a plain task travel the request path: the wrapping lambda ignores the Context and id it is
 * given.
 */
#include "runtime/requestprocessor.h"

namespace QVN {
namespace Platform {

void RequestProcessor::Post(Task task, uint32_t delayMs) {
    auto request = std::make_unique<FunctionCallRequest>(
        [task = std::move(task)](Context*, qvnRequest) { task(); });
    ProcessRequest(nullptr, std::move(request), delayMs);
}

}  // namespace Platform
}  // namespace QVN
