#include <gtest/gtest.h>

#include <string>

#include "runtime/platformintegration.h"
#include "runtime/zvnscredentials.h"
#include "support/fakeplatform.h"

using QVN::Platform::Error;
using QVN::Platform::PlatformIntegration;

namespace {

void ExpectFixedError(const Error* error, const char* message) {
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, -1);
    EXPECT_EQ(error->message, message);
    EXPECT_EQ(error->httpCode, -1);
    EXPECT_EQ(error->displayableMessage, "");
}

}  // namespace

// The operations that no back end overrides answer the not-implemented error, whatever the
// back end: here the fake leaves them at the interface's defaults.
TEST(PlatformIntegrationDefaults, NotImplementedOperations) {
    FakePlatform fake;
    PlatformIntegration& platform = fake;
    const char* const ni = "Not implemented on this platform yet.";
    // Each Result lives until the end of its full expression, past the check.
    ExpectFixedError(platform.GetSystemPermissionStatus(qvnPermissionType_Microphone).error.get(),
                     ni);
    ExpectFixedError(platform.GetSystemVoipPassthrough().error.get(), ni);
    ExpectFixedError(platform.GetSystemVoipMicrophoneMuted().error.get(), ni);
    ExpectFixedError(platform.SetPartyVoipVolume(0.5f).error.get(), ni);
    ExpectFixedError(platform.GetPartyVoipVolume().error.get(), ni);
    EXPECT_FALSE(platform.GetPartyVoipVolume().value);
}

// Operations that do nothing by default can be called without a Context.
TEST(PlatformIntegrationDefaults, DoNothingOperationsNeedNoContext) {
    FakePlatform fake;
    PlatformIntegration& platform = fake;
    platform.SetPushToken("token");
    platform.NotifyPartyChatState(0, 3, 1);
    platform.LaunchSystemPermissionDeeplink(5, qvnPermissionType_Microphone);
    platform.Reserved69();
    platform.PlatformIntegration::LogPlatformEvent("event", nullptr, 0);
    platform.PlatformIntegration::LogAppEvent("event", nullptr, 0);
}

TEST(ZvnsCredentials, DefaultIsTheNoneSentinel) {
    QVN::ZVNS::Credentials none;
    EXPECT_EQ(none.connectionKey, -1);
    EXPECT_EQ(none.connectionSecret, "");
    EXPECT_EQ(none.deviceId, "");
    EXPECT_TRUE(none.IsNone());
    EXPECT_EQ(none, QVN::ZVNS::Credentials::None());
    EXPECT_FALSE(QVN::ZVNS::Credentials(-1, "", "device").IsNone());
    EXPECT_FALSE(QVN::ZVNS::Credentials(0, "", "").IsNone());
}
