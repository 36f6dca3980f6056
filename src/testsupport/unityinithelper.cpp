// The engine plug-in's entry exports: start-ups in engine mode, and its integration-test
// exports (test platform, test users and their Contexts, the reset).

#include <memory>
#include <string>
#include <utility>

#include "base/barrier.h"
#include "base/log.h"
#include "messages/unitymode.h"
#include "models/testuser.h"
#include "qvn_LocalService.h"
#include "qvn_Standalone.h"
#include "qvn_Unity.h"
#include "runtime/context.h"
#include "testsupport/integrationtestutils.h"
#include "webapi/httprequest.h"
#include "webapi/requests/testusers.h"

namespace {

constexpr int64_t kGetMessageSyncTimeoutMs = 30000;

// Replaces the log sink only with a function.
void InstallSink(qvnLogFunction logFunction) {
    // After a reset, a null function therefore leaves the sink that ResetLogFunction put in place.
    if (logFunction != nullptr) QVN::Platform::SetLogFunction(logFunction);
}

}  // namespace

// Sets the mode and the sink without starting a platform or resetting earlier test state.
QVN_EXPORT void qvn_UnityInitGlobals(qvnLogFunction logFunction) {
    QVN_GUARDED([logFunction] {
        QVN::Platform::unityMode.store(true);
        InstallSink(logFunction);
    });
}

// The reset comes first because it also resets the log function; a sink installed before it would
// be lost. The return value is true whatever the start-up answered, so it says nothing about
// success.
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
        // Set before the start-up is launched, so that work still running after this export
        // returns finds the mode set.
        QVN::Platform::unityMode.store(true);
        InstallSink(logFunction);
        return qvn_PlatformInitializeUnityWindowsAsynchronous(appID);
    });
}

// Follows the same order as the Windows start-up: reset, sink, start-up, then engine mode. The
// start-up's answer is dropped here too.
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
        // Held until the end of the body, so it covers the posting of the message.
        QVN::Platform::ContextHold context = QVN::Platform::Context::HoldInitialized();
        // A null text is posted as the empty text.
        const std::string text = json != nullptr ? json : "";
        context->PostMessageFromJson(type, text);
    });
}

// Does not reset first, so Contexts of test users stay registered. A repeated call builds identity
// 0 anew under the same key, which destroys its previous Context.
QVN_EXPORT void qvn_UnityInitTestPlatform(qvnLogFunction logFunction) {
    QVN_GUARDED([logFunction] {
        QVN::Platform::unityMode.store(true);
        if (logFunction != nullptr) QVN::Platform::SetLogFunction(logFunction);
        QVN::Platform::InitTestPlatform(0);
    });
}

// Messages of other types met on the way are freed. If A was queued before B, waiting for B first
// discards A, so wait in the order of arrival. The caller frees the returned message.
QVN_EXPORT qvnMessageHandle qvn_UnityGetMessageSync(qvnMessageType type) {
    return QVN_GUARDED(nullptr, [type] {
        return QVN::Platform::GetMessageSyncByType(type, kGetMessageSyncTimeoutMs);
    });
}

// The log function is reset before anything is destroyed, so lines logged during the destruction
// do not go to the engine's function. Test-user handles, the strings read from them and test
// Context pointers are invalid afterwards.
QVN_EXPORT void qvn_UnityResetTestPlatform(void) {
    QVN_GUARDED([] {
        QVN::Platform::ResetLogFunction();
        QVN::Platform::ResetTestPlatform();
    });
}

// ---- Test users ------------------------------------------------------------------------------

namespace {

// The handle is the user's address under another type and is only ever cast back. The const is
// removed because the library works on a mutable user; null stays null.
QVN::Platform::TestUser* UserOf(qvnTestUserHandle handle) {
    return reinterpret_cast<QVN::Platform::TestUser*>(const_cast<qvnTestUser*>(handle));
}

qvnTestUserHandle HandleOf(QVN::Platform::TestUser* user) {
    return reinterpret_cast<qvnTestUserHandle>(user);
}

// A new test user made on the base test Context with `request`; neither application-access
// list is sent.
qvnTestUserHandle NewTestUser(std::unique_ptr<QVN::Platform::HttpRequest> request) {
    QVN::Platform::AddIdListParam("access_app_ids", *request, {});
    QVN::Platform::AddIdListParam("zv_access_app_ids", *request, {});
    // The handle is borrowed: the test-user list owns the user until the reset, and the engine
    // does not free it.
    return HandleOf(QVN::Platform::CreateTestUserAsAdmin(std::move(request)));
}

}  // namespace

// Needs qvn_UnityInitTestPlatform beforehand, since the request runs on the base test Context. It
// blocks until the reply arrives or the wait times out.
QVN_EXPORT qvnTestUserHandle qvn_UnityGetNewTestUser(void) {
    return QVN_GUARDED(qvnTestUserHandle{nullptr},
                       [] { return NewTestUser(QVN::Platform::MakeCreateTestUserRequest()); });
}

// Differs from the plain variant in the request it sends. A user whose reply held no friend token
// is refused later by qvn_UnityGetContextForUserFriend.
QVN_EXPORT qvnTestUserHandle qvn_UnityGetNewTestUserFriends(void) {
    return QVN_GUARDED(qvnTestUserHandle{nullptr}, [] {
        return NewTestUser(QVN::Platform::MakeCreateTestUserFriendsRequest());
    });
}

// Does not make the Context current; pass the result to qvn_UnitySetContext for that. The first
// call for a user starts a Context and blocks meanwhile, later calls return the same one.
QVN_EXPORT void* qvn_UnityGetContextForUser(qvnTestUserHandle testUser) {
    return QVN_GUARDED(static_cast<void*>(nullptr), [testUser]() -> void* {
        return QVN::Platform::GetTestContextForTestUser(UserOf(testUser));
    });
}

QVN_EXPORT void* qvn_UnityGetContextForUserFriend(qvnTestUserHandle testUser) {
    return QVN_GUARDED(static_cast<void*>(nullptr), [testUser]() -> void* {
        return QVN::Platform::GetTestContextForTestUserFriend(UserOf(testUser));
    });
}

// Points into the user's own string, so it stays valid only as long as the user does.
QVN_EXPORT const char* qvn_UnityTestUserGetAccessToken(qvnTestUserHandle testUser) {
    return testUser != nullptr ? UserOf(testUser)->access_token_.c_str() : nullptr;
}

// Answers 0 for a null handle, where the text getters answer null.
QVN_EXPORT qvnID qvn_UnityTestUserGetID(qvnTestUserHandle testUser) {
    return testUser != nullptr ? UserOf(testUser)->user_id_ : 0;
}

QVN_EXPORT const char* qvn_UnityTestUserGetAlias(qvnTestUserHandle testUser) {
    return testUser != nullptr ? UserOf(testUser)->user_alias_.c_str() : nullptr;
}

QVN_EXPORT void qvn_UnitySetContext(void* context) {
    QVN_GUARDED([context] {
        if (context == nullptr) return;
        // The pointer is only compared with the registered ones, so a value kept from before a
        // reset is normally refused with a log line.
        if (!QVN::Platform::SetCurrentTestContext(static_cast<QVN::Platform::Context*>(context))) {
            QVN::Platform::Log(__FILE__,
                               "qvn_UnitySetContext: not a test Context of this process, ignoring");
        }
    });
}
