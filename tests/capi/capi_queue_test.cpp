/*
 * Drives the message queue exports the way a host does: pop a handle, read its type, error flag
 * and request id, then free it. The tests step through the states of the global Context, from
 * none, to published but uninitialized, to initialized, and show that popping needs only a
 * published one. Misuse is answered with a zero value and one log line instead of a failure that
 * reaches the host.
 */
#include <gtest/gtest.h>

#include "qvn_Context.h"
#include "qvn_Message.h"
#include "runtime/context.h"
#include "support/logcapture.h"
#include "support/runtimefakes.h"

using namespace QVN::Platform;

TEST(QueueExports, PopWithoutContextLogsAndReturnsNull) {
    GlobalContextScope scope;
    LogCapture log;
    EXPECT_EQ(qvn_PopMessage(), nullptr);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].text,
              "qvn_PopMessage: caught an QVNPlatformException: Context::Get: Called before "
              "context was initialized");
    EXPECT_FALSE(qvn_IsPlatformInitialized());
}

TEST(QueueExports, PopReadAndFreeOnAPublishedContext) {
    GlobalContextScope scope;
    // Publishes the Context without initializing it, which is enough for posting and popping
    // messages.
    Context* context =
        Context::CreateGlobal(std::make_unique<ManualRequestProcessor>(), nullptr, 0);
    LogCapture log;
    EXPECT_EQ(qvn_PopMessage(), nullptr) << "an uninitialized Context is popped normally";
    EXPECT_FALSE(qvn_IsPlatformInitialized());

    context->PostMessage(MessageWithString::Create(qvnMessage_User_GetAccessToken, "t", 9));
    context->PostMessage(MessageWithError::Create(qvnMessage_Room_Join, Error(6, "x", 500, ""), 3));
    // Messages come out in the order they were posted, so the first handle is the access token
    // message with request id 9.
    qvnMessageHandle first = qvn_PopMessage();
    qvnMessageHandle second = qvn_PopMessage();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(qvn_Message_GetType(first), qvnMessage_User_GetAccessToken);
    EXPECT_FALSE(qvn_Message_IsError(first));
    EXPECT_EQ(qvn_Message_GetRequestID(first), 9u);
    EXPECT_EQ(qvn_Message_GetType(second), qvnMessage_Room_Join);
    EXPECT_TRUE(qvn_Message_IsError(second));
    EXPECT_EQ(qvn_Message_GetRequestID(second), 3u);
    qvn_FreeMessage(first);
    qvn_FreeMessage(second);
    // Freeing null is accepted, and unlike the accessors it logs nothing, as the empty log below
    // confirms.
    qvn_FreeMessage(nullptr);
    EXPECT_EQ(qvn_PopMessage(), nullptr);
    EXPECT_TRUE(log.Lines().empty());

    // Initialization happens on the Context that is already published, and only then does the
    // export report the platform as initialized.
    ASSERT_TRUE(context->Initialize(BackendComponents(1, nullptr, nullptr)));
    EXPECT_TRUE(qvn_IsPlatformInitialized());
}

// No Context is needed here, since the accessors work on the handle alone.
TEST(QueueExports, NullHandles) {
    LogCapture log;
    EXPECT_EQ(qvn_Message_GetType(nullptr), 0);
    EXPECT_FALSE(qvn_Message_IsError(nullptr));
    EXPECT_EQ(qvn_Message_GetRequestID(nullptr), 0u);
    std::vector<std::string> expected = {
        "qvn_Message_GetType: got a null handle, returning a zero value",
        "qvn_Message_IsError: got a null handle, returning a zero value",
        "qvn_Message_GetRequestID: got a null handle, returning a zero value",
    };
    std::vector<std::string> texts;
    for (const auto& l : log.Lines()) texts.push_back(l.text);
    EXPECT_EQ(texts, expected);
}
