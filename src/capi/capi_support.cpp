/*
 * Argument checks log and report failure without throwing, while submission throws when no Context
 * exists, leaving the barrier around it to turn that into 0.
 */
#include "capi/capi_support.h"

#include <utility>

#include "base/log.h"
#include "runtime/context.h"
#include "runtime/queueasyncresponsehandler.h"

namespace QVN {
namespace Platform {

qvnRequest SubmitRequest(std::unique_ptr<Request> request, uint32_t delayMs) {
    ContextHold context = Context::Hold();
    if (!context) {
        // Destroys the request before the throw, so its destructor has run by the time a catch
        // handler logs.
        request.reset();
        throw QVNPlatformException("Context::Get: Called before context was initialized");
    }
    // The local hold spans this call, and ownership of the request passes to the Context.
    return context->ProcessRequest(std::move(request), delayMs);
}

bool CheckId(const char* exportName, const char* argName, qvnID id) noexcept {
    if (id != 0) return true;
    Log(kCapiLogSource, "%s: %s was zero, which is not a valid ID, ignoring request", exportName,
        argName);
    return false;
}

bool CheckText(const char* exportName, const char* argName, const char* text) noexcept {
    if (text != nullptr) return true;
    Log(kCapiLogSource, "%s: %s was null, ignoring request", exportName, argName);
    return false;
}

void LogInvalidEnum(const char* exportName, const char* argName) noexcept {
    Log(kCapiLogSource, "%s: got an invalid enum value for %s, ignoring request", exportName,
        argName);
}

void AlwaysFailWithErrorRequest::Execute(Context* context, qvnRequest requestId) {
    // A stack handler suffices because the error is reported before Execute returns.
    QueueAsyncResponseHandler handler(context, messageType_, requestId);
    handler.OnError(*error_);
}

}  // namespace Platform
}  // namespace QVN
