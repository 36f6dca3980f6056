// The signalling senders against a local HTTPS server: what each call sends, and how replies,
// failures and a sender that is gone end.

#include "media/tandrelsender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "http/curlhttpclient.h"
#include "runtime/functioncallprocessor.h"
#include "runtime/threadpoolfunctioncallprocessor.h"
#include "support/httpsserver.h"
#include "support/logcapture.h"
#include "support/testca.h"
#include "webapi/skeinapiaccess.h"

using namespace QVN::Platform;
using namespace std::chrono_literals;

namespace {

// Runs posted tasks only when the test says so.
class ManualExecutor : public FunctionCallProcessor {
public:
    // Nothing to stop: no thread runs here, and tasks still queued wait for RunAll or are dropped
    // with the object.
    void Stop() override {}
    // The second argument is ignored, so tasks run in the order they were posted.
    void Post(Task task, uint32_t) override {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    // Takes the whole queue under the lock but runs it after the lock is released, so a task that
    // posts again does not deadlock on mutex_. Such a task lands in the fresh queue and waits for
    // the next RunAll; the count returned covers this batch alone.
    size_t RunAll() {
        std::deque<Task> tasks;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks.swap(tasks_);
        }
        for (auto& task : tasks) task();
        return tasks.size();
    }

private:
    std::mutex mutex_;
    std::deque<Task> tasks_;
};

// Answers with a fixed base URL and a token held in a public field, so the expected Authorization
// header is known in advance.
class FixedAccess : public SkeinApiAccessInterface {
public:
    explicit FixedAccess(std::string base) : base_(std::move(base)) {}
    std::string GetBaseUrl() override { return base_; }
    std::string GetAccessToken() override { return token; }
    std::string token = "platform-token";

private:
    std::string base_;
};

QVNTest::HttpReply Reply(int status, std::string body) {
    QVNTest::HttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

// Turns a callback that never comes into error -99, so a test fails on its own checks instead of
// hanging. A future can be read once, so each one may be passed here a single time.
template <class T>
Result<T> Wait(std::future<Result<T>>& future) {
    if (future.wait_for(20s) != std::future_status::ready)
        return Result<T>(Error(-99, "no callback", -1, ""));
    return future.get();
}

// Every test gets its own server and executor. The destructor body stops the executor before any
// member is destroyed, so server_ is still there while the executor shuts down.
class TandrelSenderTest : public ::testing::Test {
protected:
    TandrelSenderTest() : server_(QVNTest::TestCa::Get().server), executor_(2) {}
    ~TandrelSenderTest() override { executor_.Stop(); }

    // Returns a shared pointer because a call on a sender without a shared owner throws, as the
    // last test shows.
    std::shared_ptr<TandrelSender> Casting(const std::string& path = "/cast/") {
        return std::make_shared<CastingTandrelSender>(server_.Url(path), "cast-token",
                                                      kTandrelUserAgent, &executor_);
    }

    // The promise sits behind a shared pointer because std::function needs a copyable callable and
    // a promise can only be moved. The returned pair keeps the promise alive as well, so a
    // callback dropped unused shows up as Wait's timeout, not as a broken promise. A second call
    // of the callback would throw, since a promise takes one value.
    template <class T>
    static std::pair<std::function<void(Result<T>)>, std::future<Result<T>>> Callback() {
        auto promise = std::make_shared<std::promise<Result<T>>>();
        auto future = promise->get_future();
        return {[promise](Result<T> r) { promise->set_value(std::move(r)); }, std::move(future)};
    }

    QVNTest::HttpsServer server_;
    ThreadPoolFunctionCallProcessor executor_;
};

// One JSON body carries the fields of the join, session and hangup replies together, so the same
// canned answer serves all five calls and each response type picks out its own fields.
TEST_F(TandrelSenderTest, EachCallSendsItsMethodUrlQueryAndToken) {
    server_.SetReply(Reply(200,
                           R"({"answer_sdp":"v=0","rtc_connection_id":"c1","rtc_session_id":"s1",)"
                           R"("client_sdp":"a","server_sdp":"b","success":true})"));
    FixedAccess access(server_.Url("/platform"));
    CurlHttpClient platformClient("agent");
    auto casting = Casting();
    auto platform =
        std::make_shared<QuivenSkeinApiTandrelSender>(&platformClient, &executor_, &access);
    // The social sender's constructor takes no URL, so this setting is what points it at the local
    // server.
    SetSocialApiBaseUrlForTesting(server_.Url("/v3.1/"));
    auto social =
        std::make_shared<ZvSkeinApiTandrelSender>("social-token", kTandrelUserAgent, &executor_);

    // Each call is waited for before the next one starts; the recorded requests therefore come in
    // the order of the expected table.
    auto join = Callback<TandrelJoinResponse>();
    casting->Join("42", "o p", join.first);
    Result<TandrelJoinResponse> joined = Wait(join.second);
    ASSERT_FALSE(joined.error);
    EXPECT_EQ(joined.value->answer_sdp_, "v=0");
    EXPECT_EQ(joined.value->rtc_connection_id_, "c1");

    auto update = Callback<TandrelJoinResponse>();
    casting->UpdateSession("c1", "o2", update.first);
    EXPECT_FALSE(Wait(update.second).error);
    auto get = Callback<TandrelSession>();
    platform->GetSession("c1", get.first);
    Result<TandrelSession> session = Wait(get.second);
    ASSERT_FALSE(session.error);
    EXPECT_EQ(session.value->server_sdp_, "b");
    auto hangup = Callback<TandrelHangupResponse>();
    platform->Hangup("c1", hangup.first);
    Result<TandrelHangupResponse> hungUp = Wait(hangup.second);
    ASSERT_FALSE(hungUp.error);
    EXPECT_TRUE(hungUp.value->success_);
    auto socialHangup = Callback<TandrelHangupResponse>();
    social->Hangup("c1", socialHangup.first);
    EXPECT_FALSE(Wait(socialHangup.second).error);
    SetSocialApiBaseUrlForTesting("");

    const auto requests = server_.Requests();
    // Must hold before the loop below, which uses the same index for both the requests and the
    // five expected rows.
    ASSERT_EQ(requests.size(), 5u);
    // Targets are compared in their encoded form: the offer "o p" becomes offer_sdp=o%20p. The
    // update names its connection in the path and carries no target_id.
    struct Expected {
        const char* method;
        const char* target;
        const char* token;
    } expected[] = {
        {"POST", "/cast/rtc/connections?offer_sdp=o%20p&target_id=42", "cast-token"},
        {"POST", "/cast/c1?offer_sdp=o2", "cast-token"},
        {"GET", "/platform/c1", "platform-token"},
        {"DELETE", "/platform/c1", "platform-token"},
        {"DELETE", "/v3.1/c1", "social-token"},
    };
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, expected[i].method) << i;
        EXPECT_EQ(requests[i].target, expected[i].target) << i;
        EXPECT_EQ(requests[i].Header("Authorization"), std::string("Bearer ") + expected[i].token)
            << i;
        // Parameters travel in the query even for POST, so no request has a body.
        EXPECT_TRUE(requests[i].body.empty()) << i;
    }
    EXPECT_EQ(requests[0].Header("User-Agent"), "QVNPlatform");
}

// In the first id the slashes, question mark and equals sign are escaped, which keeps it one
// segment: "../" becomes "..%2F". The second id has no such characters, yet a bare ".." segment
// would mean the parent path, so its dots are escaped too.
TEST_F(TandrelSenderTest, AConnectionIdNeverLeavesItsPathSegment) {
    server_.SetReply(Reply(200, R"({"success":true})"));
    auto sender = Casting();
    for (const char* id : {"../../admin?x=1", ".."}) {
        auto hangup = Callback<TandrelHangupResponse>();
        sender->Hangup(id, hangup.first);
        // The result does not matter here; waiting keeps the two requests in order and makes sure
        // both were received before they are read.
        Wait(hangup.second);
    }
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/cast/..%2F..%2Fadmin%3Fx%3D1");
    EXPECT_EQ(requests[1].target, "/cast/%2E%2E");
}

TEST_F(TandrelSenderTest, FailuresReachTheCallbackWithTheirCodes) {
    // A 200 reply that cannot be parsed gives code 1 with HTTP code -1, while an HTTP failure
    // keeps its status. An error code inside the body is carried over with an offset: 10 arrives
    // as 20010. Types are strict, so "true" as text is not accepted for success.
    struct Case {
        const char* what;
        int status;
        std::string body;
        bool hangup;
        int32_t code;
        int32_t httpCode;
        const char* message;  // null: the body
        const char* logLine;  // null: none expected from the sender
    } cases[] = {
        {"empty object", 200, "{}", false, 1, -1, "Failed to deserialize the response from Tandrel",
         nullptr},
        {"not JSON", 200, "<html>", false, 1, -1, "Failed to deserialize the response from Tandrel",
         nullptr},
        {"success as text", 200, R"({"success":"true"})", true, 1, -1,
         "Failed to deserialize the response from Tandrel", nullptr},
        {"not found", 404, "gone", false, 6, 404, nullptr, "Request `Join' failed: gone"},
        {"web API code 10", 400, R"({"error":{"message":"no","code":10}})", false, 20010, 400,
         nullptr, nullptr},
    };
    auto sender = Casting();
    for (const auto& c : cases) {
        // A new capture for each row, so a line logged by an earlier row cannot satisfy this one.
        LogCapture log;
        server_.SetReply(Reply(c.status, c.body));
        // The displayable text starts as "unset", so the check for an empty string below proves
        // that the error really supplied it.
        int32_t code = 0, httpCode = 0;
        std::string message, displayable = "unset";
        // The two calls have different result types, so each branch copies its error into the
        // shared locals for the common checks.
        if (c.hangup) {
            auto cb = Callback<TandrelHangupResponse>();
            sender->Hangup("c1", cb.first);
            Result<TandrelHangupResponse> r = Wait(cb.second);
            ASSERT_TRUE(r.error) << c.what;
            code = r.error->code;
            httpCode = r.error->httpCode;
            message = r.error->message;
            displayable = r.error->displayableMessage;
        } else {
            auto cb = Callback<TandrelJoinResponse>();
            sender->Join("7", "offer", cb.first);
            Result<TandrelJoinResponse> r = Wait(cb.second);
            ASSERT_TRUE(r.error) << c.what;
            code = r.error->code;
            httpCode = r.error->httpCode;
            message = r.error->message;
            displayable = r.error->displayableMessage;
        }
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_EQ(httpCode, c.httpCode) << c.what;
        // For an HTTP failure the message is the entire body, even when that body is JSON with a
        // message of its own.
        EXPECT_EQ(message, c.message ? std::string(c.message) : c.body) << c.what;
        EXPECT_EQ(displayable, "") << c.what;
        if (c.logLine) {
            EXPECT_TRUE(log.Contains(c.logLine)) << c.what;
        }
    }
}

// The server holds its reply, so the call can end early only through the destruction of its
// sender. The callback still runs, with an error.
TEST_F(TandrelSenderTest, AStalledCallEndsWhenItsSenderGoes) {
    server_.SetHandler([this](const QVNTest::RecordedRequest&) {
        server_.HoldUntilReleased(20s);
        return Reply(200, "{}");
    });
    auto sender = Casting();
    auto cb = Callback<TandrelJoinResponse>();
    sender->Join("7", "offer", cb.first);
    // The request must have reached the server before the sender goes; otherwise this would test a
    // task that had not yet started.
    ASSERT_TRUE(server_.WaitForRequests(1));
    // The sender's own client goes with it and ends the call it still runs.
    sender.reset();
    Result<TandrelJoinResponse> r = Wait(cb.second);
    // Released only after the result is in, so the held reply cannot be what ended the call.
    server_.Release();
    ASSERT_TRUE(r.error);
    // Code 3 also tells the aborted call apart from the -99 that Wait makes up on a timeout.
    EXPECT_EQ(r.error->code, 3);
}

// The manual executor keeps the task queued until after the sender is gone. Unlike a call already
// under way, this one ends silently: no request and no callback.
TEST_F(TandrelSenderTest, ASenderGoneBeforeItsTaskRanSendsNothing) {
    ManualExecutor manual;
    auto sender = std::make_shared<CastingTandrelSender>(server_.Url("/cast/"), "t",
                                                         kTandrelUserAgent, &manual);
    bool called = false;
    sender->GetSession("c1", [&](Result<TandrelSession>) { called = true; });
    sender.reset();
    // The count of 1 shows that the task was still queued and did run; it does not keep the sender
    // alive, so it finds nothing to work with.
    EXPECT_EQ(manual.RunAll(), 1u);
    // Leaves time for a request sent by mistake to arrive before the checks.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(called);
    EXPECT_TRUE(server_.Requests().empty());

    // Not owned by a shared pointer: the call is refused at once.
    CastingTandrelSender unowned(server_.Url("/cast/"), "t", kTandrelUserAgent, &manual);
    EXPECT_THROW(unowned.Hangup("c1", [](Result<TandrelHangupResponse>) {}), std::bad_weak_ptr);
}

}  // namespace
