#pragma once

// A fixture that gives the integration-test support fake pieces in place of the standalone back
// end: each test back end is a FakePlatform, each HTTP client a FakeHttpClient, and the
// standalone start-up builds a Context with a notification handler whose push-token wait
// answers as the test says. Every test starts and ends with the test reset.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "qvn_Unity.h"
#include "runtime/context.h"
#include "runtime/threadpoolrequestprocessor.h"
#include "support/fakeplatform.h"
#include "support/runtimefakes.h"
#include "testsupport/integrationtestutils.h"

// A push handler whose registration wait answers `registered`, counting the waits.
class PushWaitHandler : public QVN::Platform::NotificationHandler {
public:
    PushWaitHandler(bool registered, std::vector<int>* waits)
        : registered_(registered), waits_(waits) {}
    void Start(QVN::Platform::Context*) override {}
    bool WaitForPushTokenRegistration(int limitSeconds) override {
        if (waits_ != nullptr) waits_->push_back(limitSeconds);
        return registered_;
    }

private:
    bool registered_;
    std::vector<int>* waits_;
};

class TestPlatformFixture : public ::testing::Test {
protected:
    struct MadePlatform {
        uint64_t applicationId;
        const char* token;
        std::string tokenText;
        bool partyChat;
    };

    void SetUp() override {
        qvn_UnityResetTestPlatform();
        QVN::Platform::TestPlatformSeams seams;
        seams.makeTestPlatform = [this](uint64_t applicationId, const char* token, bool partyChat) {
            made.push_back({applicationId, token, token, partyChat});
            auto platform = std::make_unique<FakePlatform>();
            platform->settings.userAgent = "test-agent/" + std::to_string(applicationId);
            platform->settings.partyChatSupported = partyChat;
            platform->settings.initialAudioFlag = initialAudioFlag;
            return std::unique_ptr<QVN::Platform::PlatformIntegration>(std::move(platform));
        };
        seams.makeHttpClient = [this](const std::string& userAgent) {
            userAgents.push_back(userAgent);
            return std::unique_ptr<QVN::Platform::HttpClient>(std::make_unique<FakeHttpClient>());
        };
        seams.startStandalone =
            [this](std::unique_ptr<QVN::Platform::PlatformIntegration> platform) {
                QVN::Platform::ContextBuilder builder;
                builder.userId = 77;
                builder.platform = std::move(platform);
                builder.httpClient = std::make_unique<FakeHttpClient>();
                builder.requestProcessor =
                    std::make_unique<ManualRequestProcessor>(&lastProcessorDestroyed);
                builder.notificationHandler =
                    std::make_unique<PushWaitHandler>(pushRegistered, &pushWaits);
                lastProcessorDestroyed = false;
                builder.Build();
                if (startupFails) throw QVNPlatformException("sign-in refused");
                QVN::Platform::Context::Get();
            };
        QVN::Platform::SetTestPlatformSeams(seams);
    }

    void TearDown() override {
        qvn_UnityResetTestPlatform();
        // An uninitialized Context is not the reset's to destroy.
        QVN::Platform::Context::TeardownGlobal(std::chrono::milliseconds(0));
        QVN::Platform::SetTestPlatformSeams(QVN::Platform::DefaultTestPlatformSeams());
    }

    // Publishes an initialized Context of its own (not a test Context) and returns it.
    QVN::Platform::Context* PublishHostContext() {
        QVN::Platform::ContextBuilder builder;
        builder.platform = std::make_unique<FakePlatform>();
        builder.requestProcessor = std::make_unique<ManualRequestProcessor>();
        return builder.Build();
    }

    // Makes `context` the process-wide Context, as the engine plug-in's context switch does.
    static void MakeCurrent(QVN::Platform::Context* context) {
        std::lock_guard<std::mutex> lock(QVN::Platform::Context::InitializationLock());
        QVN::Platform::Context::ExchangePublished(context);
    }

    std::vector<MadePlatform> made;
    std::vector<std::string> userAgents;
    std::vector<int> pushWaits;
    bool pushRegistered = true;
    bool startupFails = false;
    bool initialAudioFlag = true;
    std::atomic<bool> lastProcessorDestroyed{false};
};
