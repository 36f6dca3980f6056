// The engine plug-in's integration-test exports.

#include "base/barrier.h"
#include "base/log.h"
#include "messages/unitymode.h"
#include "qvn_Unity.h"
#include "testsupport/integrationtestutils.h"

namespace {

constexpr int64_t kGetMessageSyncTimeoutMs = 30000;

}  // namespace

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
