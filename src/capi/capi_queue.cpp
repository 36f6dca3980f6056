// The core exports: the platform's state, the message queue, the access token, application
// events, teardown and a deprecated one kept for old plug-ins. They log under the tag "capi".

#include <chrono>
#include <cstdlib>
#include <string>

#include "base/hostcall.h"
#include "base/log.h"
#include "capi/capi_support.h"
#include "qvn_Context.h"
#include "qvn_Core.h"
#include "qvn_Message.h"
#include "runtime/context.h"
#include "runtime/platformintegration.h"

using QVN::Platform::Context;

QVN_EXPORT bool qvn_IsPlatformInitialized(void) {
    QVN::Platform::ContextHold context = Context::Hold();
    return context && context->IsInitialized();
}

QVN_EXPORT qvnID qvn_GetLoggedInUserID(void) {
    return QVN_CAPI_GUARDED([] { return Context::HoldInitialized()->GetUserId(); });
}

QVN_EXPORT const char* qvn_GetLoggedInUserLocale(void) {
    return QVN_CAPI_GUARDED(nullptr,
                            [] { return Context::HoldInitialized()->GetLanguageTag().c_str(); });
}

QVN_EXPORT qvnMessageHandle qvn_PopMessage(void) {
    return QVN_CAPI_GUARDED([]() -> qvnMessageHandle {
        QVN::Platform::ContextHold context = Context::Hold();
        if (!context) {
            throw QVNPlatformException("Context::Get: Called before context was initialized");
        }
        return context->GetMessageQueue().Pop().release();
    });
}

QVN_EXPORT void qvn_FreeMessage(qvnMessageHandle message) {
    QVN_CAPI_GUARDED([message] { delete message; });
}

QVN_EXPORT const char* qvn_Message_GetStringForJavascript(const qvnMessageHandle message) {
    return QVN_CAPI_GUARDED_HANDLE(message, nullptr,
                                   [message] { return message->GetStringForJavascript(); });
}

QVN_EXPORT void qvn_SetDeveloperAccessToken(const char* accessToken) {
    QVN_CAPI_GUARDED([accessToken] {
        QVN::Platform::ContextHold context = Context::HoldInitialized();
        // The token itself is never logged.
        if (accessToken == nullptr) throw QVNPlatformException("the access token was null");
        context->SetAccessToken(accessToken);
    });
}

QVN_EXPORT void qvn_LogoutUser(void) {
    QVN_CAPI_GUARDED([] { Context::HoldInitialized()->ClearAccessToken(); });
}

QVN_EXPORT void qvn_Log_NewEvent(const char* eventName, const qvnLogItem* items, size_t count) {
    QVN_CAPI_GUARDED([&] {
        QVN::Platform::ContextHold context = Context::Hold();
        if (!context || !context->IsInitialized()) return;
        QVN::Platform::PlatformIntegration* platform = context->GetPlatform();
        if (platform == nullptr) return;
        platform->LogAppEvent(eventName, items, count);
    });
}

QVN_EXPORT void qvn_Log_Event(const qvnLogItem* items, size_t count) {
    qvn_Log_NewEvent("Unknown", items, count);
}

QVN_EXPORT const char* qvn_GetVanegards(void) {
    QVN::Platform::Log(QVN::Platform::kCapiLogSource, "qvn_GetVanegards is deprecated");
    return "";
}

QVN_EXPORT void qvn_CrashApplication(void) {
    std::abort();
}

namespace {

// Inside a call into the host, the thread may hold the Context or run the library's work: a
// teardown there would free what is still in use or wait for itself for ever. The line goes to
// the log function, which may try again from inside that call: that try is refused silently.
void RefuseTeardownInsideHostCall() {
    static thread_local bool refusing = false;
    if (refusing) return;
    refusing = true;
    QVN::Platform::Log(QVN::Platform::kCapiLogSource,
                       "qvn_PlatformTeardownPlugin: called from inside the host's log function "
                       "or microphone filter, where the library is still at work; ignoring");
    refusing = false;
}

}  // namespace

QVN_EXPORT void qvn_PlatformTeardownPlugin(void) {
    if (QVN::Platform::HostCall::Active()) {
        RefuseTeardownInsideHostCall();
        return;
    }
    QVN_CAPI_GUARDED([] { Context::TeardownGlobal(std::chrono::seconds(3)); });
}
