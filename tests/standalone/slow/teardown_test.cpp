// A standalone start-up after the host's teardown (which waits 3 seconds) starts afresh.

#include <gtest/gtest.h>

#include <string>

#include "models/appstatus.h"
#include "qvn_Context.h"
#include "qvn_Standalone.h"
#include "runtime/context.h"
#include "support/runtimefakes.h"
#include "support/webapistub.h"

using namespace QVN::Platform;
using namespace StandaloneTest;

TEST(StandaloneTeardown, StartsAgainAfterTeardown) {
    WebApiStub api;
    GlobalContextScope scope;
    const std::string base = api.BaseUrl();
    qvnStandaloneInitParams params{};
    params.version = QVN_STANDALONE_INIT_PARAMS_VERSION;
    params.email = "player@example.test";
    params.password = "pw";
    params.appId = 77;
    params.apiBaseUrlOverride = base.c_str();

    std::unique_ptr<qvnMessage> first =
        WaitForMessage(qvn_Platform_InitializeStandaloneQuiven(&params));
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->GetPlatformInitialize()->result_, qvnPlatformInitializeResult_Success);

    // Stops the heartbeat thread and every worker with the Context.
    qvn_PlatformTeardownPlugin();
    EXPECT_FALSE(qvn_IsPlatformInitialized());
    EXPECT_EQ(Context::GetPublished(), nullptr);

    api.Reply("/me", JsonReply(200, R"({"id":"31337"})"));
    const qvnRequest again = qvn_Platform_InitializeStandaloneQuiven(&params);
    EXPECT_EQ(again, 1u);  // a new Context counts from 1 again
    std::unique_ptr<qvnMessage> second = WaitForMessage(again);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetPlatformInitialize()->result_, qvnPlatformInitializeResult_Success);
    EXPECT_EQ(qvn_GetLoggedInUserID(), 31337u);
}
