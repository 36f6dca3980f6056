// Ten thousand web-API requests submitted at once against a local server: they queue for the
// client's bounded connections and drain steadily, each answered exactly once; a teardown with
// thousands still in flight ends within its grace and a little more.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qvn_MessageType.h"
#include "support/httpsserver.h"
#include "support/testca.h"
#include "support/webapicontext.h"
#include "webapi/httprequest.h"

using namespace QVN::Platform;
using namespace QVNHttpTest;
using QVNTest::HttpReply;
using QVNTest::HttpsServer;
using QVNTest::RecordedRequest;
using QVNTest::TestCa;
using Clock = std::chrono::steady_clock;

namespace {

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(WebApiBurst, TenThousandRequestsAreEachAnsweredOnce) {
    constexpr int kCount = 10000;
    HttpsServer server(TestCa::Get().server);
    server.SetReply({200, R"({"id":"77","alias":"burst"})", "application/json", {}});
    WebApiContext web(server.Url(""));

    const auto start = Clock::now();
    std::set<qvnRequest> submitted;
    for (int i = 0; i < kCount; ++i) {
        submitted.insert(web.context->ProcessRequest(
            std::make_unique<HttpRequest>(kHttpGet, "users/77", qvnMessage_User_Get)));
    }
    std::multiset<qvnRequest> answered;
    int errors = 0;
    while (static_cast<int>(answered.size()) < kCount) {
        std::unique_ptr<qvnMessage> message = web.NextMessage(std::chrono::seconds(30));
        if (message == nullptr) break;
        if (message->IsError()) ++errors;
        answered.insert(message->GetRequestID());
    }
    const double seconds = SecondsSince(start);
    std::printf("[figure] %zu of %d requests answered in %.2f s (%d errors), server saw %zu\n",
                answered.size(), kCount, seconds, errors, server.Requests().size());
    EXPECT_EQ(static_cast<int>(answered.size()), kCount);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(std::set<qvnRequest>(answered.begin(), answered.end()), submitted);
    // Nothing comes twice.
    EXPECT_EQ(web.NextMessage(std::chrono::milliseconds(200)), nullptr);
}

TEST(WebApiBurst, TeardownWithThousandsInFlightEndsWithinTheGrace) {
    HttpsServer server(TestCa::Get().server);
    // The server answers slowly: most requests are still queued or running at the teardown.
    server.SetHandler([&server](const RecordedRequest&) {
        server.HoldUntilReleased(std::chrono::milliseconds(20));
        return HttpReply{200, R"({"id":"77"})", "application/json", {}};
    });
    auto web = std::make_unique<WebApiContext>(server.Url(""));
    web->abortTransfersOnTeardown = true;
    for (int i = 0; i < 5000; ++i) {
        web->context->ProcessRequest(
            std::make_unique<HttpRequest>(kHttpGet, "users/77", qvnMessage_User_Get));
    }
    ASSERT_TRUE(server.WaitForRequests(16, std::chrono::seconds(20)));
    const auto start = Clock::now();
    Context::TeardownGlobal(std::chrono::milliseconds(3000));
    const double seconds = SecondsSince(start);
    std::printf("[figure] teardown with thousands in flight: %.2f s (grace 3 s)\n", seconds);
    // The documented bound: the 3 s grace, then at most 3 s for what is still running.
    EXPECT_LT(seconds, 6.0);
    server.Release();
    web.reset();
}

}  // namespace
