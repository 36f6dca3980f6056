// The local-service client against the stand-in service in a second process: numbering and
// the request's text, the ways responses become results or errors, pushes, and what is logged
// of messages nobody handles.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "ipc/wexclienthelpers.h"
#include "support/logcapture.h"

using namespace QVN::Platform;
using QVNTest::Ask;
using QVNTest::IpcDirectory;
using QVNTest::StandinService;

namespace {

std::string Response(const std::string& payloadType, const std::string& payload) {
    return R"({"messageType": "RESPONSE", "sequenceId": "$sequenceId", "payloadType": ")" +
           payloadType + R"(", "payload": )" + payload + "}";
}

// The second member of a pair is pasted between the brackets of "messages", so it may hold no
// message, one, or several separated by commas. An empty string gives a request that is accepted
// but not answered.
std::string Requests(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string script = R"({"requests": {)";
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) script += ",";
        script += "\"" + entries[i].first + "\": {\"messages\": [" + entries[i].second + "]}";
    }
    return script + "}}";
}

}  // namespace

TEST(WexClient, FirstRequestConnectsAndRequestsAreNumberedFromOne) {
    IpcDirectory dir;
    StandinService service(dir, "{}");
    ASSERT_TRUE(service.Start());
    std::atomic<int> connects{0};
    WexClient client([&] { connects.fetch_add(1); }, {});
    // Constructing the client does not connect; the first request does.
    EXPECT_EQ(connects.load(), 0);

    Json::Value data;
    data["b"] = 1;
    data["a"].append(true);
    auto first = Ask(client, "/sandbox/get", data);
    ASSERT_TRUE(first.ok()) << first.error->message;
    EXPECT_EQ(connects.load(), 1);
    EXPECT_EQ((*first.value)["requestText"].asString(),
              "{\"requestData\":{\"a\":[true],\"b\":1},\"requestName\":\"/sandbox/get\","
              "\"sequenceId\":\"1\"}\n");

    auto second = Ask(client, "/other", Json::Value());
    ASSERT_TRUE(second.ok());
    // Absent data is sent as an explicit null; the member is not left out.
    EXPECT_EQ((*second.value)["requestText"].asString(),
              "{\"requestData\":null,\"requestName\":\"/other\",\"sequenceId\":\"2\"}\n");
    EXPECT_EQ(connects.load(), 1);
    // On a client that is already connected this succeeds without running the connect callback
    // again.
    EXPECT_TRUE(client.Connect());
    EXPECT_EQ(connects.load(), 1);
}

TEST(WexClient, RequestWithoutServiceFailsAtOnceAndIsNotNumbered) {
    IpcDirectory dir;
    std::atomic<int> connects{0};
    WexClient client([&] { connects.fetch_add(1); }, {});
    EXPECT_FALSE(client.Connect());
    bool called = false;
    // The lambda runs inside the call, on this thread, so a plain bool and captures by reference
    // are enough.
    client.SendRequest("/x", Json::Value(), [&](Result<Json::Value> result) {
        called = true;
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->code, 1);
        EXPECT_EQ(result.error->message, "Wex not connected");
        EXPECT_EQ(result.error->httpCode, -1);
        EXPECT_EQ(result.error->displayableMessage, "");
    });
    EXPECT_TRUE(called) << "the completion runs before SendRequest returns";
    auto sync = client.SendRequestSync("/x", Json::Value());
    ASSERT_FALSE(sync.ok());
    EXPECT_EQ(sync.error->message, "Wex not connected");
    EXPECT_EQ(connects.load(), 0);

    // The same client is used on purpose: a failed connect must not keep later requests from
    // trying again.
    StandinService service(dir, "{}");
    ASSERT_TRUE(service.Start());
    auto answer = Ask(client, "/x");
    ASSERT_TRUE(answer.ok());
    // Two requests failed before this one and used up no number, so the first one really sent is
    // "1".
    EXPECT_EQ((*answer.value)["sequenceId"].asString(), "1");
    EXPECT_EQ(connects.load(), 1);
}

TEST(WexClient, ResponsesBecomeResultsAndErrors) {
    // The name serves both as the request name and as the trace text. The code and the two texts
    // are compared only when ok is false.
    struct Case {
        const char* name;
        std::string message;
        bool ok;
        int code;
        std::string text;
        std::string displayable;
    };
    // For a NOTIFICATION of type ERROR, code 1971001 gives 2, whether sent as text or number, and
    // any other code gives 1. The message is the untranslated text, or the description if that is
    // empty or missing, while the displayable text is the description. For a GENERIC_MESSAGE the
    // error must be an object; its api_error_code is passed on when it fits an int, so 7 stays 7
    // but 5000000000 becomes 1. A payload that is an array, or a payloadType that is not text,
    // counts as malformed.
    const std::vector<Case> cases = {
        {"/err/1971001-text",
         Response("NOTIFICATION", R"({"notificationType": "ERROR", "errorCode": "1971001",
                   "untranslatedErrorMessage": "", "description": "Try later"})"),
         false, 2, "Try later", "Try later"},
        {"/err/1971001-number",
         Response("NOTIFICATION", R"({"notificationType": "ERROR", "errorCode": 1971001,
                   "description": "Busy"})"),
         false, 2, "Busy", "Busy"},
        {"/err/untranslated",
         Response("NOTIFICATION", R"({"notificationType": "ERROR", "errorCode": "5",
                   "untranslatedErrorMessage": "raw", "description": "Nice"})"),
         false, 1, "raw", "Nice"},
        {"/err/empty", Response("NOTIFICATION", R"({"notificationType": "ERROR"})"), false, 1,
         "Wex error with no description", ""},
        {"/generic/no-code", Response("GENERIC_MESSAGE", R"({"error": {"message": "bad"}})"), false,
         1, "bad", ""},
        {"/generic/code-7",
         Response("GENERIC_MESSAGE", R"({"error": {"message": "seven", "api_error_code": 7}})"),
         false, 7, "seven", ""},
        {"/generic/code-too-big",
         Response("GENERIC_MESSAGE", R"({"error": {"api_error_code": 5000000000}})"), false, 1, "",
         ""},
        {"/generic/error-not-object", Response("GENERIC_MESSAGE", R"({"error": "text"})"), true, 0,
         "", ""},
        {"/notification/other", Response("NOTIFICATION", R"({"notificationType": "INFO"})"), true,
         0, "", ""},
        {"/payload/array", Response("GENERIC_MESSAGE", "[1, 2]"), false, 1,
         "Malformed Wex response", ""},
        {"/payload-type/number",
         R"({"messageType": "RESPONSE", "sequenceId": "$sequenceId", "payloadType": 5,
             "payload": {}})",
         false, 1, "Malformed Wex response", ""},
        {"/members/not-text",
         Response("NOTIFICATION", R"({"notificationType": ["ERROR"], "errorCode": {}})"), true, 0,
         "", ""},
    };
    std::vector<std::pair<std::string, std::string>> entries;
    // All cases go into one script, so they run over a single connection and a malformed response
    // must not spoil the ones after it.
    for (const Case& c : cases) entries.emplace_back(c.name, c.message);
    IpcDirectory dir;
    StandinService service(dir, Requests(entries));
    ASSERT_TRUE(service.Start());
    WexClient client([] {}, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = Ask(client, c.name);
        ASSERT_EQ(result.ok(), c.ok) << (result.error ? result.error->message : "");
        if (!c.ok) {
            EXPECT_EQ(result.error->code, c.code);
            EXPECT_EQ(result.error->message, c.text);
            EXPECT_EQ(result.error->displayableMessage, c.displayable);
            EXPECT_EQ(result.error->httpCode, -1);
        } else {
            EXPECT_TRUE(result.value->isObject());
        }
    }
}

TEST(WexClient, SyncStringNeedsAStringValue) {
    IpcDirectory dir;
    // The payload's "value" must already be text: the number 5 is not converted to "5" but gives
    // an error.
    StandinService service(
        dir, Requests({{"/value/text", Response("GENERIC_MESSAGE", R"({"value": "abc"})")},
                       {"/value/number", Response("GENERIC_MESSAGE", R"({"value": 5})")},
                       {"/value/error",
                        Response("GENERIC_MESSAGE",
                                 R"({"error": {"message": "no", "api_error_code": 9}})")}}));
    ASSERT_TRUE(service.Start());
    WexClient client([] {}, {});
    auto text = client.SendRequestSyncString("/value/text", Json::Value());
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text.value, "abc");
    auto number = client.SendRequestSyncString("/value/number", Json::Value());
    ASSERT_FALSE(number.ok());
    EXPECT_EQ(number.error->code, 1);
    // The capital R differs from the "Malformed Wex response" that a malformed payload gives, and
    // the comparison is exact.
    EXPECT_EQ(number.error->message, "Malformed Wex Response");
    // An error in the response is passed on with its own code and message; it is not reported as a
    // missing value.
    auto error = client.SendRequestSyncString("/value/error", Json::Value());
    ASSERT_FALSE(error.ok());
    EXPECT_EQ(error.error->code, 9);
    EXPECT_EQ(error.error->message, "no");
}

TEST(WexClient, SecondResponseIsLoggedAsUnhandledWithoutItsContents) {
    IpcDirectory dir;
    const std::string response =
        Response("GENERIC_MESSAGE", R"({"access_token": "s3cr3t-value", "n": 1})");
    // Both messages get the id of the same request. The first uses up the completion, so the
    // second finds nobody waiting for it.
    StandinService service(dir, Requests({{"/twice", response + "," + response}}));
    ASSERT_TRUE(service.Start());
    WexClient client([] {}, {});
    // Installed before the request is sent, so no line about the second response can be missed.
    LogCapture log;
    QVNTest::Answers answers;
    client.SendRequest("/twice", Json::Value(), answers.Completion());
    ASSERT_TRUE(answers.WaitFor(1));
    const std::string expected =
        "Unhandled WEX message: messageType \"RESPONSE\", payloadType \"GENERIC_MESSAGE\", "
        "sequenceId \"1\"";
    // The completion has run after the first response, but the second may still be on its way, so
    // the log line needs a wait of its own. Once it is there, the count below shows that the
    // completion did not run twice.
    ASSERT_TRUE(QVNTest::WaitUntil([&] { return log.Contains(expected); }));
    EXPECT_EQ(answers.Count(), 1u);
    // Every captured line is searched, whatever its tag, because the payload must not reach the
    // log by another path either.
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.text.find("s3cr3t"), std::string::npos) << line.text;
        if (line.text == expected) {
            EXPECT_EQ(line.tag, "wexclient");
        }
    }
}

TEST(WexClient, PushesReachTheirHandlersAndOddMessagesAreLogged) {
    IpcDirectory dir;
    // Only the first message is fit for the handler. The others are a push without a handler, a
    // push whose payload is an array, a text that is not JSON, JSON that is not an object, an
    // unknown messageType, a messageType that is not text, and a response to an id that was not
    // requested.
    const std::string script = R"({"onConnect": [
        {"messageType": "PUSH", "payloadType": "ROOM_UPDATE", "payload": {"room": 7}},
        {"messageType": "PUSH", "payloadType": "NOBODY", "payload": {}},
        {"messageType": "PUSH", "payloadType": "ROOM_UPDATE", "payload": [1]},
        {"raw": "not json at all"},
        {"raw": "[1, 2]"},
        {"messageType": "SOMETHING", "payloadType": "X", "sequenceId": 12},
        {"messageType": ["PUSH"], "payload": {}},
        {"messageType": "RESPONSE", "sequenceId": "999", "payload": {}, "payloadType": "X"}
    ]})";
    StandinService service(dir, script);
    ASSERT_TRUE(service.Start());
    std::vector<Json::Value> rooms;
    // Declared before the client, as is the vector, so both still exist while the client is being
    // destroyed and its handler could run.
    std::mutex roomsLock;
    WexClient::PushHandlers handlers;
    handlers["ROOM_UPDATE"] = [&](const Json::Value& payload) {
        std::lock_guard<std::mutex> lock(roomsLock);
        rooms.push_back(payload);
    };
    LogCapture log;
    WexClient client([] {}, std::move(handlers));
    // The pushes were sent before this request's response.
    ASSERT_TRUE(Ask(client, "/after").ok());
    {
        // No wait is needed here: messages are handled in the order they arrive, so the handler
        // has finished by the time the answer is in.
        std::lock_guard<std::mutex> lock(roomsLock);
        ASSERT_EQ(rooms.size(), 1u);
        EXPECT_EQ(rooms[0]["room"].asInt(), 7);
    }
    // Six lines for eight messages: the handled push leaves none, and neither does the push to
    // NOBODY, which is dropped without a log line. Members that are missing or unusable appear as
    // empty texts, while the numeric sequenceId 12 is written as text.
    const std::vector<std::string> expected = {
        "Unhandled WEX message: messageType \"PUSH\", payloadType \"ROOM_UPDATE\", sequenceId "
        "\"\"",
        "Unhandled WEX message: messageType \"\", payloadType \"\", sequenceId \"\"",
        "Unhandled WEX message: messageType \"\", payloadType \"\", sequenceId \"\"",
        "Unhandled WEX message: messageType \"SOMETHING\", payloadType \"X\", sequenceId \"12\"",
        "Unhandled WEX message: messageType \"\", payloadType \"\", sequenceId \"\"",
        "Unhandled WEX message: messageType \"RESPONSE\", payloadType \"X\", sequenceId \"999\"",
    };
    std::vector<std::string> logged;
    for (const auto& line : log.Lines()) {
        if (line.tag == "wexclient") logged.push_back(line.text);
    }
    // The whole list is compared, so an extra line or a different order fails as well.
    EXPECT_EQ(logged, expected);
}

// EndWaits (the start of the owner's teardown) ends a SendRequestSync waiting for an answer
// that does not come, and every later one at once, without closing the connection: requests
// still go out and their answers still reach their completions.
TEST(WexClient, EndWaitsEndsSyncWaitsButKeepsTheConnection) {
    IpcDirectory dir;
    // "/silent" has an empty message list, so a synchronous request for it would go on waiting.
    StandinService service(
        dir, Requests({{"/silent", ""}, {"/answered", Response("GENERIC_MESSAGE", "{}")}}));
    ASSERT_TRUE(service.Start());
    WexClient client([] {}, {});
    std::atomic<bool> returned{false};
    // Starts as an error with its own text, so a result that was not assigned cannot pass for the
    // teardown error.
    Result<Json::Value> waited(Error(0, "unset", -1, ""));
    std::thread waiter([&] {
        waited = client.SendRequestSync("/silent", Json::Value());
        returned.store(true);
    });
    // Once the service has the request, the waiter is past the sending. If EndWaits came earlier,
    // the call would be ended at its start with the same message, and the test would not show that
    // a running wait is broken off.
    ASSERT_TRUE(QVNTest::WaitUntil([&] { return service.Requests().size() == 1; }));
    EXPECT_FALSE(returned.load());
    client.EndWaits();
    // The join comes before waited is read, since the other thread writes it without a lock.
    waiter.join();
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(waited.error->code, 1);
    EXPECT_EQ(waited.error->message, "Wex request ended by the teardown");

    // This request has an answer in the script, so the failure comes from EndWaits and not from a
    // silent service.
    auto later = client.SendRequestSync("/answered", Json::Value());
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.error->message, "Wex request ended by the teardown");
    QVNTest::Answers answers;
    // The asynchronous form is not affected and gets its answer over the same connection.
    client.SendRequest("/answered", Json::Value(), answers.Completion());
    ASSERT_TRUE(answers.WaitFor(1));
    EXPECT_TRUE(answers.At(0).ok()) << answers.At(0).error->message;
}

// After EndWaits a lost connection is not made again: a connect would wait for the service.
TEST(WexClient, EndWaitsStopsConnecting) {
    IpcDirectory dir;
    StandinService service(dir, "{}");
    ASSERT_TRUE(service.Start());
    WexClient client([] {}, {});
    // Called before any connection exists, so the service being up makes no difference to the
    // calls below.
    client.EndWaits();
    EXPECT_FALSE(client.Connect());
    QVNTest::Answers answers;
    client.SendRequest("/x", Json::Value(), answers.Completion());
    // Checked without waiting: the completion has to run before SendRequest returns.
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_EQ(answers.At(0).error->message, "Wex not connected");
    // Nothing was sent, although the service was running and reachable the whole time.
    EXPECT_TRUE(service.Requests().empty());
}
