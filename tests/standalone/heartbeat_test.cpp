#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/secretmask.h"
#include "standalone/heartbeatservicestandalone.h"
#include "support/fakeheartbeatclock.h"
#include "support/httpsserver.h"
#include "support/logcapture.h"
#include "support/testca.h"

using QVN::Platform::HeartbeatServiceStandalone;
using QVN::Platform::StandaloneHeartbeatSettings;
using QVNTest::HttpReply;
using QVNTest::HttpsServer;
using QVNTest::RecordedRequest;
using QVNTest::TestCa;
using std::chrono::seconds;

namespace {

const char kAgent[] = "QVNPlatform/1.42.0.0 [ZVAN/77;PLATFORM/STANDALONE;ENGINE/Unknown;]";
const char kServiceToken[] = "svc-token-5c1e";

HttpReply Json(const std::string& body, int status = 200) {
    HttpReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

// The value of one form part of a recorded request; "<absent>" when it was not sent.
std::string Part(const RecordedRequest& request, const std::string& name) {
    for (const auto& part : request.parts) {
        if (part.name == name) return part.content;
    }
    return "<absent>";
}

// A heartbeat service against the local HTTPS server, on a clock that stands still.
class HeartbeatTest : public ::testing::Test {
protected:
    HeartbeatTest() : server_(TestCa::Get().server) {}

    std::unique_ptr<HeartbeatServiceStandalone> MakeService(uint64_t appId,
                                                            const std::string& token) {
        settings_ =
            std::make_unique<StandaloneHeartbeatSettings>(appId, server_.Url(""), kAgent, token);
        return std::make_unique<HeartbeatServiceStandalone>(settings_.get(), &clock_);
    }

    // Seconds from now to the time Tick returns.
    int64_t TickIn(HeartbeatServiceStandalone& service) {
        const auto now = clock_.Now();
        return std::chrono::duration_cast<seconds>(service.Tick() - now).count();
    }

    HttpsServer server_;
    FakeHeartbeatClock clock_;
    std::unique_ptr<StandaloneHeartbeatSettings> settings_;
};

}  // namespace

// Without a service token every tick fails with code 2 and nothing is sent; the waits grow
// 6, 7, 9, ... up to 517 seconds and stay there. A tick before the due time sends nothing and
// keeps the due time.
TEST_F(HeartbeatTest, BackoffSequenceWithoutToken) {
    auto service = MakeService(77, "");
    auto error = service->SendHeartbeat();
    ASSERT_FALSE(error.ok());
    EXPECT_EQ(error.error->code, 2);
    EXPECT_EQ(error.error->message, "There is no access token to heartbeat with");
    EXPECT_EQ(error.error->httpCode, -1);
    EXPECT_EQ(error.error->displayableMessage, "");

    const int64_t expected[] = {6, 7, 9, 13, 21, 37, 69, 133, 261, 517, 517, 517};
    for (int64_t wait : expected) {
        const auto now = clock_.Now();
        const auto due = service->Tick();
        EXPECT_EQ(due - now, seconds(wait));
        clock_.Advance(seconds(wait - 1));
        EXPECT_EQ(service->Tick(), due);  // not yet due
        clock_.Set(due);
    }
    EXPECT_TRUE(server_.Requests().empty());
}

// A success schedules the next send after the reply's seconds, at least 5 seconds later.
TEST_F(HeartbeatTest, ReplySetsTheNextCallWithMinimumSpacing) {
    struct Case {
        const char* body;
        int64_t wait;
    };
    const Case cases[] = {
        {R"({"seconds_until_next_call_due": 2})", 5},
        {R"({"seconds_until_next_call_due": 60})", 60},
        {R"({"seconds_until_next_call_due": 5})", 5},
        {R"({})", 5},
        {R"({"seconds_until_next_call_due": null})", 5},
        {R"({"seconds_until_next_call_due": -40})", 5},
        // Not a number: counts as 0; the heartbeat goes on.
        {R"({"seconds_until_next_call_due": "60"})", 5},
        {R"({"seconds_until_next_call_due": {"a": 1}})", 5},
        {R"([60])", 5},
        {R"({"seconds_until_next_call_due": 90.7})", 90},
        {R"({"seconds_until_next_call_due": 1e30})", std::numeric_limits<int32_t>::max()},
    };
    size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        server_.SetReply(Json(c.body));
        auto service = MakeService(77, kServiceToken);  // due at once
        EXPECT_EQ(TickIn(*service), c.wait);
        EXPECT_EQ(server_.Requests().size(), ++sent);
    }
}

// Failures back off; a success resets the back-off, so the next failure waits 6 seconds again.
TEST_F(HeartbeatTest, SuccessResetsTheBackoff) {
    std::atomic<int> call{0};
    server_.SetHandler([&](const RecordedRequest&) {
        const int n = call++;
        if (n == 3) return Json(R"({"seconds_until_next_call_due": 10})");
        return Json("down", 503);
    });
    auto service = MakeService(77, kServiceToken);
    std::vector<int64_t> waits;
    for (int i = 0; i < 5; ++i) {
        waits.push_back(TickIn(*service));
        clock_.Advance(seconds(waits.back()));
    }
    EXPECT_EQ(waits, (std::vector<int64_t>{6, 7, 9, 10, 6}));
    EXPECT_EQ(call.load(), 5);
}

// The one call: an absolute POST of the base URL and "/user_heartbeat", no query, the five text
// parts, the service token as bearer and the platform's user agent. A push token set later
// travels with the next heartbeat.
TEST_F(HeartbeatTest, RequestShapeAndPushToken) {
    server_.SetReply(Json(R"({"seconds_until_next_call_due": 30})"));
    auto service = MakeService(77, kServiceToken);
    auto first = service->SendHeartbeat();
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(*first.value, 30);

    settings_->SetPushToken("push-abc");
    ASSERT_TRUE(service->SendHeartbeat().ok());

    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    const RecordedRequest& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/user_heartbeat");
    EXPECT_EQ(r.query, "");
    EXPECT_EQ(r.Header("Authorization"), std::string("Bearer ") + kServiceToken);
    EXPECT_EQ(r.Header("User-Agent"), kAgent);
    ASSERT_TRUE(r.multipart);
    std::vector<std::string> names;
    for (const auto& part : r.parts) names.push_back(part.name);
    EXPECT_EQ(names, (std::vector<std::string>{"app_id_override", "current_status", "in_vr",
                                               "push_token", "rich_presence_options"}));
    EXPECT_EQ(Part(r, "app_id_override"), "77");
    EXPECT_EQ(Part(r, "current_status"), "ONLINE");
    EXPECT_EQ(Part(r, "in_vr"), "true");
    EXPECT_EQ(Part(r, "push_token"), "");
    EXPECT_EQ(Part(r, "rich_presence_options"), "");

    EXPECT_EQ(Part(requests[1], "push_token"), "push-abc");
}

// A failed call keeps the call's code and message, with HTTP status -1 and no displayable
// text; an unreadable reply is error 1. Each is logged without any token, and backs off.
TEST_F(HeartbeatTest, FailuresOfTheCall) {
    struct Case {
        const char* name;
        HttpReply reply;
        int32_t code;
        std::string message;
        std::string logLine;
    };
    const std::string url = server_.Url("") + "/user_heartbeat";
    const std::string apiError = R"({"error": {"code": 100, "error_user_msg": "Bad token"}})";
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    const Case cases[] = {
        {"status", Json("down", 503), 6, "down", "`" + url + "' failed: down"},
        {"web API error", Json(apiError, 400), 100, apiError, "`" + url + "' failed: " + apiError},
        {"not JSON", Json("<html>"), 1, "Failed to parse /user_heartbeat response",
         "json failed to parse: <html>"},
        {"empty body", Json(""), 1, "Failed to parse /user_heartbeat response",
         "json failed to parse: "},
        {"nested beyond the reader's limit", Json(deep), 1,
         "Failed to parse /user_heartbeat response",
         // A long reply is logged cut, with a marker.
         "json failed to parse: " + deep.substr(0, QVN::Platform::kMaskedTextLimit) +
             " ...[cut, 10000 bytes in all]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        server_.SetReply(c.reply);
        auto service = MakeService(77, kServiceToken);
        auto result = service->SendHeartbeat();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->code, c.code);
        EXPECT_EQ(result.error->message, c.message);
        EXPECT_EQ(result.error->httpCode, -1);
        EXPECT_EQ(result.error->displayableMessage, "");
        EXPECT_EQ(TickIn(*service), 6);

        bool logged = false;
        for (const auto& line : log.Lines()) {
            EXPECT_EQ(line.text.find(kServiceToken), std::string::npos) << line.text;
            logged |= line.tag == "heartbeatservicestandalone" && line.text == c.logLine;
        }
        EXPECT_TRUE(logged);
    }
}

// A transport failure (nothing listens) is code 3 and backs off like any other failure.
TEST_F(HeartbeatTest, UnreachableServer) {
    StandaloneHeartbeatSettings settings(77, "https://127.0.0.1:1", kAgent, kServiceToken);
    HeartbeatServiceStandalone service(&settings, &clock_);
    auto result = service.SendHeartbeat();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, 3);
    EXPECT_EQ(result.error->httpCode, -1);
    EXPECT_EQ(TickIn(service), 6);
}

// Application id 0 never sends: every tick answers now + 300 seconds.
TEST_F(HeartbeatTest, ApplicationIdZeroNeverSends) {
    auto service = MakeService(0, kServiceToken);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(TickIn(*service), 300);
        clock_.Advance(seconds(1000));
    }
    EXPECT_TRUE(server_.Requests().empty());
}

// Rich presence: the same text twice sends once; a different text sends at once with it. The
// regular schedule does not move.
TEST_F(HeartbeatTest, RichPresenceSendsOnChangeOnly) {
    server_.SetReply(Json(R"({"seconds_until_next_call_due": 60})"));
    auto service = MakeService(77, kServiceToken);
    EXPECT_EQ(TickIn(*service), 60);
    ASSERT_EQ(server_.Requests().size(), 1u);

    service->SetRichPresence(R"({"api_name":"lobby"})");
    service->SetRichPresence(R"({"api_name":"lobby"})");
    ASSERT_EQ(server_.Requests().size(), 2u);
    EXPECT_EQ(Part(server_.Requests()[1], "rich_presence_options"), R"({"api_name":"lobby"})");

    clock_.Advance(seconds(30));
    service->SetRichPresence(R"({"api_name":"match"})");
    ASSERT_EQ(server_.Requests().size(), 3u);
    EXPECT_EQ(TickIn(*service), 30);  // still the due time of the regular send
    EXPECT_EQ(server_.Requests().size(), 3u);

    clock_.Advance(seconds(30));
    EXPECT_EQ(TickIn(*service), 60);
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(Part(requests[3], "rich_presence_options"), R"({"api_name":"match"})");

    // Clearing is a change as well.
    service->SetRichPresence("");
    ASSERT_EQ(server_.Requests().size(), 5u);
    EXPECT_EQ(Part(server_.Requests()[4], "rich_presence_options"), "");
}
