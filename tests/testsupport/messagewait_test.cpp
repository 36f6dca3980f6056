// Synchronous waits for a message of a type or a request id.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "messages/message.h"
#include "qvn_Message.h"
#include "qvn_Unity.h"
#include "support/logcapture.h"
#include "support/testplatformfixture.h"
#include "testsupport/integrationtestutils.h"

using namespace QVN::Platform;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Each test starts with a host Context already published, because the waits take no Context
// argument and pop from the queue of the published one. The context_ pointer is borrowed: tearing
// the global Context down ends its life.
class MessageWait : public TestPlatformFixture {
protected:
    void SetUp() override {
        TestPlatformFixture::SetUp();
        context_ = PublishHostContext();
    }
    void Post(qvnMessageType type, qvnRequest id) {
        // The payload stays empty because the waits look only at the type or the request id.
        context_->PostMessage(MessageWithEmptyPayload::Create(type, id));
    }
    Context* context_ = nullptr;
};

// Runs a wait that is expected to find nothing and returns the exception's text. Only
// QVNPlatformException is turned into text; another exception type leaves the helper and fails the
// test. The callers' lambdas drop the returned message pointer, so a wait that could succeed
// belongs in a unique_ptr instead.
std::string NotFoundText(const std::function<void()>& wait) {
    try {
        wait();
    } catch (const QVNPlatformException& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

}  // namespace

TEST_F(MessageWait, ByTypeSkipsAndFreesOtherMessages) {
    Post(qvnMessage_Room_Get, 1);
    Post(qvnMessage_Room_Join, 2);
    Post(qvnMessage_Room_Get, 3);
    const auto start = Clock::now();
    // The first poll takes request 1, which does not match, and the second, one period later,
    // takes request 2. That single pause is the 16 ms lower bound checked below.
    std::unique_ptr<qvnMessage> found(GetMessageSyncByType(qvnMessage_Room_Join, 5000));
    const auto took = Clock::now() - start;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetRequestID(), 2u);
    EXPECT_GE(took, milliseconds(16)) << "one message per 16 ms period";
    // The skipped message is gone; the one behind the match is still queued.
    std::unique_ptr<qvnMessage> rest = context_->GetMessageQueue().Pop();
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->GetRequestID(), 3u);
    EXPECT_EQ(context_->GetMessageQueue().Pop(), nullptr);
}

TEST_F(MessageWait, ByRequestIdMatchesTheIdWhateverTheType) {
    Post(qvnMessage_Room_Join, 5);
    Post(qvnMessage_Room_Get, 7);
    std::unique_ptr<qvnMessage> found(GetMessageSyncByRequestId(7, 5000));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetType(), qvnMessage_Room_Get);
}

TEST_F(MessageWait, MatchAtTheHeadIsReturnedAtOnceEvenWithTimeOutZero) {
    Post(qvnMessage_Room_Join, 9);
    // With a time-out of zero the queue is still popped once before the time is checked.
    std::unique_ptr<qvnMessage> found(GetMessageSyncByRequestId(9, 0));
    ASSERT_NE(found, nullptr);
}

TEST_F(MessageWait, TimeOutThrowsMessageNotFound) {
    struct TimeOutCase {
        int64_t timeoutMs;
        milliseconds atLeast;
    };
    // Zero and negative time-outs still cost one whole period, since the wait pops, sleeps and
    // only then finds its time used up.
    const TimeOutCase cases[] = {
        {100, milliseconds(100)}, {0, milliseconds(16)}, {-5, milliseconds(16)}};
    for (const TimeOutCase& c : cases) {
        Post(qvnMessage_Room_Get, 1);  // popped and lost on the way
        const auto start = Clock::now();
        EXPECT_EQ(NotFoundText([&] { GetMessageSyncByRequestId(42, c.timeoutMs); }),
                  "Message not found");
        EXPECT_GE(Clock::now() - start, c.atLeast) << c.timeoutMs;
        // A wait that fails has still consumed what it popped, so request 1 is not put back.
        EXPECT_EQ(context_->GetMessageQueue().Pop(), nullptr);
    }
}

TEST_F(MessageWait, WithoutAContextEachPopIsLoggedUntilTheTimeOut) {
    // From here context_ dangles. Each pop's exception is caught and logged inside qvn_PopMessage,
    // so the wait sees just an empty queue and ends with its own time-out after 20 ms.
    Context::TeardownGlobal(milliseconds(0));
    LogCapture log;
    EXPECT_EQ(NotFoundText([] { GetMessageSyncByType(qvnMessage_Room_Get, 20); }),
              "Message not found");
    EXPECT_TRUE(
        log.Contains("qvn_PopMessage: caught an QVNPlatformException: Context::Get: "
                     "Called before context was initialized"));
}

TEST_F(MessageWait, ExportReturnsTheMessageOfTheType) {
    Post(qvnMessage_Room_Get, 1);
    Post(qvnMessage_Room_Join, 2);
    // The export hands the message over as a handle that the caller owns, hence the explicit
    // qvn_FreeMessage at the end.
    qvnMessageHandle found = qvn_UnityGetMessageSync(qvnMessage_Room_Join);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(qvn_Message_GetRequestID(found), 2u);
    qvn_FreeMessage(found);
}

// The export's wait gives up after 30 seconds, measured on the seam's clock: the queue is polled
// once per 16-millisecond period until then, and the time-out is logged under the export's tag.
TEST_F(MessageWait, ExportGivesUpAfterThirtySecondsOfItsClock) {
    Clock::time_point fakeNow = Clock::now();
    const Clock::time_point start = fakeNow;
    int sleeps = 0;
    TestPlatformSeams seams = DefaultTestPlatformSeams();
    seams.now = [&] { return fakeNow; };
    // Only this sleep moves the fake clock, so the 30 seconds pass without real waiting and the
    // number of polls is exact.
    seams.sleep = [&](milliseconds period) {
        ++sleeps;
        fakeNow += period;
    };
    SetTestPlatformSeams(seams);
    Post(qvnMessage_Room_Get, 1);
    LogCapture log;
    // The export does not let the time-out exception out: it logs it and returns null.
    EXPECT_EQ(qvn_UnityGetMessageSync(qvnMessage_Room_Join), nullptr);
    EXPECT_GE(fakeNow - start, std::chrono::seconds(30));
    EXPECT_LT(fakeNow - start, std::chrono::seconds(30) + milliseconds(16));
    // 30000 ms / 16 ms = 1875 periods exactly, so this number changes with either the time-out or
    // the period.
    EXPECT_EQ(sleeps, 1875);
    EXPECT_TRUE(
        log.Contains("qvn_UnityGetMessageSync: caught an QVNPlatformException: Message not found"));
    for (const auto& line : log.Lines()) {
        // A prefix test: lines from other sources may carry other tags.
        if (line.text.rfind("qvn_UnityGetMessageSync", 0) == 0) {
            EXPECT_EQ(line.tag, "unityinithelper");
        }
    }
}
