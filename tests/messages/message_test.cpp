/*
 * Checks messages built directly through their Create functions, without a Context or a reply
 * parser. A message holds a type, a request id, an error flag and a payload; the tests read these
 * back, provoke the exception a mismatched getter throws, and compare the JSON text made for
 * JavaScript. The last test covers the typed twin of a text message, which needs both the
 * process-wide Unity flag and a registered builder. It installs a counting builder, so it can tell
 * how often a twin is built and when it is destroyed.
 */
#include "messages/message.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "messages/unitymode.h"

using namespace QVN::Platform;

namespace {

// Returns the exception's text, or a marker that matches no expected text, so a getter that fails
// to throw shows up as a plain mismatch. Exceptions of other types pass through.
std::string WrongTypeText(const std::function<void()>& call) {
    try {
        call();
    } catch (const QVNPlatformException& e) {
        return e.what();
    }
    return "(no exception)";
}

}  // namespace

TEST(Message, FactoriesSetTypeRequestIdErrorFlagAndPayload) {
    auto empty = MessageWithEmptyPayload::Create(qvnMessage_Room_LaunchInvitableUserFlow, 7);
    EXPECT_EQ(empty->GetType(), qvnMessage_Room_LaunchInvitableUserFlow);
    EXPECT_EQ(empty->GetRequestID(), 7u);
    EXPECT_FALSE(empty->IsError());
    EXPECT_FALSE(empty->IsStringMessage());

    // The embedded quote shows that the payload is stored as given; escaping happens when the
    // JavaScript text is rendered.
    auto text = MessageWithString::Create(qvnMessage_User_GetAccessToken, "tok\"en", 8);
    EXPECT_FALSE(text->IsError());
    EXPECT_TRUE(text->IsStringMessage());
    EXPECT_STREQ(text->GetString(), "tok\"en");
    EXPECT_EQ(text->GetRequestID(), 8u);

    auto error =
        MessageWithError::Create(qvnMessage_Room_Join, Error(20002, "bad", 400, "shown"), 9);
    EXPECT_TRUE(error->IsError());
    EXPECT_EQ(error->GetType(), qvnMessage_Room_Join);
    const Error* payload = error->GetError();
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->code, 20002);
    EXPECT_EQ(payload->message, "bad");
    EXPECT_EQ(payload->displayableMessage, "shown");
    EXPECT_EQ(payload->httpCode, 400);
    EXPECT_EQ(error->GetError(), payload) << "a getter hands out the same object every time";
    // The type belongs to a room request, but the error flag decides: an error is not a room
    // message.
    EXPECT_FALSE(error->IsRoomMessage());
}

TEST(Message, WrongGetterNamesTheGetterThatFits) {
    auto errorMessage =
        MessageWithError::Create(qvnMessage_User_GetAccessToken, Error(1, "x", -1, ""), 1);
    auto emptyMessage = MessageWithEmptyPayload::Create(qvnMessage_Room_LaunchInvitableUserFlow, 2);
    auto textMessage = MessageWithString::Create(qvnMessage_User_GetAccessToken, "t", 3);
    // The next three types have no printable name and show as UNKNOWN. For the first a fitting
    // getter is still known; for type 0 and the initialization type that name is unknown as well.
    auto internalType = MessageWithEmptyPayload::Create(qvnMessage_Party_Create, 4);
    auto noType = MessageWithEmptyPayload::Create(0, 5);
    auto initType =
        MessageWithEmptyPayload::Create(qvnMessage_PlatformInitializeWithAccessToken, 6);

    // The error flag takes precedence over the type: even GetString, which suits a successful
    // access token message, is refused and points to GetError.
    const std::string errorText = "message is of type Error, use qvn_Message_GetError() instead";
    // The lambdas capture the messages by reference, so the messages above must outlive this
    // table.
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string text;
    } cases[] = {
        {"error/GetString", [&] { errorMessage->GetString(); }, errorText},
        {"error/GetRoom", [&] { errorMessage->GetRoom(); }, errorText},
        {"error/GetMatchmakingRoomArray", [&] { errorMessage->GetMatchmakingRoomArray(); },
         errorText},
        {"empty/GetString", [&] { emptyMessage->GetString(); },
         "message is of type qvnMessage_Room_LaunchInvitableUserFlow, use qvn_Message_GetEmpty "
         "instead"},
        {"empty/GetError", [&] { emptyMessage->GetError(); },
         "message is of type qvnMessage_Room_LaunchInvitableUserFlow, use qvn_Message_GetEmpty "
         "instead"},
        {"text/GetUserArray", [&] { textMessage->GetUserArray(); },
         "message is of type qvnMessage_User_GetAccessToken, use qvn_Message_GetString instead"},
        {"internal type", [&] { internalType->GetRoom(); },
         "message is of type UNKNOWN, use qvn_Message_GetPartyID instead"},
        {"type 0", [&] { noType->GetString(); },
         "message is of type UNKNOWN, use qvn_Message_GetUNKNOWN_PAYLOAD instead"},
        {"initialization type", [&] { initType->GetPlatformInitialize(); },
         "message is of type UNKNOWN, use qvn_Message_GetUNKNOWN_PAYLOAD instead"},
    };
    for (const auto& c : cases) EXPECT_EQ(WrongTypeText(c.call), c.text) << c.name;
}

namespace {

// A message class without payload of its own: renders as the base does.
struct BareMessage : qvnMessage {
    BareMessage() : qvnMessage(qvnMessage_Room_Join, false, 1) {}
};

}  // namespace

TEST(Message, JavascriptTextPerClass) {
    auto empty = MessageWithEmptyPayload::Create(qvnMessage_Room_LaunchInvitableUserFlow, 1);
    EXPECT_STREQ(empty->GetStringForJavascript(), "[{\"data\":null}]\n");

    // The input holds a quote, a backslash followed by the letter n, a real newline and a two-byte
    // UTF-8 character. Quote and backslash gain a backslash, the newline becomes \n, and the UTF-8
    // bytes pass through unescaped.
    auto text = MessageWithString::Create(qvnMessage_User_GetAccessToken, "q\"b\\n\n\xc3\xa9", 2);
    EXPECT_STREQ(text->GetStringForJavascript(),
                 "[{\"data\":{\"value\":\"q\\\"b\\\\n\\n\xc3\xa9\"}}]\n");

    // Only code and message are rendered; the HTTP code 404 and the displayable text "shown" do
    // not appear.
    auto error = MessageWithError::Create(qvnMessage_Room_Join, Error(8, "nope", 404, "shown"), 3);
    const char* first = error->GetStringForJavascript();
    EXPECT_STREQ(first, "[{\"error\":{\"code\":8,\"message\":\"nope\"}}]\n");
    EXPECT_EQ(error->GetStringForJavascript(), first) << "built once, then handed out again";

    // The base renders an error object with code 4 even though this message was constructed with
    // its error flag off.
    BareMessage bare;
    EXPECT_STREQ(bare.GetStringForJavascript(),
                 "[{\"error\":{\"code\":4,\"message\":\"Either the service couldn't be connected "
                 "to, Tessary isn't installed, or you're running an incompatible version of "
                 "Lurn/Tessary\"}}]\n");
}

namespace {

// One counter records builder calls, the other constructions minus destructions, so building twice
// and leaking a twin can be told apart.
std::atomic<int> g_builds{0};
std::atomic<int> g_twinsAlive{0};

struct Twin : qvnMessage {
    Twin(qvnMessageType type, qvnRequest id) : qvnMessage(type, false, id) { ++g_twinsAlive; }
    ~Twin() override { --g_twinsAlive; }
};

// Matches the builder signature: it receives the message's type, text and request id and returns
// an owned object. The text must arrive exactly as stored.
std::unique_ptr<qvnMessage> BuildTwin(qvnMessageType type, const char* text, qvnRequest id) {
    ++g_builds;
    EXPECT_STREQ(text, "{\"id\":\"1\"}");
    return std::make_unique<Twin>(type, id);
}

// Unity mode is process-wide and never cleared by the library; the test puts it back.
struct UnityModeScope {
    UnityModeScope() { unityMode.store(true); }
    // The builder is reset along with the flag, so BuildTwin does not stay registered after the
    // test. The flag goes to false rather than to an earlier value, so these scopes are not meant
    // to be nested.
    ~UnityModeScope() {
        unityMode.store(false);
        SetNativeMessageBuilder(nullptr);
    }
};

}  // namespace

TEST(Message, NativeMessageOnlyForTextMessagesInUnityMode) {
    auto text = MessageWithString::Create(qvnMessage_Room_Join, "{\"id\":\"1\"}", 5);
    auto typed = MessageWithEmptyPayload::Create(qvnMessage_Room_LaunchInvitableUserFlow, 6);
    SetNativeMessageBuilder(&BuildTwin);
    // The builder is already registered here, so it is the flag that makes the message return
    // itself. That answer is not remembered: the same message yields a twin once the mode is on.
    EXPECT_EQ(text->GetNativeMessage(), text.get()) << "outside Unity mode";

    UnityModeScope unity;
    // A message that is not a text message is its own native form, even in Unity mode.
    EXPECT_EQ(typed->GetNativeMessage(), typed.get());
    // Counting starts here; the two further calls on the text message must add up to one build.
    g_builds = 0;
    qvnMessage* twin = text->GetNativeMessage();
    ASSERT_NE(twin, text.get());
    EXPECT_EQ(twin->GetType(), qvnMessage_Room_Join);
    EXPECT_EQ(twin->GetRequestID(), 5u);
    EXPECT_EQ(text->GetNativeMessage(), twin);
    EXPECT_EQ(g_builds.load(), 1);
    EXPECT_EQ(g_twinsAlive.load(), 1);
    // The message owns its twin, so the pointer in twin dangles from here on and just the counter
    // is checked.
    text.reset();
    EXPECT_EQ(g_twinsAlive.load(), 0) << "the twin goes with its message";
}
