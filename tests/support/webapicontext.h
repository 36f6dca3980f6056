#pragma once

// A published, initialized Context for the web-API and streaming-transfer tests: the fake back
// end pointing at a local HTTPS server, the real HTTP client, real request workers and a
// notification handler that counts push-token checks.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "http/curlhttpclient.h"
#include "http/curlhttptransfer.h"
#include "runtime/context.h"
#include "runtime/notificationhandler.h"
#include "runtime/threadpoolrequestprocessor.h"
#include "services/contextservices.h"
#include "support/fakeplatform.h"
#include "support/httpsserver.h"
#include "support/runtimefakes.h"

namespace QVNHttpTest {

class CountingNotificationHandler : public QVN::Platform::NotificationHandler {
public:
    void Start(QVN::Platform::Context* /*context*/) override {}
    void RegisterPushTokenIfChanged() override {
        if (onRegister) onRegister();
        calls.fetch_add(1);
    }

    std::atomic<int> calls{0};
    std::function<void()> onRegister;  // set before any request runs
};

inline QVNTest::HttpReply Reply(int status, std::string body,
                                std::string contentType = "application/json") {
    QVNTest::HttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.contentType = std::move(contentType);
    return reply;
}

struct WebApiContext {
    static constexpr const char* kUserAgent = "QVNPlatform/1.42.0.0 [ZVAN/;PLATFORM/TEST;]";

    // `configure` fills the back end's answers before the Context is initialized; `networking`,
    // when given, is the Context's networking object.
    explicit WebApiContext(const std::string& baseUrl,
                           const std::function<void(FakePlatform&)>& configure = {},
                           std::unique_ptr<QVN::Platform::NetworkTransport> networking = nullptr) {
        auto fake = std::make_unique<FakePlatform>();
        fake->settings.apiBaseUrl = baseUrl;
        fake->settings.applicationVersionCode = 17;
        if (configure) configure(*fake);
        platform = fake.get();
        auto handler = std::make_unique<CountingNotificationHandler>();
        notifications = handler.get();
        QVN::Platform::ContextComponents components = BackendComponents(
            5, std::move(fake), std::make_unique<QVN::Platform::CurlHttpClient>(kUserAgent));
        components.notificationHandler = std::move(handler);
        components.networking = std::move(networking);
        components.makeServices = &QVN::Platform::MakeContextServices;
        context = QVN::Platform::Context::CreateAndInitialize(
            std::make_unique<QVN::Platform::ThreadPoolRequestProcessors>(4, 1),
            std::move(components));
    }

    // Waits for the streaming transfers' threads to end (a thread that reported its outcome
    // still logs through the back end while it lets go of its transfer), tears the Context
    // down, then waits for the threads that the teardown aborted.
    ~WebApiContext() {
        auto threadsEnded = [] { return QVN::Platform::CurlHttpTransfer::RunningThreads() == 0; };
        if (!abortTransfersOnTeardown) WaitUntil(threadsEnded, std::chrono::seconds(20));
        QVN::Platform::Context::TeardownGlobal(std::chrono::milliseconds(0));
        WaitUntil(threadsEnded, std::chrono::seconds(20));
    }

    // The next message of the host's queue, waiting at most `timeout`; null on time-out.
    std::unique_ptr<qvnMessage> NextMessage(
        std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
        std::unique_ptr<qvnMessage> message;
        WaitUntil(
            [&] {
                message = context->GetMessageQueue().Pop();
                return message != nullptr;
            },
            timeout);
        return message;
    }

    GlobalContextScope scope;
    // Set by tests that tear the Context down under running transfers.
    bool abortTransfersOnTeardown = false;
    FakePlatform* platform = nullptr;
    CountingNotificationHandler* notifications = nullptr;
    QVN::Platform::Context* context = nullptr;
};

}  // namespace QVNHttpTest
