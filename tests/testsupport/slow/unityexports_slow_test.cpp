// Paths of the engine plug-in's test exports that take their full waits: the 30-second message
// wait and the teardown's 3-second grace period.

#include <gtest/gtest.h>

#include <chrono>

#include "qvn_Context.h"
#include "qvn_Message.h"
#include "qvn_Unity.h"
#include "support/logcapture.h"
#include "support/testplatformfixture.h"
#include "testsupport/integrationtestutils.h"

using namespace QVN::Platform;
using Clock = std::chrono::steady_clock;

using UnityExportsSlow = TestPlatformFixture;

TEST_F(UnityExportsSlow, GetMessageSyncGivesUpAfterThirtySeconds) {
    PublishHostContext()->PostMessage(MessageWithEmptyPayload::Create(qvnMessage_Room_Get, 1));
    LogCapture log;
    const auto start = Clock::now();
    EXPECT_EQ(qvn_UnityGetMessageSync(qvnMessage_Room_Join), nullptr);
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(30));
    EXPECT_TRUE(
        log.Contains("qvn_UnityGetMessageSync: caught an QVNPlatformException: Message not found"));
    for (const auto& line : log.Lines()) {
        if (line.text.rfind("qvn_UnityGetMessageSync", 0) == 0) {
            EXPECT_EQ(line.tag, "unityinithelper");
        }
    }
}

TEST_F(UnityExportsSlow, TeardownExportAfterInitTestPlatformThenReset) {
    qvn_UnityInitTestPlatform(nullptr);
    ASSERT_TRUE(qvn_IsPlatformInitialized());
    qvn_PlatformTeardownPlugin();
    EXPECT_FALSE(qvn_IsPlatformInitialized());
    EXPECT_EQ(GetBaseTestContext(), nullptr);
    qvn_UnityResetTestPlatform();  // nothing left to destroy a second time
    qvn_UnityInitTestPlatform(nullptr);
    EXPECT_TRUE(qvn_IsPlatformInitialized());
}
