// The factory's modes and its neighbours: raw texts in Unity mode, the typed twin of a text
// message, secrets in lines and events, posting from a Context and the result-handler path.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/secretmask.h"
#include "messages/deserialize.h"
#include "messages/unitymode.h"
#include "models/room.h"
#include "models/user.h"
#include "qvn_Message.h"
#include "runtime/context.h"
#include "runtime/queueasyncresponsehandler.h"
#include "runtime/threadpoolrequestprocessor.h"
#include "support/fakeplatform.h"
#include "support/logcapture.h"
#include "support/runtimefakes.h"

using namespace QVN::Platform;

namespace {

// Sets the process-wide Unity-mode flag for one test and puts the old value back.
class UnityModeScope {
public:
    // The exchange stores the new value and returns the old one in a single atomic step, so
    // previous_ holds what the flag was before this scope, and nested scopes unwind correctly in
    // reverse order.
    explicit UnityModeScope(bool on) : previous_(unityMode.exchange(on)) {}
    ~UnityModeScope() { unityMode.store(previous_); }

private:
    bool previous_;
};

// An initialized global Context over a FakePlatform.
class FactoryWithContext : public ::testing::Test {
protected:
    // The raw pointer is taken before the unique_ptr moves into the components; after that fake_
    // only borrows the platform, which the back end owns. The test body does not run if the
    // assertion fails.
    void SetUp() override {
        auto fake = std::make_unique<FakePlatform>();
        fake_ = fake.get();
        context_ = Context::CreateAndInitialize(std::make_unique<ThreadPoolRequestProcessors>(2, 1),
                                                BackendComponents(7, std::move(fake)));
        ASSERT_TRUE(context_->IsInitialized());
    }

    // Rebuilds the list of copies from the platform's whole event history on each call. The
    // history keeps growing during a test, so callers compare sizes before and after a step rather
    // than expecting a fixed count.
    std::vector<FakePlatform::Event> FailureEvents() const {
        std::vector<FakePlatform::Event> out;
        for (auto& event : fake_->PlatformEvents()) {
            if (event.type == "deserialize_object_failure") out.push_back(event);
        }
        return out;
    }

    // As a member it exists before SetUp creates the Context and is destroyed after the test body
    // has finished. The two pointers below own nothing and must not be used beyond that.
    GlobalContextScope scope_;
    Context* context_ = nullptr;
    FakePlatform* fake_ = nullptr;
};

// The id is a JSON string, yet the tests expect the number 5 from it, and the room sits under a
// root field rather than at the root.
const char* const kRoomReply = R"({"viewer_room":{"id":"5"}})";

}  // namespace

// Raw texts in Unity mode go to the host untouched, whatever the type; everything else is
// parsed.
TEST(FactoryModes, RawTextsInUnityModeAreNotParsed) {
    struct Case {
        bool unity;
        bool raw;
        qvnMessageType type;
        const char* text;
        enum { Text, Typed, Error } expect;
    };
    // Unity mode and the raw flag must both be set for the text to be passed on; either one alone
    // leads to parsing. Type 0 shows the difference well: "anything" is kept as text in the first
    // group but becomes an error once parsing is asked for.
    const Case cases[] = {
        {true, true, qvnMessage_Room_Join, kRoomReply, Case::Text},
        {true, true, qvnMessage_Room_Join, "{broken", Case::Text},
        {true, true, 0, "anything", Case::Text},
        {true, true, qvnMessage_Matchmaking_Browse, "{}", Case::Text},
        {true, true, qvnMessage_Room_UpdateOwner, "", Case::Text},
        {true, false, qvnMessage_Room_Join, kRoomReply, Case::Typed},
        {true, false, qvnMessage_Room_Join, "{broken", Case::Error},
        {true, false, 0, "anything", Case::Error},
        {false, true, qvnMessage_Room_Join, kRoomReply, Case::Typed},
        {false, true, qvnMessage_Room_Join, "{broken", Case::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.unity ? " unity" : "") + (c.raw ? " raw" : ""));
        // Flag and log capture live for one row, so a row neither inherits the mode of the one
        // before nor counts its log lines.
        UnityModeScope unity(c.unity);
        LogCapture log;
        auto message = DeserializeToMessage(c.type, c.text, 42, c.raw);
        EXPECT_EQ(message->GetType(), c.type);
        EXPECT_EQ(message->GetRequestID(), 42u);
        switch (c.expect) {
            case Case::Text:
                ASSERT_TRUE(message->IsStringMessage());
                EXPECT_STREQ(message->GetString(), c.text);
                // The empty log shows that no parse was attempted: the same "{broken" text logs
                // one line in the rows that do parse it.
                EXPECT_TRUE(log.Lines().empty());
                break;
            case Case::Typed:
                ASSERT_FALSE(message->IsError());
                EXPECT_EQ(message->GetRoom()->id_, 5u);
                break;
            case Case::Error:
                ASSERT_TRUE(message->IsError());
                // An unreadable text and a type without a known payload end in the same code, each
                // with a single log line.
                EXPECT_EQ(message->GetError()->code, 10);
                EXPECT_EQ(log.Lines().size(), 1u);
                break;
        }
    }
}

// In Unity mode a text message builds its typed twin once, through the factory.
TEST(FactoryModes, NativeMessageOfATextMessage) {
    // The mode has to stay on for the whole test, because both the raw text messages and their
    // typed twins depend on it.
    UnityModeScope unity(true);
    auto text = DeserializeToMessage(qvnMessage_Room_Join, kRoomReply, 9, /*raw=*/true);
    ASSERT_TRUE(text->IsStringMessage());
    qvnMessage* native = text->GetNativeMessage();
    ASSERT_NE(native, text.get());
    ASSERT_FALSE(native->IsError());
    EXPECT_EQ(native->GetType(), qvnMessage_Room_Join);
    EXPECT_EQ(native->GetRequestID(), 9u);
    EXPECT_EQ(native->GetRoom()->id_, 5u);
    EXPECT_EQ(text->GetNativeMessage(), native) << "built once";

    LogCapture log;
    // Creating the message succeeds although the text is broken, since nothing reads it yet. The
    // failure shows up when the twin is requested: the twin itself is then an error message
    // carrying the original request id 10.
    auto broken = DeserializeToMessage(qvnMessage_Room_Join, "{broken", 10, /*raw=*/true);
    qvnMessage* error = broken->GetNativeMessage();
    ASSERT_TRUE(error->IsError());
    EXPECT_EQ(error->GetError()->code, 10);
    EXPECT_EQ(error->GetRequestID(), 10u);
    EXPECT_TRUE(log.Contains("DeserializeObjectInner Room failure: JSON parse: {broken"));
}

// DeserializeObject and DeserializeObjectInner also serve records that are no payload.
TEST(FactoryModes, GenericRecordParser) {
    LogCapture log;
    // With null as the last argument the record is read from the root object itself; the Room call
    // below names a root field instead.
    auto user = DeserializeObject<User>("tag", R"({"id":"3","alias":"ann"})", nullptr);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->alias_, "ann");

    // The inner function fills an object the caller provides and reports success as a bool,
    // whereas DeserializeObject returns a new object or null.
    Room room;
    EXPECT_TRUE(
        DeserializeObjectInner<Room>(R"({"current_room":{"id":"8"}})", &room, "current_room"));
    EXPECT_EQ(room.id_, 8u);
    EXPECT_TRUE(log.Lines().empty());

    // An id alone does not make a User: the missing alias yields null and one log line. The log
    // was checked to be empty just before, so that line belongs to this call.
    EXPECT_EQ(DeserializeObject<User>("tag", R"({"id":"3"})", nullptr), nullptr);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].text,
              "User::deserialize: response object had no field named \"alias\"");
}

// Nesting deeper than the JSON reader allows is an unreadable text, not an exception.
TEST(FactoryModes, DeeplyNestedTextIsUnreadable) {
    // The brackets balance, so depth is the reason this text fails. 5000 opening and 5000 closing
    // brackets give the 10000 bytes quoted in the marker below.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    LogCapture log;
    auto message = DeserializeToMessage(qvnMessage_User_Get, deep.c_str(), 3, false);
    ASSERT_TRUE(message->IsError());
    EXPECT_EQ(message->GetError()->code, 10);
    ASSERT_EQ(log.Lines().size(), 1u);
    // The reply is quoted up to the cap on a logged text, with a marker.
    EXPECT_EQ(log.Lines()[0].text, "DeserializeObjectInner User failure: JSON parse: " +
                                       deep.substr(0, kMaskedTextLimit) +
                                       " ...[cut, 10000 bytes in all]");
}

// Replies may carry tokens; lines and events show them masked, the payload keeps them.
TEST_F(FactoryWithContext, SecretsAreMaskedInLinesAndEvents) {
    struct Case {
        qvnMessageType type;
        std::string text;
        std::string line;
        std::string eventJson;
    };
    // The rows fail at different stages: text cut off in mid-object, a root that is an array, a
    // field of the wrong type, an array where a record belongs, and a root field that is no
    // object. The first row means masking has to work on text that cannot be parsed. In the
    // fourth, the line shows the offending value re-rendered with tabs while the event keeps the
    // reply's compact form, and the token is masked in both.
    const Case cases[] = {
        {qvnMessage_User_GetLinkedAccounts,
         R"({"data":[{"access_token":"SECRET-A","service_provider":"GOOGLE")",
         R"(DeserializeObjectInner LinkedAccountArray failure: JSON parse: {"data":[{"access_token":"***","service_provider":"GOOGLE")",
         R"({"data":[{"access_token":"***","service_provider":"GOOGLE")"},
        {qvnMessage_User_GetLinkedAccounts, R"([{"access_token":"SECRET-A"}])",
         R"(DeserializeObjectInner LinkedAccountArray failure: Root not object: [{"access_token":"***"}])",
         R"([{"access_token":"***"}])"},
        {qvnMessage_User_GetLinkedAccounts,
         R"({"data":[{"access_token":"SECRET-A","service_provider":5,"user_id":"u"}]})",
         "LinkedAccount::deserialize: response object field \"service_provider\" was not a "
         "string. Value is: 5\n",
         R"({"data":[{"access_token":"***","service_provider":5,"user_id":"u"}]})"},
        {qvnMessage_User_GetLoggedInUserFriends, R"({"data":[[{"id":"1","token":"SECRET-B"}]]})",
         "User::deserialize: response value was not an object. Value is: [\n\t{\n\t\t\"id\" : "
         "\"1\",\n\t\t\"token\" : \"***\"\n\t}\n]\n",
         R"({"data":[[{"id":"1","token":"***"}]]})"},
        {qvnMessage_Room_Join, R"({"password":"SECRET-C","viewer_room":7})",
         R"(DeserializeObjectInner Room failure: Root field viewer_room not object: {"password":"***","viewer_room":7})",
         R"({"password":"***","viewer_room":7})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The fixture's platform collects events across all rows, so each row checks for exactly
        // one more than before.
        const size_t before = FailureEvents().size();
        LogCapture log;
        auto message = DeserializeToMessage(c.type, c.text.c_str(), 1, false);
        ASSERT_TRUE(message->IsError());
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].text, c.line);
        const auto events = FailureEvents();
        ASSERT_EQ(events.size(), before + 1);
        // The first item carries the masked reply. The loop after it covers the remaining items
        // too, so a token slipping into another item also fails the test.
        EXPECT_EQ(events.back().items.at(0).second, c.eventJson);
        for (const auto& item : events.back().items) {
            EXPECT_EQ(item.second.find("SECRET"), std::string::npos) << item.second;
        }
    }
}

// A failure before initialization is only logged: no back end hears of it, not even later.
TEST(FactoryBeforeInitialization, FailureIsLoggedWithoutEvent) {
    GlobalContextScope scope;
    {
        // At this point the test has created no Context, so the log is the one place where the
        // failure can be seen.
        LogCapture log;
        auto message = DeserializeToMessage(qvnMessage_User_Get, "[]", 1, false);
        EXPECT_TRUE(message->IsError());
        EXPECT_TRUE(log.Contains("DeserializeObjectInner User failure: Root not object: []"));
    }
    // This Context exists but has no back end yet, which is a separate state from having none at
    // all; a failure here must still be logged once and nothing more.
    Context* context =
        Context::CreateGlobal(std::make_unique<ThreadPoolRequestProcessors>(1, 1), nullptr, 0);
    {
        LogCapture log;
        auto message = DeserializeToMessage(qvnMessage_User_Get, "[]", 2, false);
        EXPECT_TRUE(message->IsError());
        EXPECT_EQ(log.Lines().size(), 1u);
    }
    auto fake = std::make_unique<FakePlatform>();
    FakePlatform* platform = fake.get();
    ASSERT_TRUE(context->Initialize(BackendComponents(7, std::move(fake))));
    // Neither of the two earlier failures may have been stored and replayed by initialization.
    for (const auto& event : platform->PlatformEvents()) {
        EXPECT_NE(event.type, "deserialize_object_failure");
    }
    // The same bad text once more, as a control: it shows that the fake does record this event
    // type, so the absence checked above means something.
    auto message = DeserializeToMessage(qvnMessage_User_Get, "[]", 3, false);
    size_t failures = 0;
    for (const auto& event : platform->PlatformEvents()) {
        failures += event.type == "deserialize_object_failure";
    }
    EXPECT_EQ(failures, 1u) << "and once initialized, the event is sent";
}

// Concurrent posts draw distinct ids from the same counter as requests.
TEST_F(FactoryWithContext, PostMessageFromJsonUsesTheRequestIdCounter) {
    // Drawing an id before and after the posts brackets the range they use. With first at 1, the
    // 40 posts take 2 to 41 and last is 42, which is first + 2 * 20 + 1.
    const qvnRequest first = context_->NextRequestId();
    constexpr int kPerThread = 20;
    auto post = [this] {
        for (int i = 0; i < kPerThread; ++i) {
            context_->PostMessageFromJson(qvnMessage_Notification_Room_InviteAccepted, "room-5");
        }
    };
    std::thread a(post);
    std::thread b(post);
    a.join();
    b.join();
    // Must come after both joins, or posts still running could draw ids beyond last.
    const qvnRequest last = context_->NextRequestId();
    EXPECT_EQ(last, first + 2 * kPerThread + 1);

    std::set<qvnRequest> ids;
    // Drains the queue until it yields null. The text "room-5" is not JSON and comes back
    // unchanged for this type.
    while (qvnMessageHandle message = qvn_PopMessage()) {
        EXPECT_EQ(qvn_Message_GetType(message), qvnMessage_Notification_Room_InviteAccepted);
        EXPECT_STREQ(message->GetString(), "room-5");
        const qvnRequest id = qvn_Message_GetRequestID(message);
        EXPECT_GT(id, first);
        EXPECT_LT(id, last);
        ids.insert(id);
        // A popped message belongs to the caller and is freed here, after its type, text and id
        // have been read.
        qvn_FreeMessage(message);
    }
    // A set drops duplicates, so 40 entries strictly between first and last, a range of exactly 40
    // values, mean that each id was used once.
    EXPECT_EQ(ids.size(), 2u * kPerThread);

    // Posting a record type parses it like any raw text.
    context_->PostMessageFromJson(qvnMessage_Notification_Room_RoomUpdate, kRoomReply);
    qvnMessageHandle message = qvn_PopMessage();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->GetRoom()->id_, 5u);
    qvn_FreeMessage(message);
}

// A back end's success text becomes the typed message of the handler's type and id, or an
// error message of that type and id when it does not parse.
TEST_F(FactoryWithContext, ResultHandlerSuccessTextIsParsed) {
    {
        // Each handler is destroyed before the queue is read, so the queued message has to stand
        // on its own.
        QueueAsyncResponseHandler handler(context_, qvnMessage_User_GetLoggedInUser, 31);
        handler.OnSuccess(R"({"id":"3","alias":"ann"})");
    }
    {
        QueueAsyncResponseHandler handler(context_, qvnMessage_User_GetLoggedInUser, 32);
        // The back end reported success, but the text is no user, so the caller receives an error
        // message under the same type and id.
        handler.OnSuccess("not a user");
    }
    // Messages come out in the order they were queued: 31 first, then 32.
    qvnMessageHandle user = qvn_PopMessage();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(qvn_Message_GetRequestID(user), 31u);
    EXPECT_EQ(user->GetUser()->alias_, "ann");
    qvn_FreeMessage(user);
    qvnMessageHandle error = qvn_PopMessage();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(qvn_Message_GetRequestID(error), 32u);
    EXPECT_EQ(qvn_Message_GetType(error), qvnMessage_User_GetLoggedInUser);
    ASSERT_TRUE(qvn_Message_IsError(error));
    EXPECT_EQ(error->GetError()->code, 10);
    qvn_FreeMessage(error);
}
