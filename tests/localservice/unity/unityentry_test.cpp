// The engine plug-in's entry exports with the local-service start-ups. Engine mode, once on,
// stays on for the process: these tests have a program of their own.

#include <gtest/gtest.h>

#include "base/log.h"
#include "localservice/localservicefixture.h"
#include "messages/unitymode.h"
#include "qvn_Context.h"
#include "qvn_Message.h"
#include "qvn_MessageType.h"
#include "qvn_System.h"
#include "qvn_Unity.h"

using namespace QVNTest;

namespace {

// Drives the engine wrappers and the message call against a scripted service that names 4242 as
// the viewer. A wrapper call turns engine mode on and starts the platform; results come back
// either directly or as a message taken with PopOneMessage and matched by request id. The log
// function and engine mode are shared by the whole process, so the fixture puts the first back
// after each test, while the second stays on. StartService has to run before a wrapper that is
// expected to succeed.
Script ServiceOfUser4242() {
    return Script().Answer("/library/auth/get_app_viewer_id", Parsed(R"({"value": "4242"})"));
}

}  // namespace

class LocalServiceUnity : public LocalServiceTest {
protected:
    // The log function outlives a test, so a cleared one would carry over into whatever runs next.
    void TearDown() override {
        QVN::Platform::ResetLogFunction();
        LocalServiceTest::TearDown();
    }
};

TEST_F(LocalServiceUnity, SynchronousWrapperKeepsTheDefaultSinkWithoutAFunction) {
    StartService(ServiceOfUser4242());
    // Takes the sink away first, so that finding the default one afterwards shows that the wrapper
    // itself put it back.
    QVN::Platform::SetLogFunction(nullptr);
    EXPECT_TRUE(qvn_UnityInitWrapperWindows(kAppId, nullptr));
    // The reset put the default sink back and nothing replaced it.
    EXPECT_EQ(QVN::Platform::GetLogFunction(), &QVN::Platform::DefaultLogSink);
    EXPECT_TRUE(qvn_IsPlatformInitialized());
    EXPECT_EQ(qvn_GetLoggedInUserID(), 4242u);
    EXPECT_TRUE(QVN::Platform::unityMode.load());
}

TEST_F(LocalServiceUnity, AsynchronousWrapperAnswersWithATypedMessage) {
    StartService(ServiceOfUser4242());
    const qvnRequest id = qvn_UnityInitWrapperWindowsAsynchronous(kAppId, nullptr);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(QVN::Platform::unityMode.load());
    PoppedMessage message{PopOneMessage()};
    ASSERT_NE(message.handle, nullptr);
    EXPECT_EQ(qvn_Message_GetRequestID(message.handle), id);
    qvnPlatformInitializeHandle payload = qvn_Message_GetPlatformInitialize(message.handle);
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(qvn_PlatformInitialize_GetResult(payload), qvnPlatformInitializeResult_Success);
}

TEST_F(LocalServiceUnity, PutMessageOnQueueNeedsAnInitializedPlatform) {
    {
        LogCapture log;
        // With no Context yet, the exception is caught inside the call: the caller sees only a log
        // line, and nothing is queued.
        qvn_UnityPutMessageOnQueue(qvnMessage_Notification_Room_InviteAccepted, "1");
        EXPECT_TRUE(
            log.Contains("qvn_UnityPutMessageOnQueue: caught an QVNPlatformException: "
                         "Context::Get: Called before context was initialized"));
        EXPECT_EQ(qvn_PopMessage(), nullptr);
    }
    StartService(ServiceOfUser4242());
    ASSERT_TRUE(qvn_UnityInitWrapperWindows(kAppId, nullptr));
    // Drawing an id here fixes the starting point. Each queued message then takes the next one: if
    // this is 10, the two messages carry 11 and 12.
    const qvnRequest before = QVN::Platform::Context::Get()->NextRequestId();
    qvn_UnityPutMessageOnQueue(qvnMessage_Notification_Room_InviteAccepted, "555");
    // A null text still makes a message and uses up an id; it reads back as an empty string.
    qvn_UnityPutMessageOnQueue(qvnMessage_Notification_Room_InviteAccepted, nullptr);
    PoppedMessage first{PopOneMessage()};
    ASSERT_NE(first.handle, nullptr);
    EXPECT_EQ(qvn_Message_GetRequestID(first.handle), before + 1);
    EXPECT_STREQ(qvn_Message_GetString(first.handle), "555");
    PoppedMessage second{PopOneMessage()};
    ASSERT_NE(second.handle, nullptr);
    EXPECT_EQ(qvn_Message_GetRequestID(second.handle), before + 2);
    EXPECT_STREQ(qvn_Message_GetString(second.handle), "");
}

TEST_F(LocalServiceUnity, ResetLeavesAnUninitializedContextAndEngineMode) {
    // A start-up that is still running (the service answers slowly) is not torn down by the
    // reset: the next asynchronous wrapper finds it.
    StartService(ServiceOfUser4242().Delayed("/library/auth/get_app_viewer_id", 300));
    LogCapture log;
    QVN::Platform::SetLogFunction(nullptr);
    const qvnRequest first = qvn_UnityInitWrapperWindowsAsynchronous(kAppId, nullptr);
    ASSERT_NE(first, 0u);
    // Runs while the first start-up is still waiting for its delayed viewer id.
    qvn_UnityResetTestPlatform();
    EXPECT_TRUE(QVN::Platform::unityMode.load());
    const qvnRequest second = qvn_UnityInitWrapperWindowsAsynchronous(kAppId, nullptr);
    ASSERT_NE(second, 0u);
    EXPECT_NE(QVN::Platform::Context::GetPublished(), nullptr);
}
