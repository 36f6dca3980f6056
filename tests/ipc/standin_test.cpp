// The local-service stand-in under requests and scripts of the wrong shape: it answers with an
// error and goes on serving.

#include "ipc/standin.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "ipc/ipcprotocol.h"

using namespace IPC;
using QVNTest::IpcDirectory;
using QVNTest::StandinService;

namespace {

// The service's "toClient" texts, parsed.
class Answers {
public:
    // Both tests construct this before connecting, so the method is already registered when the
    // first text arrives. The registration keeps the address of this object, which therefore has
    // to stay in place while texts can come in.
    explicit Answers(Client& client) {
        client.registerMethod(
            std::make_shared<CallDeserializer<Answers>>("toClient", this, &Answers::OnText));
    }
    // Hands out a copy made under the lock, so a test can look through the answers while further
    // texts are still being added.
    std::vector<Json::Value> All() {
        std::lock_guard<std::mutex> lock(lock_);
        return answers_;
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(lock_);
        return answers_.size();
    }

private:
    void OnText(std::string& text) {
        Json::Value value;
        std::istringstream in(text);
        Json::CharReaderBuilder builder;
        std::string errors;
        // The parse result is not looked at: a text that is not JSON is still appended below.
        // Count() therefore counts received texts, not well-formed ones.
        Json::parseFromStream(builder, in, &value, &errors);
        // The lock is taken only after parsing, so All() and Count() are not held up by a long
        // text.
        std::lock_guard<std::mutex> lock(lock_);
        answers_.push_back(value);
    }
    std::mutex lock_;
    std::vector<Json::Value> answers_;
};

}  // namespace

TEST(LocalServiceStandin, RequestsAndEntriesOfTheWrongShapeAreAnsweredWithAnError) {
    IpcDirectory dir;
    // Every entry is valid JSON with one part of the wrong type, so the script as a whole loads
    // and the error only shows when the matching request comes in.
    StandinService service(dir, R"({"requests": {
        "/delay-text": {"delayMs": "soon"},
        "/exit-text": {"exit": "yes"},
        "/messages-object": {"messages": {"a": 1}},
        "/entry-number": 7
    }})");
    ASSERT_TRUE(service.Start());
    Client client(nullptr);
    Answers answers(client);
    PipeConnectOptions options;
    options.serviceName = "WEX_IPC";
    ASSERT_EQ(client.connect(options), kConnectOk);
    CallStub toWex;
    toWex.bind(&client, "toWex", 0);

    struct Case {
        const char* request;
        const char* sequenceId;  // of the error answer
    };
    // The first three requests have a requestName that is not text. The fourth has an object as
    // its sequenceId, which cannot be repeated, so its error carries an empty one. The last four
    // are well formed and fail because of the script entry they select.
    const Case cases[] = {
        {R"({"requestName": 5, "sequenceId": "1"})", "1"},
        {R"({"requestName": {"a": 1}, "sequenceId": "2"})", "2"},
        {R"({"requestName": ["/x"], "sequenceId": "3"})", "3"},
        {R"({"requestName": "/x", "sequenceId": {"a": 1}})", ""},
        {R"({"requestName": "/delay-text", "sequenceId": "5"})", "5"},
        {R"({"requestName": "/exit-text", "sequenceId": "6"})", "6"},
        {R"({"requestName": "/messages-object", "sequenceId": "7"})", "7"},
        {R"({"requestName": "/entry-number", "sequenceId": "8"})", "8"},
    };
    size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        ASSERT_EQ(toWex.call(c.request), kCallOk);
        ++expected;
        // One answer is expected for each request. A surplus answer would satisfy the next case's
        // wait too early, and the sequenceId check below would then see the previous id.
        ASSERT_TRUE(QVNTest::WaitUntil([&] { return answers.Count() == expected; }));
        // Copied by value because the vector returned by All() is gone at the end of this
        // statement.
        const Json::Value answer = answers.All().back();
        EXPECT_EQ(answer["messageType"].asString(), "RESPONSE");
        EXPECT_EQ(answer["sequenceId"].asString(), c.sequenceId);
        EXPECT_EQ(answer["payloadType"].asString(), "GENERIC_MESSAGE");
        // A missing member reads as null, and asString() turns null into an empty text, so the
        // type is checked separately from the content.
        EXPECT_TRUE(answer["payload"]["error"]["message"].isString());
        EXPECT_FALSE(answer["payload"]["error"]["message"].asString().empty());
    }
    // Still serving: a good request is echoed.
    ASSERT_EQ(toWex.call(R"({"requestName": "/fine", "sequenceId": "9"})"), kCallOk);
    // The good request was not added to expected, hence the + 1: eight errors and one echo make
    // nine.
    ASSERT_TRUE(QVNTest::WaitUntil([&] { return answers.Count() == expected + 1; }));
    EXPECT_EQ(answers.All().back()["payload"]["requestName"].asString(), "/fine");
    EXPECT_TRUE(client.isConnected());
}

TEST(LocalServiceStandin, ScriptPartsOfTheWrongTypeAreRefusedNotFatal) {
    // "requests" an array, "handshakes" an object, "onConnect" a string.
    IpcDirectory dir;
    StandinService service(dir, R"({"requests": [], "handshakes": {"a": 1}, "onConnect": "x"})");
    ASSERT_TRUE(service.Start());
    Client client(nullptr);
    Answers answers(client);
    PipeConnectOptions options;
    options.serviceName = "WEX_IPC";
    // The handshake is refused rather than the service ending.
    EXPECT_EQ(client.connect(options), kConnectRefused);

    // Leaving out "handshakes" lets the connection through, so the wrong "requests" part is now
    // reached by a call. The client and its Answers are reused, which also shows that a refused
    // connect leaves them usable.
    StandinService second(dir, R"({"requests": [], "onConnect": "x"})");
    ASSERT_TRUE(second.Start());
    ASSERT_EQ(client.connect(options), kConnectOk);
    CallStub toWex;
    toWex.bind(&client, "toWex", 0);
    ASSERT_EQ(toWex.call(R"({"requestName": "/x", "sequenceId": "1"})"), kCallOk);
    ASSERT_TRUE(QVNTest::WaitUntil([&] { return answers.Count() == 1; }));
    EXPECT_TRUE(answers.All().back()["payload"]["error"]["message"].isString());
    ASSERT_EQ(toWex.call(R"({"requestName": "/x", "sequenceId": "2"})"), kCallOk);
    // A second answer proves that the first error did not end the service.
    EXPECT_TRUE(QVNTest::WaitUntil([&] { return answers.Count() == 2; }));
}
