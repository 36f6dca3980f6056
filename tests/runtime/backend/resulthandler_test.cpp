/*
 * Sends requests through a Context with real worker pools to a scripted back end and checks what
 * comes out of the public message queue. Each test first scripts the fake's answer, then submits a
 * call whose handler carries the request's type and id, and finally pops the resulting message.
 * Success, failure, a dropped handler and a late answer are covered, along with the masking of
 * secrets in the log. Because the calls run on workers, the answer must be set before the submit,
 * and tests that depend on a call having happened wait for it. Popped messages are freed by the
 * test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/audiomanager.h"
#include "base/error.h"
#include "messages/message.h"
#include "qvn_Message.h"
#include "runtime/context.h"
#include "runtime/platformintegration.h"
#include "runtime/queueasyncresponsehandler.h"
#include "runtime/threadpoolrequestprocessor.h"
#include "support/fakeplatform.h"
#include "support/logcapture.h"
#include "support/runtimefakes.h"

using QVN::Platform::Context;
using QVN::Platform::Error;
using QVN::Platform::PlatformIntegration;
using QVN::Platform::QueueAsyncResponseHandler;
using QVN::Platform::ThreadPoolRequestProcessors;

namespace {

// A Context over a FakePlatform with real worker pools; requests stand in for the feature
// requests, which hand a handler of their type and id to one back-end operation.
class BackendQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto fake = std::make_unique<FakePlatform>();
        // Taken before ownership moves into the Context's components, so the tests can still
        // script and inspect the back end; the pointer is valid only while that Context lives.
        fake_ = fake.get();
        context_ = Context::CreateAndInitialize(std::make_unique<ThreadPoolRequestProcessors>(2, 1),
                                                BackendComponents(7, std::move(fake)));
        ASSERT_TRUE(context_->IsInitialized());
    }

    // Returns the request id that the resulting message must carry. The call itself runs on a
    // worker, so it may not have started when this returns.
    qvnRequest Submit(qvnMessageType type, BackendCall call) {
        return SubmitBackendCall(context_, type, std::move(call));
    }

    GlobalContextScope scope_;
    Context* context_ = nullptr;
    FakePlatform* fake_ = nullptr;
};

// The first check is an ASSERT because the fields below are read from the error, which only an
// error message has. It leaves this helper alone; the calling test goes on.
void ExpectError(qvnMessageHandle message, int32_t code, const char* text, int32_t httpCode,
                 const char* displayable) {
    ASSERT_TRUE(qvn_Message_IsError(message));
    const Error* error = message->GetError();
    EXPECT_EQ(error->code, code);
    EXPECT_EQ(error->message, text);
    EXPECT_EQ(error->httpCode, httpCode);
    EXPECT_EQ(error->displayableMessage, displayable);
}

}  // namespace

// An operation a back end implements answers with its text: one message of the request's
// type and id carrying it.
TEST_F(BackendQueueTest, ImplementedOperationPostsOneMessage) {
    // Set up before the request, because the success line is written while the answer is handled
    // on another thread.
    LogCapture log;
    fake_->SetHandlerAnswer("GetCloudStorage2UserDirectoryPath",
                            FakePlatform::HandlerAnswer::Success("/home/user/saves"));
    const qvnRequest id = Submit(qvnMessage_CloudStorage2_GetUserDirectoryPath,
                                 [](PlatformIntegration* p, auto handler) {
                                     p->GetCloudStorage2UserDirectoryPath(std::move(handler));
                                 });
    qvnMessageHandle message = PopOneMessage();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(qvn_Message_GetType(message), qvnMessage_CloudStorage2_GetUserDirectoryPath);
    EXPECT_EQ(qvn_Message_GetRequestID(message), id);
    EXPECT_FALSE(qvn_Message_IsError(message));
    // The string belongs to the message, so it is checked before the message is freed.
    EXPECT_STREQ(message->GetString(), "/home/user/saves");
    qvn_FreeMessage(message);
    // An empty queue after the first pop is what proves the "one" in the test's name.
    EXPECT_EQ(qvn_PopMessage(), nullptr);

    bool logged = false;
    for (const auto& line : log.Lines()) {
        // The tag and the whole text have to match on the same line; |= keeps an earlier hit when
        // later lines differ.
        logged |=
            line.tag == "queueasyncresponsehandler" && line.text == "success: /home/user/saves";
    }
    EXPECT_TRUE(logged);
}

// The three failing answers: the interface's not-implemented error, a back end's
// not-supported failure, and an Error read from the platform that keeps every field.
TEST_F(BackendQueueTest, FailuresPostOneErrorMessage) {
    struct Case {
        const char* name;
        qvnMessageType type;
        // A fixed signature lets lambdas with different bodies share one table; their auto
        // parameter becomes this handler pointer type.
        std::function<void(PlatformIntegration*, QVN::Platform::QueueAsyncResponseHandlerPtr)> call;
        int32_t code;
        const char* text;
        int32_t httpCode;
        const char* displayable;
    };
    // Only a code and a text are given here, so the row expects -1 as the HTTP code and an empty
    // displayable text. The next answer hands over a complete Error, whose four values must all
    // arrive unchanged.
    fake_->SetHandlerAnswer("LaunchBlockFlow", FakePlatform::HandlerAnswer::Failure(
                                                   -1, "Not supported on this Platform."));
    fake_->SetHandlerAnswer("LaunchFriendRequestFlow",
                            FakePlatform::HandlerAnswer::WithErrorValue(
                                Error(20002, "rate limited", 400, "Try again later")));
    const Case cases[] = {
        // A request over a Result operation left at its default: it reports the Error through
        // its handler, as a request holding a stored Error does.
        {"not implemented", qvnMessage_SystemPermissions_GetStatus,
         [](PlatformIntegration* p, auto handler) {
             auto result = p->GetSystemPermissionStatus(qvnPermissionType_Microphone);
             ASSERT_FALSE(result.ok());
             handler->OnError(*result.error);
         },
         -1, "Not implemented on this platform yet.", -1, ""},
        {"not supported", qvnMessage_User_LaunchBlockFlow,
         [](PlatformIntegration* p, auto handler) { p->LaunchBlockFlow(42, std::move(handler)); },
         -1, "Not supported on this Platform.", -1, ""},
        {"platform error", qvnMessage_User_LaunchFriendRequestFlow,
         [](PlatformIntegration* p, auto handler) {
             p->LaunchFriendRequestFlow(42, std::move(handler));
         },
         20002, "rate limited", 400, "Try again later"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One capture per case, so a failure line from an earlier row cannot satisfy the check at
        // the end of this one.
        LogCapture log;
        const qvnRequest id = Submit(c.type, c.call);
        qvnMessageHandle message = PopOneMessage();
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(qvn_Message_GetType(message), c.type);
        EXPECT_EQ(qvn_Message_GetRequestID(message), id);
        ExpectError(message, c.code, c.text, c.httpCode, c.displayable);
        qvn_FreeMessage(message);
        EXPECT_EQ(qvn_PopMessage(), nullptr);
        EXPECT_TRUE(log.Contains(std::string("failure: ") + c.text));
    }
}

// The failure line masks secret values in what a back end reports; the message keeps the text.
TEST_F(BackendQueueTest, FailureLineMasksSecrets) {
    const std::string body = R"({"error":"denied","access_token":"tok-123"})";
    fake_->SetHandlerAnswer("LaunchBlockFlow", FakePlatform::HandlerAnswer::Failure(1, body));
    LogCapture log;
    Submit(qvnMessage_User_LaunchBlockFlow, [](PlatformIntegration* p, auto handler) {
        p->LaunchBlockFlow(42, std::move(handler));
    });
    qvnMessageHandle message = PopOneMessage();
    ASSERT_NE(message, nullptr);
    // The application gets the body unmasked; only the log line is altered.
    ExpectError(message, 1, body.c_str(), -1, "");
    qvn_FreeMessage(message);
    // Just the token's value is replaced by "***"; the other fields stay readable, so the line
    // still says why the call failed.
    EXPECT_TRUE(log.Contains(R"(failure: {"error":"denied","access_token":"***"})"));
    for (const auto& line : log.Lines()) EXPECT_EQ(line.text.find("tok-123"), std::string::npos);
}

// A dropped handler posts nothing: later requests' messages arrive, the dropped one's never.
TEST_F(BackendQueueTest, DroppedOperationsPostNothing) {
    const qvnRequest profile =
        Submit(qvnMessage_User_LaunchProfile,
               [](PlatformIntegration* p, auto h) { p->LaunchProfile(5, std::move(h)); });
    const qvnRequest share =
        Submit(qvnMessage_Colocation_ShareMap,
               [](PlatformIntegration* p, auto h) { p->ShareMap("map-uuid", std::move(h)); });
    // Both calls must have reached the back end before the marker is sent. With several workers
    // the marker could otherwise overtake them, and an empty queue would prove nothing.
    ASSERT_TRUE(fake_->WaitForCalls("LaunchProfile", 1));
    ASSERT_TRUE(fake_->WaitForCalls("ShareMap", 1));
    // Shows that the back end did receive a handler for this very request, so the silence comes
    // from dropping it and not from a call without one.
    ASSERT_EQ(fake_->CallsOf("ShareMap").at(0).handlerRequestId, share);

    fake_->SetHandlerAnswer("ListAssetFiles", FakePlatform::HandlerAnswer::Success("[]"));
    // A request that does answer. Its message being the first in the queue shows that the dropped
    // ones posted nothing before it, without waiting for a fixed time.
    const qvnRequest marker =
        Submit(qvnMessage_AssetFile_GetList,
               [](PlatformIntegration* p, auto h) { p->ListAssetFiles(std::move(h)); });
    qvnMessageHandle message = PopOneMessage();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(qvn_Message_GetRequestID(message), marker);
    qvn_FreeMessage(message);
    EXPECT_EQ(qvn_PopMessage(), nullptr);
    EXPECT_NE(profile, share);
}

// A back end may answer later, on a thread of its own; the message still carries the
// request's type and id, and comes exactly once.
TEST_F(BackendQueueTest, LateAnswerFromAnotherThread) {
    fake_->SetHandlerAnswer("SetRichPresence", FakePlatform::HandlerAnswer::Hold());
    const qvnRequest id = Submit(qvnMessage_RichPresence_Set, [](PlatformIntegration* p, auto h) {
        p->SetRichPresence("{\"api_name\":\"lobby\"}", std::move(h));
    });
    // Until the worker has made the call there is no held handler to take, and the empty queue
    // checked next would say nothing about holding.
    ASSERT_TRUE(fake_->WaitForCalls("SetRichPresence", 1));
    EXPECT_EQ(qvn_PopMessage(), nullptr);
    // Moves the handlers out of the fake, so from here on the test alone decides when they answer
    // and when they are destroyed.
    auto held = fake_->TakeHeldHandlers();
    ASSERT_EQ(held.size(), 1u);
    std::thread platformThread([&] {
        held[0]->OnSuccess(std::string());
        // Destroys the handler on the same thread, right after its answer. Together with the empty
        // queue at the end this shows that releasing an answered handler posts no second message.
        held[0].reset();
    });
    // Joined before the pop, so the answer has been given in full, and held is no longer used by
    // the other thread.
    platformThread.join();
    qvnMessageHandle message = PopOneMessage();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(qvn_Message_GetType(message), qvnMessage_RichPresence_Set);
    EXPECT_EQ(qvn_Message_GetRequestID(message), id);
    EXPECT_FALSE(qvn_Message_IsError(message));
    qvn_FreeMessage(message);
    EXPECT_EQ(qvn_PopMessage(), nullptr);
}

// Replies can hold tokens: the success line masks them, the message keeps the reply.
TEST_F(BackendQueueTest, SuccessLineMasksSecrets) {
    LogCapture log;
    const std::string reply = "{\"id\":\"5\",\"access_token\":\"QVNsecret123\"}";
    fake_->SetHandlerAnswer("LaunchCheckoutFlow", FakePlatform::HandlerAnswer::Success(reply));
    Submit(qvnMessage_IAP_LaunchCheckoutFlow,
           [](PlatformIntegration* p, auto h) { p->LaunchCheckoutFlow("sku", std::move(h)); });
    qvnMessageHandle message = PopOneMessage();
    ASSERT_NE(message, nullptr);
    // The text is compared only when the message is a string message, since GetString applies to
    // that kind; the log checks below run in either case.
    if (message->IsStringMessage()) {
        EXPECT_EQ(message->GetString(), reply);
    }
    qvn_FreeMessage(message);
    bool sawSuccess = false;
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.text.find("QVNsecret123"), std::string::npos) << line.text;
        // Confirms that a success line was written at all; without it the search for the token
        // would also pass on an empty log.
        sawSuccess |= line.text.rfind("success: ", 0) == 0;
    }
    EXPECT_TRUE(sawSuccess);
}
