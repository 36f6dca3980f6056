// The local-service start-ups through their exports, against the stand-in service.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <type_traits>

#include "localservice/localservicefixture.h"
#include "qvn_Context.h"
#include "qvn_LocalService.h"
#include "qvn_Message.h"
#include "qvn_MessageType.h"
#include "qvn_System.h"
#include "qvn_Users.h"
#include "runtime/context.h"

using namespace QVNTest;

namespace {

// The result of a PlatformInitialize message.
qvnPlatformInitializeResult ResultOf(qvnMessageHandle message) {
    // A message without a start-up payload reads as Unknown, the same value a failed start-up
    // reports. Callers that expect Unknown therefore also check the message type first, while
    // callers that expect Success need no such check.
    qvnPlatformInitializeHandle payload = qvn_Message_GetPlatformInitialize(message);
    return payload != nullptr ? qvn_PlatformInitialize_GetResult(payload)
                              : qvnPlatformInitializeResult_Unknown;
}

// Pops until a message of request `id` comes (others are freed); null when none came.
qvnMessageHandle PopFor(qvnRequest id) {
    qvnMessageHandle found = nullptr;
    ::WaitUntil([&] {
        // The queue is emptied on each round instead of taking one message per round, so unrelated
        // messages ahead of the wanted one cost no extra waiting. Returning false only means that
        // the queue is empty for now and WaitUntil should ask again.
        while (qvnMessageHandle message = qvn_PopMessage()) {
            if (qvn_Message_GetRequestID(message) == id) {
                // The matching message is not freed here: ownership goes to the caller, which puts
                // it in a PoppedMessage. Messages behind it stay in the queue.
                found = message;
                return true;
            }
            qvn_FreeMessage(message);
        }
        return false;
    });
    return found;
}

// Deleter that lets a unique_ptr own a message handle. The handle is itself a pointer type, so the
// pointee type is named with remove_pointer_t, and unique_ptr does not call the deleter for a null
// handle.
struct MessageFree {
    void operator()(std::remove_pointer_t<qvnMessageHandle>* message) const {
        qvn_FreeMessage(message);
    }
};
using MessagePtr = std::unique_ptr<std::remove_pointer_t<qvnMessageHandle>, MessageFree>;

// Pops until messages of all of `ids` came, keeping those and freeing the others.
std::map<qvnRequest, MessagePtr> PopAll(const std::set<qvnRequest>& ids) {
    std::map<qvnRequest, MessagePtr> found;
    ::WaitUntil([&] {
        while (qvnMessageHandle message = qvn_PopMessage()) {
            // Ownership is taken before the id is looked at, so a message nobody asked for is
            // freed at the end of this iteration without a separate branch.
            MessagePtr owned(message);
            const qvnRequest id = qvn_Message_GetRequestID(message);
            // A second message with the same id replaces the first, and the move assignment frees
            // the older one. The size compared below therefore counts distinct ids, not messages.
            if (ids.count(id) != 0) found[id] = std::move(owned);
        }
        return found.size() == ids.size();
    });
    // On a timeout the map is smaller than `ids`. Callers must assert the size before they index
    // it, because operator[] would insert a null entry for an id that never came.
    return found;
}

}  // namespace

// These tests create the Context through the exported start-up calls and not through StartContext,
// so `platform_` stays null here. Settle, which goes through that pointer, cannot be used; the
// tests wait on messages or on the requests the service received.
class LocalServiceInit : public LocalServiceTest {};

TEST_F(LocalServiceInit, SynchronousStartUpGetsUserTokenAndSettings) {
    StartService(ServiceOfUser("4242"));
    EXPECT_EQ(qvn_PlatformInitializeWindows(kAppId), qvnPlatformInitializeResult_Success);
    EXPECT_TRUE(qvn_IsPlatformInitialized());
    EXPECT_EQ(qvn_GetLoggedInUserID(), 4242u);
    EXPECT_STREQ(qvn_GetLoggedInUserLocale(), "fr_FR");
    // The back end's first requests once the Context is ready.
    ASSERT_TRUE(QVNTest::WaitUntil([&] {
        // The export may return before these requests reach the service, so they are polled for.
        // Comparing with exactly 1 also fails the test if the start-up sends one of them twice.
        return Received("/rooms/get_and_clear_room_id").size() == 1 &&
               Received("/life_cycle/request_launch_details_update").size() == 1 &&
               Received("/hardware/request_audio_settings").size() == 1;
    }));
    // A request goes through the back end.
    PoppedMessage token{PopFor(qvn_User_GetAccessToken())};
    ASSERT_NE(token.handle, nullptr);
    EXPECT_STREQ(qvn_Message_GetString(token.handle), "tok");
}

TEST_F(LocalServiceInit, SynchronousStartUpWithoutTheServiceIsUserZero) {
    // No StartService call came before, so there is nothing to connect to. That still counts as a
    // successful start-up with user id 0, unlike a service that answers with an unreadable id,
    // which gives Unknown.
    EXPECT_EQ(qvn_PlatformInitializeUnrealWindows(kAppId), qvnPlatformInitializeResult_Success);
    EXPECT_TRUE(qvn_IsPlatformInitialized());
    EXPECT_EQ(qvn_GetLoggedInUserID(), 0u);
}

TEST_F(LocalServiceInit, SynchronousStartUpFailuresStayInsideTheExport) {
    LogCapture log;
    EXPECT_EQ(qvn_PlatformInitializeUnityWindows(nullptr), qvnPlatformInitializeResult_Unknown);
    EXPECT_FALSE(qvn_IsPlatformInitialized());

    // A user id that is not a number.
    StartService(ServiceOfUser("12ab"));
    EXPECT_EQ(qvn_PlatformInitializeWindows(kAppId), qvnPlatformInitializeResult_Unknown);
    EXPECT_FALSE(qvn_IsPlatformInitialized());
    bool caught = false;
    for (const auto& line : log.Texts()) {
        // Only the start of the line is matched, because the exception's own text follows it.
        if (line.find("qvn_PlatformInitializeWindows: caught an std::exception: ") !=
            std::string::npos) {
            caught = true;
        }
    }
    EXPECT_TRUE(caught);
}

TEST_F(LocalServiceInit, SecondSynchronousStartUpKeepsTheRunningOne) {
    StartService(ServiceOfUser("4242"));
    ASSERT_EQ(qvn_PlatformInitializeWindows(kAppId), qvnPlatformInitializeResult_Success);
    // The address of the running back end is kept so that the check below can tell "left alone"
    // from "replaced by an equal one". The second call passes another app id, yet it reports
    // Success although its argument is ignored.
    QVN::Platform::PlatformIntegration* first = QVN::Platform::Context::Get()->GetPlatform();
    LogCapture log;
    EXPECT_EQ(qvn_PlatformInitializeWindows("999"), qvnPlatformInitializeResult_Success);
    EXPECT_EQ(QVN::Platform::Context::Get()->GetPlatform(), first);
    EXPECT_TRUE(log.Contains("Attempting to re-initialize the platform context, ignoring."));
}

TEST_F(LocalServiceInit, AsynchronousStartUpAnswersWithOneMessageAndReleasesHeldRequests) {
    // Slow enough that the token request below is submitted while the start-up runs.
    StartService(ServiceOfUser("4242").Delayed("/library/auth/get_app_viewer_id", 300));
    LogCapture log;
    const qvnRequest startUp = qvn_PlatformInitializeWindowsAsynchronous(kAppId);
    // Id 0 means that no request was made, so there would be no message to wait for.
    ASSERT_NE(startUp, 0u);
    const qvnRequest held = qvn_User_GetAccessToken();
    ASSERT_NE(held, 0u);

    // The held request may be answered before the start-up's message is queued.
    std::map<qvnRequest, MessagePtr> messages = PopAll({startUp, held});
    ASSERT_EQ(messages.size(), 2u);
    qvnMessageHandle init = messages[startUp].get();
    EXPECT_EQ(qvn_Message_GetType(init), qvnMessage_PlatformInitializeWindowsAsynchronous);
    EXPECT_FALSE(qvn_Message_IsError(init));
    EXPECT_EQ(ResultOf(init), qvnPlatformInitializeResult_Success);
    EXPECT_TRUE(qvn_IsPlatformInitialized());
    EXPECT_EQ(qvn_GetLoggedInUserID(), 4242u);
    bool timed = false;
    for (const auto& line : log.Texts()) {
        // rfind with position 0 tests for a prefix; the measured time after it differs from run to
        // run.
        if (line.rfind("requeststopwatch: qvn_PlatformInitializeWindowsAsynchronous took ", 0) ==
            0) {
            timed = true;
        }
    }
    EXPECT_TRUE(timed);
    // The start-up found the Context its export published, once.
    size_t reinitialize = 0;
    // Contains would be satisfied by one line or by several, so the lines are counted.
    for (const auto& line : log.Texts()) {
        if (line.find("Attempting to re-initialize the platform context, ignoring.") !=
            std::string::npos) {
            ++reinitialize;
        }
    }
    EXPECT_EQ(reinitialize, 1u);
    // The held request ran once the Context was initialized, and was answered.
    EXPECT_STREQ(qvn_Message_GetString(messages[held].get()), "tok");
}

TEST_F(LocalServiceInit, AsynchronousStartUpTwiceAndAfterASynchronousOne) {
    StartService(ServiceOfUser("4242"));
    LogCapture log;
    const qvnRequest first = qvn_PlatformInitializeUnityWindowsAsynchronous(kAppId);
    const qvnRequest second = qvn_PlatformInitializeWindowsAsynchronous(kAppId);
    ASSERT_NE(first, 0u);
    // The second call does not start anything new but still gets an id and a message of its own,
    // so every caller can wait for its own answer.
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);
    EXPECT_TRUE(log.Contains("Windows platform already async initialized"));
    std::map<qvnRequest, MessagePtr> messages = PopAll({first, second});
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(ResultOf(messages[first].get()), qvnPlatformInitializeResult_Success);
    EXPECT_EQ(ResultOf(messages[second].get()), qvnPlatformInitializeResult_Success);
    // Only one start-up built a back end.
    EXPECT_EQ(Received("/library/auth/get_app_viewer_id").size(), 1u);

    // Without this teardown the synchronous call below would find the running Context and be
    // ignored, as in the test of the second synchronous start-up, and the case of a fresh
    // synchronous start would not be reached.
    QVN::Platform::Context::TeardownGlobal(std::chrono::milliseconds(0));
    ASSERT_EQ(qvn_PlatformInitializeWindows(kAppId), qvnPlatformInitializeResult_Success);
    const qvnRequest after = qvn_PlatformInitializeWindowsAsynchronous(kAppId);
    PoppedMessage message{PopFor(after)};
    ASSERT_NE(message.handle, nullptr);
    EXPECT_EQ(ResultOf(message.handle), qvnPlatformInitializeResult_Success);
}

TEST_F(LocalServiceInit, FailedAsynchronousStartUpAnswersUnknown) {
    StartService(ServiceOfUser("not-a-number"));
    LogCapture log;
    const qvnRequest startUp = qvn_PlatformInitializeWindowsAsynchronous(kAppId);
    // The bad user id is found only after the service has answered, so the call itself succeeds
    // and the failure arrives as a message. A null app id, checked at the end, is refused at once
    // with id 0.
    ASSERT_NE(startUp, 0u);
    PoppedMessage message{PopFor(startUp)};
    ASSERT_NE(message.handle, nullptr);
    EXPECT_EQ(qvn_Message_GetType(message.handle),
              qvnMessage_PlatformInitializeWindowsAsynchronous);
    EXPECT_EQ(ResultOf(message.handle), qvnPlatformInitializeResult_Unknown);
    EXPECT_FALSE(qvn_IsPlatformInitialized());
    EXPECT_EQ(qvn_PlatformInitializeWindowsAsynchronous(nullptr), 0u);
}

TEST_F(LocalServiceInit, TeardownDuringAnAsynchronousStartUpEnds) {
    StartService(ServiceOfUser("4242").Delayed("/library/auth/get_app_viewer_id", 300));
    ASSERT_NE(qvn_PlatformInitializeWindowsAsynchronous(kAppId), 0u);
    // Once the service has the request, its 300 ms delay keeps the start-up waiting for the
    // answer, so the teardown lands in the middle of it and not before or after.
    ASSERT_TRUE(QVNTest::WaitUntil(
        [&] { return Received("/library/auth/get_app_viewer_id").size() == 1; }));
    const auto start = std::chrono::steady_clock::now();
    QVN::Platform::Context::TeardownGlobal(std::chrono::milliseconds(0));
    // The limit is far above the 300 ms delay: it catches a teardown that hangs and does not
    // measure how fast it is.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(qvn_IsPlatformInitialized());
}
