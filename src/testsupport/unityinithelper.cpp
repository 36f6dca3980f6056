// The engine plug-in's entry exports: start-ups in engine mode, and its integration-test
// exports.

#include <string>

#include "base/barrier.h"
#include "base/log.h"
#include "messages/unitymode.h"
#include "qvn_LocalService.h"
#include "qvn_Standalone.h"
#include "qvn_Unity.h"
#include "runtime/context.h"
#include "testsupport/integrationtestutils.h"

namespace {

constexpr int64_t kGetMessageSyncTimeoutMs = 30000;

// Replaces the log sink only with a function.
void InstallSink(qvnLogFunction logFunction) {
    if (logFunction != nullptr) QVN::Platform::SetLogFunction(logFunction);
}

}  // namespace

QVN_EXPORT void qvn_UnityInitGlobals(qvnLogFunction logFunction) {
    QVN_GUARDED([logFunction] {
        QVN::Platform::unityMode.store(true);
        InstallSink(logFunction);
    });
}

QVN_EXPORT bool qvn_UnityInitWrapperWindows(const char* appID, qvnLogFunction logFunction) {
    QVN_GUARDED([&] {
        qvn_UnityResetTestPlatform();
        InstallSink(logFunction);
        (void)qvn_PlatformInitializeUnityWindows(appID);
        QVN::Platform::unityMode.store(true);
    });
    return true;
}

QVN_EXPORT qvnRequest qvn_UnityInitWrapperWindowsAsynchronous(const char* appID,
                                                              qvnLogFunction logFunction) {
    return QVN_GUARDED(qvnRequest{0}, [&] {
        qvn_UnityResetTestPlatform();
        QVN::Platform::unityMode.store(true);
        InstallSink(logFunction);
        return qvn_PlatformInitializeUnityWindowsAsynchronous(appID);
    });
}

QVN_EXPORT bool qvn_UnityInitWrapperStandalone(const char* accessToken,
                                               qvnLogFunction logFunction) {
    QVN_GUARDED([&] {
        qvn_UnityResetTestPlatform();
        InstallSink(logFunction);
        (void)qvn_PlatformInitializeStandaloneAccessToken(accessToken);
        QVN::Platform::unityMode.store(true);
    });
    return true;
}

QVN_EXPORT void qvn_UnityPutMessageOnQueue(qvnMessageType type, const char* json) {
    QVN_GUARDED([&] {
        QVN::Platform::ContextHold context = QVN::Platform::Context::HoldInitialized();
        // A null text is posted as the empty text.
        const std::string text = json != nullptr ? json : "";
        context->PostMessageFromJson(type, text);
    });
}

QVN_EXPORT void qvn_UnityInitTestPlatform(qvnLogFunction logFunction) {
    QVN_GUARDED([logFunction] {
        QVN::Platform::unityMode.store(true);
        if (logFunction != nullptr) QVN::Platform::SetLogFunction(logFunction);
        QVN::Platform::InitTestPlatform(0);
    });
}

QVN_EXPORT qvnMessageHandle qvn_UnityGetMessageSync(qvnMessageType type) {
    return QVN_GUARDED(nullptr, [type] {
        return QVN::Platform::GetMessageSyncByType(type, kGetMessageSyncTimeoutMs);
    });
}

QVN_EXPORT void qvn_UnityResetTestPlatform(void) {
    QVN_GUARDED([] {
        QVN::Platform::ResetLogFunction();
        QVN::Platform::ResetTestPlatform();
    });
}
