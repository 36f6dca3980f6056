// The push notification handler with its real push client against a real mosquitto broker on
// loopback: it connects over TLS verified with the library's trusted roots (the test CA among
// them) and asks for a push token under the back end's package name.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "http/curlhttpclient.h"
#include "push/mqtt/clientimpl.h"
#include "runtime/context.h"
#include "runtime/threadpoolrequestprocessor.h"
#include "services/contextservices.h"
#include "services/zvnsnotificationhandler.h"
#include "support/fakeplatform.h"
#include "support/mosquittobroker.h"
#include "support/runtimefakes.h"
#include "support/testca.h"

using namespace QVN::Platform;
using QVN::MQTT::Status;

namespace {

// A second client, the watcher, listens on the broker's plain port to see what the handler
// publishes over TLS. This checks the registration as the broker relays it, not as the handler
// reports it.
TEST(ZvnsHandlerBroker, ConnectsOverVerifiedTlsAndAsksForAPushToken) {
    QVNTest::TestCa::Get();  // the test CA joins the trusted roots
    QVNTest::MosquittoBroker broker;

    EventLog registrations;
    std::atomic<bool> subscribed{false};
    // The watcher is declared after the two objects its callbacks capture, so it is destroyed
    // before them.
    QVN::MQTT::ClientImpl watcher;
    watcher.GetConfiguration().SetServer("127.0.0.1", broker.plainPort()).SetClientId("watcher");
    watcher.SetConnectCallback([&watcher](Status s, const char*) {
        // Subscribing has to wait for the connection, so it is done from the connect callback.
        if (s == Status::Connected) watcher.Subscribe("/zvns_reg_req", 1);
    });
    watcher.SetSubscribedCallback([&subscribed] { subscribed = true; });
    watcher.SetMessageCallback([&registrations](const std::string& topic, const std::string& p) {
        registrations.Add(topic + " " + p);
    });
    watcher.Start();
    // The subscription must be in place before the Context starts the handler. Otherwise the
    // registration could be published while nobody is listening, and the wait for it below would
    // fail.
    ASSERT_TRUE(WaitUntil([&] { return subscribed.load(); }));

    GlobalContextScope scope;
    auto platform = std::make_unique<FakePlatform>();
    platform->settings.packageName = "com.example.game";
    // Kept because the platform is moved into the components; the pointer is good only while the
    // Context lives.
    FakePlatform* fake = platform.get();
    ContextComponents components = BackendComponents(
        5, std::move(platform), std::make_unique<CurlHttpClient>("QVNPlatform/test"));
    components.notificationHandler = std::make_unique<ZVNSNotificationHandler>(
        QVN::ZVNS::PushServer{"localhost", broker.tlsPort()});
    components.makeServices = &MakeContextServices;
    Context* context = Context::CreateAndInitialize(
        std::make_unique<ThreadPoolRequestProcessors>(2, 1), std::move(components));
    ASSERT_TRUE(context->IsInitialized());

    ASSERT_TRUE(registrations.WaitFor(1));
    EXPECT_EQ(registrations.Texts()[0],
              "/zvns_reg_req " + QVN::ZVNS::RegistrationPayload("com.example.game"));
    ASSERT_TRUE(WaitUntil([&] {
        for (const std::string& line : fake->ConsoleLines()) {
            // The line must begin with the logger prefix and source file name, while the position
            // after the colon is left open so that edits to that source do not break the test.
            if (line.find("[ZVNS] zvnsclientimpl.cpp:") == 0 &&
                line.find("Received a CONNACK without valid credentials") != std::string::npos) {
                return true;
            }
        }
        return false;
    }));
    Context::TeardownGlobal(std::chrono::milliseconds(0));
}

// The same set-up is pointed at the listener whose certificate names another host. Verification
// has to fail during the handshake, before any credentials can be received.
TEST(ZvnsHandlerBroker, NeverConnectsToAHostItsCertificateDoesNotName) {
    QVNTest::TestCa::Get();
    QVNTest::MosquittoBroker broker;
    GlobalContextScope scope;
    auto platform = std::make_unique<FakePlatform>();
    FakePlatform* fake = platform.get();
    ContextComponents components = BackendComponents(
        5, std::move(platform), std::make_unique<CurlHttpClient>("QVNPlatform/test"));
    components.notificationHandler = std::make_unique<ZVNSNotificationHandler>(
        QVN::ZVNS::PushServer{"127.0.0.1", broker.wrongHostTlsPort()});
    components.makeServices = &MakeContextServices;
    Context::CreateAndInitialize(std::make_unique<ThreadPoolRequestProcessors>(2, 1),
                                 std::move(components));
    ASSERT_TRUE(WaitUntil([&] {
        for (const std::string& line : fake->ConsoleLines()) {
            if (line.find("[ZVNS] ") == 0 &&
                line.find("certificate verify failed") != std::string::npos) {
                return true;
            }
        }
        return false;
    })) <<
        [&] {
            // This runs only when the wait fails, since the assertion macro evaluates streamed
            // operands in its failure branch. It then shows the whole console, where the actual
            // connection error can be found.
            std::string all;
            for (const std::string& line : fake->ConsoleLines()) all += line + "\n";
            return all;
        }();
    // This test seeds no credentials in the fake platform, so the count must be exactly zero.
    EXPECT_EQ(fake->CallCount("SetZvnsCredentials"), 0u);
    Context::TeardownGlobal(std::chrono::milliseconds(0));
}

}  // namespace
