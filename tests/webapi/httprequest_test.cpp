/*
 * Runs single web requests against a local HTTPS server and checks both sides: what the server
 * recorded and what the caller got back. The same request class is driven in several ways:
 * synchronously for the raw text or for a message, asynchronously with a callback, and through the
 * Context's queue, which NextMessage reads. A test sets the server's reply or handler before the
 * request that needs it, then compares results, log lines or platform events. The server belongs
 * to the fixture and outlives the Context that each test builds for itself. The Unity mode flag is
 * shared by all tests, so the test that sets it also puts it back.
 */
#include "webapi/httprequest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "messages/unitymode.h"
#include "models/user.h"
#include "qvn_MessageType.h"
#include "support/httpsserver.h"
#include "support/logcapture.h"
#include "support/testca.h"
#include "support/webapicontext.h"

using namespace QVN::Platform;
using QVNHttpTest::Reply;
using QVNHttpTest::WebApiContext;
using QVNTest::HttpReply;
using QVNTest::HttpsServer;
using QVNTest::RecordedRequest;
using QVNTest::TestCa;

namespace {

// A port nothing listens on: bound, then closed again.
std::string ClosedPortUrl() {
    static const TestCa& ca = TestCa::Get();
    int port = 0;
    {
        HttpsServer gone(ca.server);
        // The port is read while the server still holds it; the end of this scope then destroys
        // the server.
        port = gone.Port();
    }
    return "https://127.0.0.1:" + std::to_string(port);
}

// The first platform event of that name whose "function" parameter is `function`.
const FakePlatform::Event* FindStopwatchEvent(const std::vector<FakePlatform::Event>& events,
                                              const std::string& function) {
    // The result points into the caller's vector, so it is good only until that vector is changed,
    // assigned again or destroyed. Events of the right type but another function are passed over,
    // and null means that none matched.
    for (const auto& event : events) {
        if (event.type != "http_request_stopwatch") continue;
        for (const auto& item : event.items) {
            if (item.first == "function" && item.second == function) return &event;
        }
    }
    return nullptr;
}

// A missing key gives a marker text instead of an empty string, so that it can be told from a key
// with an empty value and shows up readably in a failed comparison.
std::string Item(const FakePlatform::Event& event, const std::string& key) {
    for (const auto& item : event.items) {
        if (item.first == key) return item.second;
    }
    return "<absent>";
}

// GoogleTest builds a new fixture for each test, so every test starts with its own server and an
// empty list of recorded requests.
class HttpRequestTest : public ::testing::Test {
protected:
    const TestCa& ca_ = TestCa::Get();
    // Declared after `ca_`, because members are initialized in the order of declaration and the
    // server takes its certificate from there.
    HttpsServer server_{ca_.server};
};

}  // namespace

// The URL is the base URL, "/v1.20/" and the path (or the whole URL), the query string carries
// the parameters with "app_version" set to the back end's version code, and the bearer token is
// the request's own or the Context's.
TEST_F(HttpRequestTest, UrlQueryAppVersionAndBearer) {
    WebApiContext web(server_.Url(""));
    struct Case {
        HttpMethod method;
        std::string path;
        bool absolute;
        qvnMessageType type;
        // Escaping works byte by byte: the comma becomes %2C, the space %20, the slash %2F, and
        // the two UTF-8 bytes of the accented letter become %C3%A9.
        HttpParams params;
        // Null makes the request use the Context's token.
        const char* token;
        // Path and query string as the server receives them, still escaped.
        std::string target;
        std::string bearer;
    } cases[] = {
        {kHttpGet,
         "me",
         false,
         qvnMessage_User_GetLoggedInUser,
         {},
         nullptr,
         "/v1.20/me?app_version=17",
         "Bearer fake-access-token"},
        {kHttpGet,
         "",
         false,
         qvnMessage_User_GetLoggedInUser,
         {},
         nullptr,
         "/v1.20/?app_version=17",
         "Bearer fake-access-token"},
        // A builder's own "app_version" is replaced; values are escaped, keys sorted.
        {kHttpGet,
         "me/friends",
         false,
         qvnMessage_User_GetLoggedInUserFriends,
         {{"fields", "id,alias"}, {"app_version", "999"}, {"q", "a b&c=d/\xC3\xA9"}},
         "own-token",
         "/v1.20/me/friends?app_version=17&fields=id%2Calias&q=a%20b%26c%3Dd%2F%C3%A9",
         "Bearer own-token"},
        // A next-page URL keeps its query string and gets the parameters after "&".
        {kHttpGet,
         server_.Url("/v1.20/me/friends?cursor=abc"),
         true,
         qvnMessage_User_GetNextUserArrayPage,
         {{"limit", "5"}},
         nullptr,
         "/v1.20/me/friends?cursor=abc&app_version=17&limit=5",
         "Bearer fake-access-token"},
        // The host's own URLs go out exactly as given, without "app_version".
        {kHttpGet,
         server_.Url("/raw/path?x=1"),
         true,
         qvnMessage_HTTP_Get,
         {{"q", "2"}},
         nullptr,
         "/raw/path?x=1&q=2",
         "Bearer fake-access-token"},
        {kHttpGet,
         server_.Url("/file"),
         true,
         qvnMessage_HTTP_GetToFile,
         {},
         nullptr,
         "/file",
         "Bearer fake-access-token"},
        // Parameters travel in the query string for a POST as well; the body stays empty.
        {kHttpPost,
         "room_join",
         false,
         qvnMessage_Room_Join,
         {{"room_id", "42"}},
         nullptr,
         "/v1.20/room_join?app_version=17&room_id=42",
         "Bearer fake-access-token"},
        {kHttpDelete,
         "achievement/x",
         false,
         qvnMessage_Room_Join,
         {},
         nullptr,
         "/v1.20/achievement/x?app_version=17",
         "Bearer fake-access-token"},
    };
    // Each run has its reply before the next one starts, so the server's list is in the order of
    // the cases and both can be indexed alike below.
    for (const auto& c : cases) {
        HttpRequest request(c.method, c.path, c.type, c.absolute, c.token);
        request.params_ = c.params;
        Result<std::string> result = request.ExecuteNoHandler(web.context);
        ASSERT_TRUE(result.ok()) << c.path << ": " << result.error->message;
        EXPECT_EQ(*result.value, "{}");
        // The parameter stays in the request's map.
        EXPECT_EQ(request.params_.count("app_version"),
                  c.type == qvnMessage_HTTP_Get || c.type == qvnMessage_HTTP_GetToFile ? 0u : 1u);
    }
    auto requests = server_.Requests();
    // The loop below uses the position in this list as an index into the cases, so a different
    // count has to end the test here.
    ASSERT_EQ(requests.size(), sizeof(cases) / sizeof(cases[0]));
    // Indexed by the HttpMethod value, so the names must stay in the order of that enumeration.
    const char* methods[] = {"GET", "POST", "DELETE"};
    for (size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(cases[i].path);
        EXPECT_EQ(requests[i].method, methods[cases[i].method]);
        EXPECT_EQ(requests[i].target, cases[i].target);
        EXPECT_EQ(requests[i].Header("Authorization"), cases[i].bearer);
        EXPECT_EQ(requests[i].Header("User-Agent"), WebApiContext::kUserAgent);
        EXPECT_EQ(requests[i].body, "");
    }
    // The version code is asked of the back end once.
    EXPECT_EQ(web.platform->CallCount("GetApplicationVersionCode"), 1u);
}

TEST_F(HttpRequestTest, PostSendsItsPartsAsAForm) {
    WebApiContext web(server_.Url(""));
    // The process id in the name keeps test processes that run at the same time from using each
    // other's file.
    const std::string filePath =
        ::testing::TempDir() + "qvn_httprequest_" + std::to_string(getpid()) + ".txt";
    {
        // The stream is closed at the end of this scope, so the content is on disk before the
        // request is run.
        std::ofstream out(filePath, std::ios::binary);
        out << "file body";
    }
    HttpRequest request(kHttpPost, "media/upload", qvnMessage_Room_Join);
    request.params_["kind"] = "x";
    request.AddTextPart("b_text", "first");
    // A second text under the same name takes the place of the first, which is why only two parts
    // arrive and "first" is not among them.
    request.AddTextPart("b_text", "replaced");
    // Added last but expected first: the parts go out sorted by name, and "a_file" comes before
    // "b_text".
    request.AddFilePathPart("a_file", filePath);
    Result<std::string> result = request.ExecuteNoHandler(web.context);
    ASSERT_TRUE(result.ok()) << result.error->message;
    std::remove(filePath.c_str());

    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The parameter stays in the query string even though the request has a form body; it does not
    // become a part.
    EXPECT_EQ(requests[0].target, "/v1.20/media/upload?app_version=17&kind=x");
    ASSERT_TRUE(requests[0].multipart);
    ASSERT_EQ(requests[0].parts.size(), 2u);
    EXPECT_EQ(requests[0].parts[0].name, "a_file");
    EXPECT_EQ(requests[0].parts[0].content, "file body");
    EXPECT_EQ(requests[0].parts[1].name, "b_text");
    EXPECT_EQ(requests[0].parts[1].content, "replaced");
}

// Replies become a typed message of the request's type and id, or an error message of them.
TEST_F(HttpRequestTest, ReplyBecomesTypedOrErrorMessage) {
    WebApiContext web(server_.Url(""));
    const std::string closed = ClosedPortUrl();
    struct Case {
        std::string name;
        qvnMessageType type;
        HttpReply reply;
        // Sends the request to a port without a listener, so the reply given in the case is not
        // used.
        bool closedPort;
        int errorCode;  // 0: no error
        std::string errorMessage;
        // The HTTP status for a failure that the server itself reported. It is -1 when the
        // connection failed or the body could not be parsed, even if the status was 200, and 0 in
        // the cases without an error.
        int httpCode;
        std::string displayable;
    } cases[] = {
        {"typed", qvnMessage_User_Get, Reply(200, "{\"id\":\"1234\",\"alias\":\"ann\"}"), false, 0,
         "", 0, ""},
        {"empty payload, empty body", qvnMessage_ApplicationLifecycle_RegisterSessionKey,
         Reply(200, "", "text/plain"), false, 0, "", 0, ""},
        {"not json", qvnMessage_User_Get, Reply(200, "<html>"), false, 10,
         "Server response is not valid JSON.", -1, ""},
        {"web-API error", qvnMessage_User_Get,
         Reply(400, "{\"error\":{\"code\":2,\"error_user_msg\":\"Try later\"}}"), false, 20002,
         "{\"error\":{\"code\":2,\"error_user_msg\":\"Try later\"}}", 400, "Try later"},
        {"server error", qvnMessage_User_Get, Reply(503, "down", "text/plain"), false, 6, "down",
         503, ""},
        {"transport", qvnMessage_User_Get, Reply(200, ""), true, 3, "", -1, ""},
    };
    // Raised before each run, so the cases use the ids 101 to 106 and an id left over from an
    // earlier case would be noticed.
    qvnRequest id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.SetReply(c.reply);
        // A relative path is joined to the Context's base URL, while the closed port needs a whole
        // URL. The same flag therefore also goes in as the "absolute" argument.
        HttpRequest request(kHttpGet, c.closedPort ? closed + "/v1.20/me" : "users/1234", c.type,
                            c.closedPort);
        std::unique_ptr<qvnMessage> message = request.ExecuteAndGetMessage(web.context, ++id);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->GetType(), c.type);
        EXPECT_EQ(message->GetRequestID(), id);
        EXPECT_EQ(message->IsError(), c.errorCode != 0);
        // Only the user type has content to look at; for the empty payload, the right type and id
        // without an error are enough.
        if (c.errorCode == 0) {
            if (c.type == qvnMessage_User_Get) {
                EXPECT_EQ(message->GetUser()->id_, 1234u);
                EXPECT_EQ(message->GetUser()->alias_, "ann");
            }
            continue;
        }
        const Error* error = message->GetError();
        // The code depends on the kind of failure: an error object with code 2 in the reply comes
        // out as 20002, a plain 503 as 6, a body that is not JSON as 10 and a failed connection as
        // 3.
        EXPECT_EQ(error->code, c.errorCode);
        // The text of a connection failure is not fixed by the table, so only its code, status and
        // displayable message are compared.
        if (!c.closedPort) {
            EXPECT_EQ(error->message, c.errorMessage);
        }
        EXPECT_EQ(error->httpCode, c.httpCode);
        // Filled from "error_user_msg" in the reply; the failures without that field leave it
        // empty.
        EXPECT_EQ(error->displayableMessage, c.displayable);
    }
}

// In Unity mode a reply on the success path reaches the host as its raw text, on the
// synchronous path and on the host's road alike.
TEST_F(HttpRequestTest, UnityModeKeepsTheRawReply) {
    WebApiContext web(server_.Url(""));
    const std::string json = "{\"id\":\"1234\",\"alias\":\"ann\"}";
    server_.SetReply(Reply(200, json));
    unityMode.store(true);
    HttpRequest direct(kHttpGet, "users/1234", qvnMessage_User_Get);
    std::unique_ptr<qvnMessage> returned = direct.ExecuteAndGetMessage(web.context, 7);
    HttpRequest queued(kHttpGet, "users/1234", qvnMessage_User_Get);
    queued.Execute(web.context, 8);
    // Waiting for the queued message before the flag is cleared makes sure that this run, too, is
    // turned into a message while Unity mode is on.
    std::unique_ptr<qvnMessage> posted = web.NextMessage();
    // Cleared before the first assertion, because a failed ASSERT leaves the test at once and
    // later tests would then run in Unity mode.
    unityMode.store(false);
    for (qvnMessage* message : {returned.get(), posted.get()}) {
        ASSERT_NE(message, nullptr);
        EXPECT_FALSE(message->IsError());
        EXPECT_EQ(message->GetType(), qvnMessage_User_Get);
        // Kept as text, not parsed into a user.
        EXPECT_TRUE(message->IsStringMessage());
    }
}

// The outcome lines name the path and id; secret values stay out of them.
TEST_F(HttpRequestTest, OutcomeLinesMaskSecrets) {
    WebApiContext web(server_.Url(""));
    // Each secret used below contains "s3cret": the token in the good reply, the access token in
    // the error body and the one in the URL. A single search therefore finds any of them.
    LogCapture log;
    server_.SetReply(Reply(200, "{\"id\":\"1\",\"alias\":\"a\",\"token\":\"invite-s3cret\"}"));
    HttpRequest ok(kHttpGet, "me", qvnMessage_User_Get);
    ok.ExecuteAndGetMessage(web.context, 7);
    server_.SetReply(Reply(500, "{\"access_token\":\"tok-s3cret\"}"));
    HttpRequest failed(kHttpGet, server_.Url("/v1.20/next?access_token=url-s3cret"),
                       qvnMessage_User_Get, true);
    failed.ExecuteAndGetMessage(web.context, 8);

    bool sawSuccess = false;
    bool sawFailure = false;
    for (const auto& line : log.Lines()) {
        // Checked for every captured line, whatever its tag, since other parts of the request path
        // may log as well. The tag matters only for the two outcome lines.
        EXPECT_EQ(line.text.find("s3cret"), std::string::npos) << line.tag << ": " << line.text;
        if (line.tag != "httprequest") continue;
        // Searching backwards from position 0 can match only at the start of the line. The
        // expected text stops right before the secret value, so the test does not depend on what
        // is printed in its place.
        if (line.text.rfind(
                "Request `me' (id: 7) succeeded: {\"id\":\"1\",\"alias\":\"a\",\"token\":\"", 0) ==
            0) {
            sawSuccess = true;
        }
        // The URL is compared up to "access_token=" and the rest from the closing quote on, which
        // leaves out the masked values in both the URL and the body.
        if (line.text.rfind("Request `" + server_.Url("/v1.20/next?access_token="), 0) == 0 &&
            line.text.find("' (id: 8) failed: {\"access_token\":\"") != std::string::npos) {
            sawFailure = true;
        }
    }
    EXPECT_TRUE(sawSuccess);
    EXPECT_TRUE(sawFailure);
}

// Without a token from the Context: a synchronous run with its own token still goes out, an
// asynchronous run ends with the token error before anything is sent.
TEST_F(HttpRequestTest, MissingContextToken) {
    const Error tokenError(4, "No access token", -1, "");
    WebApiContext web(server_.Url(""), [&](FakePlatform& platform) {
        platform.SetResultAnswer("GetAccessToken", FakePlatform::ResultAnswer::Fail(tokenError));
    });

    HttpRequest withoutToken(kHttpGet, "me", qvnMessage_User_Get);
    Result<std::string> r1 = withoutToken.ExecuteNoHandler(web.context);
    ASSERT_FALSE(r1.ok());
    EXPECT_EQ(r1.error->code, 4);
    EXPECT_EQ(r1.error->message, "No access token");

    HttpRequest withToken(kHttpGet, "me", qvnMessage_User_Get, false, "own");
    Result<std::string> r2 = withToken.ExecuteNoHandler(web.context);
    ASSERT_TRUE(r2.ok()) << r2.error->message;
    // Only the run with its own token got through; the one before it failed without reaching the
    // server.
    EXPECT_EQ(server_.Requests().size(), 1u);

    // The callback runs on the calling thread, before the call returns.
    std::unique_ptr<qvnMessage> delivered;
    HttpRequest async(kHttpGet, "me", qvnMessage_User_Get, false, "own");
    async.ExecuteAndGetMessageAsync(
        web.context, 31, [&](std::unique_ptr<qvnMessage> m) { delivered = std::move(m); });
    ASSERT_NE(delivered, nullptr);
    EXPECT_TRUE(delivered->IsError());
    EXPECT_EQ(delivered->GetRequestID(), 31u);
    EXPECT_EQ(delivered->GetType(), qvnMessage_User_Get);
    EXPECT_EQ(delivered->GetError()->code, 4);
    EXPECT_EQ(delivered->GetError()->message, "No access token");
    // Still the one request from the synchronous run, so the asynchronous one sent nothing even
    // though it had a token of its own.
    EXPECT_EQ(server_.Requests().size(), 1u);
}

// Submitted requests reach the host's queue in the order their transfers finish, each with its
// own id; every run checks the push token first and reports its stopwatch.
TEST_F(HttpRequestTest, SubmittedRequestsPostTheirMessages) {
    WebApiContext web(server_.Url(""));
    // 99 means "not set yet". The first push token check replaces it with the number of requests
    // the server has seen; later checks find another value and leave it alone. A final 0 shows
    // that the check came before the first request was sent.
    std::atomic<size_t> requestsAtFirstCheck{99};
    web.notifications->onRegister = [&] {
        size_t expected = 99;
        requestsAtFirstCheck.compare_exchange_strong(expected, server_.Requests().size());
    };
    // Only the slow path waits for the release, so the fast request can finish while the slow one
    // is still open.
    server_.SetHandler([&](const RecordedRequest& req) {
        if (req.path == "/v1.20/slow") server_.HoldUntilReleased();
        return Reply(200, "{\"id\":\"1\",\"alias\":\"a\"}");
    });

    qvnRequest slowId = web.context->ProcessRequest(
        std::make_unique<HttpRequest>(kHttpGet, "slow", qvnMessage_User_Get));
    // The fast request is submitted only once the slow one has reached the server, which fixes the
    // order in which they start.
    ASSERT_TRUE(server_.WaitForRequests(1));
    qvnRequest fastId = web.context->ProcessRequest(
        std::make_unique<HttpRequest>(kHttpGet, "fast", qvnMessage_User_Get));
    std::unique_ptr<qvnMessage> first = web.NextMessage();
    // Released only after the first message has been taken. An earlier release would leave open
    // which of the two finishes first.
    server_.Release();
    std::unique_ptr<qvnMessage> second = web.NextMessage();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetRequestID(), fastId);
    EXPECT_EQ(second->GetRequestID(), slowId);
    EXPECT_FALSE(first->IsError()) << (first->IsError() ? first->GetError()->message : "");
    EXPECT_FALSE(second->IsError());
    EXPECT_EQ(first->GetType(), qvnMessage_User_Get);

    EXPECT_EQ(web.notifications->calls.load(), 2);
    EXPECT_EQ(requestsAtFirstCheck.load(), 0u);

    // The asynchronous stopwatch reports once the message has been handed over.
    const FakePlatform::Event* event = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        auto events = web.platform->PlatformEvents();
        int n = 0;
        for (const auto& e : events) n += e.type == "http_request_stopwatch" ? 1 : 0;
        return n == 2;
    }));
    // The copy is kept in a variable because `event` will point into it.
    auto events = web.platform->PlatformEvents();
    event = FindStopwatchEvent(events, "HttpRequest::ExecuteAndGetMessageAsync");
    ASSERT_NE(event, nullptr);
    const std::string method = Item(*event, "method");
    // Both events carry the same function name and may be reported in either order, so either path
    // is accepted. The request name must then agree with the one found.
    EXPECT_TRUE(method == "slow" || method == "fast") << method;
    EXPECT_EQ(Item(*event, "request_name"), "HttpRequestAsync (" + method + ")");
    EXPECT_NE(Item(*event, "stopwatch_time"), "<absent>");

    HttpRequest sync(kHttpGet, "sync", qvnMessage_User_Get);
    sync.ExecuteNoHandler(web.context);
    // This assignment ends the life of what `event` pointed to, so it is looked up again. No
    // waiting is needed here: the synchronous run has reported by the time it returns.
    events = web.platform->PlatformEvents();
    event = FindStopwatchEvent(events, "HttpRequest::ExecuteNoHandler");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(Item(*event, "method"), "sync");
    EXPECT_EQ(Item(*event, "request_name"), "HttpRequest (sync)");
    // One check for each run: two from the submitted requests and one from the synchronous one.
    EXPECT_EQ(web.notifications->calls.load(), 3);
}

// The asynchronous run copies what it needs: the request may go before the transfer ends.
TEST_F(HttpRequestTest, AsyncRunOutlivesTheRequest) {
    WebApiContext web(server_.Url(""));
    server_.SetReply(Reply(200, "{\"id\":\"5\",\"alias\":\"e\"}"));
    // The callback holds its own share of the promise, so the promise is still there if the
    // callback runs after the test has given up waiting.
    auto promise = std::make_shared<std::promise<std::pair<qvnID, qvnRequest>>>();
    auto future = promise->get_future();
    {
        // The request is destroyed at the end of this scope, right after the run was started,
        // while the transfer may still be under way.
        HttpRequest request(kHttpGet, "users/5", qvnMessage_User_Get);
        request.params_["fields"] = "alias";
        request.ExecuteAndGetMessageAsync(
            web.context, 77, [promise](std::unique_ptr<qvnMessage> m) {
                promise->set_value({m->GetUser()->id_, m->GetRequestID()});
            });
    }
    // The time limit turns a lost callback into a failed test instead of one that hangs.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    auto got = future.get();
    EXPECT_EQ(got.first, 5u);
    EXPECT_EQ(got.second, 77u);
    // The "fields" parameter arrives although the map it was set in belonged to the destroyed
    // request.
    EXPECT_EQ(server_.Requests().at(0).target, "/v1.20/users/5?app_version=17&fields=alias");
}

// Tearing the Context down with a transfer under way aborts it; nothing runs afterwards.
TEST_F(HttpRequestTest, TeardownWithARequestInFlight) {
    // Shared with the callback, so a late call would still have a valid counter to raise and could
    // be seen below.
    auto delivered = std::make_shared<std::atomic<int>>(0);
    {
        WebApiContext web(server_.Url(""));
        server_.SetHandler([&](const RecordedRequest&) {
            // Holding the reply keeps the transfer open while the Context is destroyed. The limit
            // of five seconds lets the handler go on even if the release does not come.
            server_.HoldUntilReleased(std::chrono::seconds(5));
            return HttpReply{};
        });
        HttpRequest request(kHttpGet, "held", qvnMessage_User_Get);
        request.ExecuteAndGetMessageAsync(
            web.context, 1, [delivered](std::unique_ptr<qvnMessage>) { ++*delivered; });
        // Without this wait the Context could be gone before the request reached the server, and
        // the test would not cover a transfer in flight.
        ASSERT_TRUE(server_.WaitForRequests(1));
    }
    // Lets the held handler return before the fixture destroys the server. The count must still be
    // 0, so an aborted transfer does not call back, not even with an error message.
    server_.Release();
    EXPECT_EQ(delivered->load(), 0);
}
