// The engine plug-in's teardown export, which takes its full 3-second grace period.

#include <gtest/gtest.h>

#include <chrono>

#include "qvn_Context.h"
#include "qvn_Unity.h"
#include "support/testplatformfixture.h"
#include "testsupport/integrationtestutils.h"

using namespace QVN::Platform;

using UnityExportsSlow = TestPlatformFixture;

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
