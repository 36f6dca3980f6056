// The message-queue exports and the platform's lifetime exports.

#include <chrono>

#include "core/barrier.h"
#include "core/context.h"
#include "qvn_Context.h"
#include "qvn_Message.h"

using QVN::Platform::Context;

QVN_EXPORT qvnMessageHandle qvn_PopMessage(void) {
    return QVN_GUARDED([]() -> qvnMessageHandle {
        // Reads the published Context once and tests that same pointer. The throw stays inside the
        // barrier and does not cross the C boundary to the host.
        Context* context = Context::GetPublished();
        if (context == nullptr) {
            throw QVNPlatformException("Context::Get: Called before context was initialized");
        }
        // release() moves ownership of the popped message to the host, which must give it back
        // once through qvn_FreeMessage.
        return context->GetMessageQueue().Pop().release();
    });
}

QVN_EXPORT void qvn_FreeMessage(qvnMessageHandle message) {
    QVN_GUARDED([message] { delete message; });
}

QVN_EXPORT qvnMessageType qvn_Message_GetType(const qvnMessageHandle message) {
    return QVN_GUARDED_HANDLE(message, 0, [message] { return message->GetType(); });
}

QVN_EXPORT bool qvn_Message_IsError(const qvnMessageHandle message) {
    return QVN_GUARDED_HANDLE(message, false, [message] { return message->IsError(); });
}

QVN_EXPORT qvnRequest qvn_Message_GetRequestID(const qvnMessageHandle message) {
    return QVN_GUARDED_HANDLE(message, 0, [message] { return message->GetRequestID(); });
}

// Both tests are needed: a Context can be published before its initialization is complete, and
// that state reports false. The null test comes first because it protects the call after it.
QVN_EXPORT bool qvn_IsPlatformInitialized(void) {
    Context* context = Context::GetPublished();
    return context != nullptr && context->IsInitialized();
}

QVN_EXPORT void qvn_PlatformTeardownPlugin(void) {
    QVN_GUARDED([] { Context::TeardownGlobal(std::chrono::seconds(3)); });
}
