#include "webapi/httptransfers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "models/httptransferupdate.h"
#include "qvn_KeyValuePair.h"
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

qvnKeyValuePair Header(const char* key, const char* value) {
    qvnKeyValuePair pair{};
    pair.key = key;
    pair.valueType = qvnKeyValuePairType_String;
    pair.stringValue = value;
    return pair;
}

// What the host saw of one transfer: the reply pieces in order and the final message.
struct Outcome {
    std::string bytes;
    size_t updates = 0;
    bool allOfTheTransfer = true;  // every message had the transfer's type and id
    std::unique_ptr<qvnMessage> final;
};

Outcome Collect(WebApiContext& web, qvnRequest id) {
    Outcome outcome;
    while (std::unique_ptr<qvnMessage> m = web.NextMessage()) {
        if (m->GetType() != qvnMessage_Notification_HTTP_Transfer || m->GetRequestID() != id) {
            outcome.allOfTheTransfer = false;
            continue;
        }
        if (m->IsError() || m->GetHttpTransferUpdate()->completed_) {
            if (!m->IsError()) {
                EXPECT_EQ(m->GetHttpTransferUpdate()->id_, id);
                EXPECT_EQ(m->GetHttpTransferUpdate()->bytes_, "");
            }
            outcome.final = std::move(m);
            break;
        }
        EXPECT_EQ(m->GetHttpTransferUpdate()->id_, id);
        outcome.bytes += m->GetHttpTransferUpdate()->bytes_;
        ++outcome.updates;
    }
    return outcome;
}

std::vector<std::string> HeaderValues(const RecordedRequest& request, const std::string& name) {
    std::vector<std::string> values;
    for (const auto& h : request.headers) {
        if (h.first == name) values.push_back(h.second);
    }
    return values;
}

class HttpTransfersTest : public ::testing::Test {
protected:
    const TestCa& ca_ = TestCa::Get();
    HttpsServer server_{ca_.server};
};

}  // namespace

// The body goes out in chunks with the "OAuth" token and the back end's user agent; the reply
// comes back as updates and one completion; then the id is forgotten.
TEST_F(HttpTransfersTest, ChunkedUploadAndStreamedReply) {
    WebApiContext web(server_.Url(""));
    LogCapture log;
    HttpTransfers* transfers = web.context->GetHttpTransfers();
    server_.SetHandler([&](const RecordedRequest&) {
        server_.HoldUntilReleased();
        return Reply(201, std::string("reply\0body", 10), "application/octet-stream");
    });
    EXPECT_FALSE(transfers->Write(987654, "x", 1));
    transfers->WriteEOM(987654);

    const qvnRequest before = web.context->NextRequestId();
    qvnKeyValuePair headers[] = {Header("X-Trace", "t1")};
    const qvnRequest id = transfers->StartTransfer(server_.Url("/upload?x=1").c_str(), headers, 1);
    EXPECT_EQ(id, before + 1);
    EXPECT_TRUE(transfers->Write(id, "hello ", 6));
    // Once the pending bytes are sent the upload pauses; the next bytes resume it.
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& line : log.Lines()) {
            if (line.text.find("] Pausing the transfer") != std::string::npos) return true;
        }
        return false;
    }));
    EXPECT_TRUE(transfers->Write(id, std::string("wor\0ld", 6).data(), 6));
    transfers->WriteEOM(id);
    ASSERT_TRUE(server_.WaitForRequests(1));
    // The body has ended: later bytes are dropped while the transfer is still registered.
    EXPECT_TRUE(transfers->Write(id, "dropped", 7));
    server_.Release();

    Outcome outcome = Collect(web, id);
    ASSERT_NE(outcome.final, nullptr);
    EXPECT_TRUE(outcome.allOfTheTransfer);
    EXPECT_FALSE(outcome.final->IsError());
    EXPECT_EQ(outcome.bytes, std::string("reply\0body", 10));
    EXPECT_GE(outcome.updates, 1u);
    EXPECT_TRUE(WaitUntil([&] { return !transfers->Write(id, "x", 1); }));

    const RecordedRequest request = server_.Requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/upload?x=1");
    EXPECT_EQ(request.Header("Transfer-Encoding"), "chunked");
    EXPECT_FALSE(request.HasHeader("Content-Length"));
    EXPECT_FALSE(request.HasHeader("Expect"));
    EXPECT_EQ(request.body, std::string("hello wor\0ld", 12));
    EXPECT_EQ(request.Header("Authorization"), "OAuth fake-access-token");
    EXPECT_EQ(request.Header("User-Agent"), web.platform->settings.userAgent);
    EXPECT_EQ(request.Header("X-Trace"), "t1");
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.text.find("fake-access-token"), std::string::npos) << line.text;
    }
}

// The host's "Authorization" and "User-Agent" replace the added ones; the names are compared
// exactly, so a lower-case "authorization" goes out next to the "OAuth" header. Ending the body
// before any byte sends an empty chunked body.
TEST_F(HttpTransfersTest, HostHeadersReplaceAddedOnesOnlyWhenNamedExactly) {
    WebApiContext web(server_.Url(""));
    HttpTransfers* transfers = web.context->GetHttpTransfers();
    struct Case {
        std::vector<qvnKeyValuePair> headers;
        std::vector<std::string> authorization;  // as sent under "Authorization"
        std::vector<std::string> lowerAuthorization;
        std::string userAgent;
    } cases[] = {
        {{Header("Authorization", "Custom abc"), Header("User-Agent", "host-agent/2")},
         {"Custom abc"},
         {},
         "host-agent/2"},
        {{Header("authorization", "lower")},
         {"OAuth fake-access-token"},
         {"lower"},
         web.platform->settings.userAgent},
    };
    for (const auto& c : cases) {
        const size_t seen = server_.Requests().size();
        qvnRequest id =
            transfers->StartTransfer(server_.Url("/t").c_str(), c.headers.data(), c.headers.size());
        transfers->WriteEOM(id);
        Outcome outcome = Collect(web, id);
        ASSERT_NE(outcome.final, nullptr);
        EXPECT_FALSE(outcome.final->IsError());
        ASSERT_EQ(server_.Requests().size(), seen + 1);
        const RecordedRequest request = server_.Requests().back();
        EXPECT_EQ(request.body, "");
        EXPECT_EQ(request.Header("Transfer-Encoding"), "chunked");
        EXPECT_EQ(HeaderValues(request, "Authorization"), c.authorization);
        EXPECT_EQ(HeaderValues(request, "authorization"), c.lowerAuthorization);
        EXPECT_EQ(HeaderValues(request, "User-Agent"), std::vector<std::string>{c.userAgent});
    }
}

// A status outside 200-299 delivers the body as updates, then Error 6 with the status; libcurl
// failures (nothing listening, an untrusted server) are Error 3 with libcurl's text.
TEST_F(HttpTransfersTest, FailuresEndWithOneErrorMessage) {
    WebApiContext web(server_.Url(""));
    HttpTransfers* transfers = web.context->GetHttpTransfers();
    server_.SetReply(Reply(500, "bad things", "text/plain"));
    HttpsServer untrusted(ca_.selfSigned);
    int closedPort = 0;
    {
        HttpsServer gone(ca_.server);
        closedPort = gone.Port();
    }
    struct Case {
        std::string url;
        std::string bytes;
        int code;
        std::string message;  // empty: libcurl's text, not checked
        int httpCode;
    } cases[] = {
        {server_.Url("/fail"), "bad things", 6, "Non-OK HTTP response", 500},
        {"https://127.0.0.1:" + std::to_string(closedPort) + "/t", "", 3,
         "Couldn't connect to server", -1},
        {untrusted.Url("/t"), "", 3, "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        qvnRequest id = transfers->StartTransfer(c.url.c_str(), nullptr, 0);
        transfers->Write(id, "payload", 7);
        transfers->WriteEOM(id);
        Outcome outcome = Collect(web, id);
        ASSERT_NE(outcome.final, nullptr);
        EXPECT_EQ(outcome.bytes, c.bytes);
        ASSERT_TRUE(outcome.final->IsError());
        const Error* error = outcome.final->GetError();
        EXPECT_EQ(error->code, c.code);
        if (!c.message.empty()) {
            EXPECT_EQ(error->message, c.message);
        }
        EXPECT_FALSE(error->message.empty());
        EXPECT_EQ(error->httpCode, c.httpCode);
        EXPECT_EQ(error->displayableMessage, "");
        EXPECT_TRUE(WaitUntil([&] { return !transfers->Write(id, "x", 1); }));
    }
    EXPECT_EQ(untrusted.Requests().size(), 0u);
}

// An upload that stays paused longer than the idle time-out is cut off with its own error.
TEST_F(HttpTransfersTest, IdleTimeoutEndsAPausedUpload) {
    WebApiContext web(server_.Url(""));
    HttpTransfers* transfers = web.context->GetHttpTransfers();
    transfers->SetIdleTimeout(std::chrono::milliseconds(300));
    LogCapture log;
    qvnRequest id = transfers->StartTransfer(server_.Url("/idle").c_str(), nullptr, 0);
    Outcome outcome = Collect(web, id);
    ASSERT_NE(outcome.final, nullptr);
    ASSERT_TRUE(outcome.final->IsError());
    EXPECT_EQ(outcome.final->GetError()->code, 6);
    EXPECT_EQ(outcome.final->GetError()->message, "Idle timeout exceeded");
    EXPECT_EQ(outcome.final->GetError()->httpCode, -1);
    EXPECT_TRUE(WaitUntil([&] { return !transfers->Write(id, "x", 1); }));
    bool logged = false;
    for (const auto& line : log.Lines()) {
        logged |= line.tag == "curlhttptransfer" &&
                  line.text.find("] Idle timeout exceeded") != std::string::npos;
    }
    EXPECT_TRUE(logged);
}

// Without a token the transfer still runs, with nothing after "OAuth".
TEST_F(HttpTransfersTest, MissingTokenSendsAnEmptyOAuthHeader) {
    WebApiContext web(server_.Url(""), [](FakePlatform& platform) {
        platform.SetResultAnswer("GetAccessToken", FakePlatform::ResultAnswer::Fail(
                                                       Error(4, "No access token", -1, "")));
    });
    LogCapture log;
    HttpTransfers* transfers = web.context->GetHttpTransfers();
    qvnRequest id = transfers->StartTransfer(server_.Url("/t").c_str(), nullptr, 0);
    transfers->WriteEOM(id);
    Outcome outcome = Collect(web, id);
    ASSERT_NE(outcome.final, nullptr);
    EXPECT_FALSE(outcome.final->IsError());
    const std::string header = server_.Requests().at(0).Header("Authorization");
    // The server trims the trailing space of "OAuth ".
    EXPECT_TRUE(header == "OAuth " || header == "OAuth") << header;
    EXPECT_TRUE(log.Contains("Unable to get an access token: No access token"));
}

TEST_F(HttpTransfersTest, BadArgumentsAreRefused) {
    WebApiContext web(server_.Url(""));
    HttpTransfers* transfers = web.context->GetHttpTransfers();
    EXPECT_THROW(transfers->StartTransfer(nullptr, nullptr, 0), QVNPlatformException);
    EXPECT_THROW(transfers->StartTransfer(server_.Url("/t").c_str(), nullptr, 1),
                 QVNPlatformException);
    // The token header never goes out in the clear to another machine, nor over another scheme
    // (0.0.0.0 is this machine, but not a loopback name).
    EXPECT_THROW(transfers->StartTransfer("http://0.0.0.0:1/t", nullptr, 0), QVNPlatformException);
    EXPECT_THROW(transfers->StartTransfer("ftp://127.0.0.1:1/t", nullptr, 0), QVNPlatformException);
    // A pair without a value is sent as an empty header value.
    qvnKeyValuePair odd = Header("X-Empty", nullptr);
    qvnRequest id = transfers->StartTransfer(server_.Url("/t").c_str(), &odd, 1);
    transfers->WriteEOM(id);
    Outcome outcome = Collect(web, id);
    ASSERT_NE(outcome.final, nullptr);
    EXPECT_FALSE(outcome.final->IsError());
}

// Tearing the Context down while transfers run aborts them: their threads end on their own and
// nothing touches the gone Context.
TEST_F(HttpTransfersTest, TeardownAbortsRunningTransfers) {
    LogCapture log;
    {
        WebApiContext web(server_.Url(""));
        web.abortTransfersOnTeardown = true;
        HttpTransfers* transfers = web.context->GetHttpTransfers();
        qvnRequest paused = transfers->StartTransfer(server_.Url("/paused").c_str(), nullptr, 0);
        transfers->Write(paused, "some", 4);
        server_.SetHandler([&](const RecordedRequest&) {
            server_.HoldUntilReleased(std::chrono::seconds(10));
            return HttpReply{};
        });
        qvnRequest waiting = transfers->StartTransfer(server_.Url("/waiting").c_str(), nullptr, 0);
        transfers->WriteEOM(waiting);
        ASSERT_TRUE(server_.WaitForRequests(1));
        // The destructor tears the Context down and waits for both threads.
    }
    EXPECT_EQ(CurlHttpTransfer::RunningThreads(), 0u);
    server_.Release();
    int destroyed = 0;
    for (const auto& line : log.Lines()) {
        destroyed +=
            line.text.find("] Destroying the CurlHttpTransfer object") != std::string::npos;
    }
    EXPECT_EQ(destroyed, 2);
}
