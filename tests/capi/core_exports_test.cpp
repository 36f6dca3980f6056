// The conventions every export shares (argument checks, barrier, submission) and the core
// exports: user id, locale, access token, application events, crash.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "capi/capi_paging.h"
#include "capi/capi_support.h"
#include "messages/message.h"
#include "qvn_Context.h"
#include "qvn_Core.h"
#include "qvn_Message.h"
#include "runtime/context.h"
#include "support/fakeplatform.h"
#include "support/logcapture.h"
#include "support/runtimefakes.h"

using namespace QVN::Platform;

namespace {

// What a builder of a request export does in these tests.
std::function<std::unique_ptr<Request>()> g_build;
// The link the last page request was built for.
std::string g_pageUrl;

// Shaped like a request export with two ids and an enum argument.
qvnRequest qvn_Sample_Export(qvnID roomID, qvnID userID, qvnRoomJoinPolicy joinPolicy) {
    // Each check returns from the export on failure, so the order of these lines decides which
    // argument is named when several are bad.
    QVN_CHECK_ID(roomID);
    QVN_CHECK_ID(userID);
    QVN_CHECK_ENUM(joinPolicy);
    // The request is built inside the submission, so an exception thrown by the builder is caught
    // at the barrier and does not reach the caller.
    return QVN_SUBMIT([&] { return g_build(); });
}

// A request with an empty body that adds one to the counter when it is destroyed. It makes visible
// whether a request that could not be submitted is still released.
std::unique_ptr<Request> Counted(std::atomic<int>* destroyed) {
    return std::make_unique<LambdaRequest>(LambdaRequest::Body(), false,
                                           [destroyed] { ++*destroyed; });
}

// The barrier's text for a missing Context, joined to the name of the export that was called.
const std::string kNoContext = "Context::Get: Called before context was initialized";

}  // namespace

// A rejected call must never reach the builder, so the number of builds is checked along with the
// returned id and the log.
TEST(ExportConventions, ArgumentChecksRunFirstAndLogOnlyTheFirstFailure) {
    GlobalContextScope scope;
    // The Context is published but not initialized, which is enough for the accepted cases to get
    // an id.
    Context::CreateGlobal(std::make_unique<ManualRequestProcessor>(), nullptr, 0);
    std::atomic<int> built{0};
    g_build = [&] {
        ++built;
        return std::make_unique<LambdaRequest>(LambdaRequest::Body());
    };
    // The rows turn bad arguments valid from left to right, so each row exposes the next check in
    // turn.
    struct Case {
        qvnID room, user;
        qvnRoomJoinPolicy policy;
        const char* line;  // null: accepted
    } cases[] = {
        {0, 0, qvnRoomJoinPolicy_Unknown,
         "qvn_Sample_Export: roomID was zero, which is not a valid ID, ignoring request"},
        {1, 0, qvnRoomJoinPolicy_Unknown,
         "qvn_Sample_Export: userID was zero, which is not a valid ID, ignoring request"},
        {1, 2, qvnRoomJoinPolicy_Unknown,
         "qvn_Sample_Export: got an invalid enum value for joinPolicy, ignoring request"},
        {1, 2, qvnRoomJoinPolicy_None, nullptr},
        {1, 2, static_cast<qvnRoomJoinPolicy>(9), nullptr},  // outside the enum: passed on
    };
    for (const Case& c : cases) {
        LogCapture log;
        // The counter is shared by all rows and has to start at zero for each one.
        built = 0;
        qvnRequest id = qvn_Sample_Export(c.room, c.user, c.policy);
        if (c.line != nullptr) {
            EXPECT_EQ(id, 0u);
            EXPECT_EQ(built, 0) << c.line;
            ASSERT_EQ(log.Lines().size(), 1u);
            EXPECT_EQ(log.Lines()[0].text, c.line);
            EXPECT_EQ(log.Lines()[0].tag, "capi");
        } else {
            EXPECT_NE(id, 0u);
            EXPECT_EQ(built, 1);
            EXPECT_TRUE(log.Lines().empty());
        }
    }
}

// The unknown value differs between enums: 2 for the filter, 3 for the start position and 0 for
// the audience. Zero is a valid filter, so a check that merely refused zero would be wrong for it.
TEST(ExportConventions, EnumChecksRejectOnlyTheUnknownValue) {
    LogCapture log;
    EXPECT_FALSE(CheckEnum("e", "filter", qvnLeaderboardFilterType_Unknown));
    EXPECT_EQ(static_cast<int>(qvnLeaderboardFilterType_Unknown), 2);
    EXPECT_TRUE(CheckEnum("e", "filter", static_cast<qvnLeaderboardFilterType>(0)));
    EXPECT_FALSE(CheckEnum("e", "startAt", static_cast<qvnLeaderboardStartAt>(3)));
    EXPECT_TRUE(CheckEnum("e", "startAt", static_cast<qvnLeaderboardStartAt>(2)));
    EXPECT_FALSE(CheckEnum("e", "audience", static_cast<qvnLivestreamingAudience>(0)));
    EXPECT_TRUE(CheckEnum("e", "audience", static_cast<qvnLivestreamingAudience>(1)));
    // One line for each of the three refused values, and none for the accepted ones.
    EXPECT_EQ(log.Texts().size(), 3u);
}

// The request is built before the missing Context is noticed. The count of 1 shows that it was
// built once and then destroyed, not leaked.
TEST(ExportConventions, SubmissionWithoutContextLogsAndDestroysTheRequest) {
    GlobalContextScope scope;
    std::atomic<int> destroyed{0};
    g_build = [&] { return Counted(&destroyed); };
    LogCapture log;
    EXPECT_EQ(qvn_Sample_Export(1, 2, qvnRoomJoinPolicy_Everyone), 0u);
    EXPECT_EQ(destroyed, 1);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].text,
              "qvn_Sample_Export: caught an QVNPlatformException: " + kNoContext);
    EXPECT_EQ(log.Lines()[0].tag, "capi");
}

TEST(ExportConventions, SubmissionBeforeInitializationGetsConsecutiveIdsAndIsHeld) {
    GlobalContextScope scope;
    auto processor = std::make_unique<ManualRequestProcessor>();
    // The raw pointer is taken before the processor moves into the Context, because the test
    // inspects the processor afterwards.
    ManualRequestProcessor* manual = processor.get();
    Context::CreateGlobal(std::move(processor), nullptr, 0);
    g_build = [] { return std::make_unique<LambdaRequest>(LambdaRequest::Body()); };
    qvnRequest first = qvn_Sample_Export(1, 2, qvnRoomJoinPolicy_Everyone);
    qvnRequest second = qvn_Sample_Export(1, 2, qvnRoomJoinPolicy_Everyone);
    EXPECT_NE(first, 0u);
    // Ids are compared with each other and not with fixed numbers, so the test makes no assumption
    // about where they start.
    EXPECT_EQ(second, first + 1);
    // Both requests wait in the processor, since a manual one runs nothing until the test asks it
    // to.
    EXPECT_EQ(manual->Pending(), 2u);
    EXPECT_EQ(manual->Delays(), (std::vector<uint32_t>{0, 0}));
}

// The three builders cover the three branches of the barrier: the platform's own exception,
// another standard exception, and a thrown value that is no exception object at all. The first two
// keep their message, while the int has none to report.
TEST(ExportConventions, ExceptionsWhileBuildingAreCaught) {
    GlobalContextScope scope;
    Context::CreateGlobal(std::make_unique<ManualRequestProcessor>(), nullptr, 0);
    // The expected line is stored without its tag, which is added in the comparison because the
    // captured texts begin with it.
    struct Case {
        std::function<std::unique_ptr<Request>()> build;
        std::string line;
    } cases[] = {
        {[]() -> std::unique_ptr<Request> { throw QVNPlatformException("no such page"); },
         "qvn_Sample_Export: caught an QVNPlatformException: no such page"},
        {[]() -> std::unique_ptr<Request> { throw std::length_error("too long"); },
         "qvn_Sample_Export: caught an std::exception: too long"},
        {[]() -> std::unique_ptr<Request> { throw 7; },
         "qvn_Sample_Export: caught an unknown exception"},
    };
    for (auto& c : cases) {
        g_build = c.build;
        LogCapture log;
        EXPECT_EQ(qvn_Sample_Export(1, 2, qvnRoomJoinPolicy_Everyone), 0u);
        EXPECT_EQ(log.Texts(), std::vector<std::string>{"capi: " + c.line});
    }
}

// The request does no work and only reports a prepared error. The type given at construction must
// come back on the message, so that a host can tell which call failed.
TEST(ExportConventions, AlwaysFailingRequestPostsOneErrorMessageOfItsType) {
    GlobalContextScope scope;
    auto processor = std::make_unique<ManualRequestProcessor>();
    ManualRequestProcessor* manual = processor.get();
    Context* context = Context::CreateGlobal(std::move(processor), nullptr, 0);
    qvnRequest id = SubmitRequest(std::make_unique<AlwaysFailWithErrorRequest>(
        qvnMessage_User_LaunchReportFlow, Error(7, "not on this device", 404, "shown")));
    // Runs the queued request on this thread, so its message is already in the queue when the next
    // line pops.
    ASSERT_TRUE(manual->RunNext());
    qvnMessageHandle message = qvn_PopMessage();
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(qvn_Message_IsError(message));
    EXPECT_EQ(qvn_Message_GetType(message), qvnMessage_User_LaunchReportFlow);
    EXPECT_EQ(qvn_Message_GetRequestID(message), id);
    // The error is read while the message is still alive, and the message is freed only after the
    // last field is checked.
    const Error* error = message->GetError();
    EXPECT_EQ(error->code, 7);
    EXPECT_EQ(error->message, "not on this device");
    EXPECT_EQ(error->httpCode, 404);
    EXPECT_EQ(error->displayableMessage, "shown");
    qvn_FreeMessage(message);
    EXPECT_EQ(qvn_PopMessage(), nullptr) << "exactly one message";
    (void)context;
}

TEST(CoreExports, BeforeInitializationTheyLogAndReturnZeroValues) {
    GlobalContextScope scope;
    // A published Context that is not initialized counts as none for these exports.
    Context::CreateGlobal(std::make_unique<ManualRequestProcessor>(), nullptr, 0);
    LogCapture log;
    EXPECT_EQ(qvn_GetLoggedInUserID(), 0u);
    EXPECT_EQ(qvn_GetLoggedInUserLocale(), nullptr);
    // The expected lines are compared in full and contain no argument, so this also shows that the
    // token does not end up in the log.
    qvn_SetDeveloperAccessToken("secret-token");
    qvn_LogoutUser();
    qvnLogItem item = {"k", "v"};
    qvn_Log_NewEvent("e", &item, 1);
    qvn_Log_Event(&item, 1);
    std::vector<std::string> expected;
    // The expected lines follow the order of the calls above. The two event exports are left out
    // because they drop their events without logging.
    for (const char* name : {"qvn_GetLoggedInUserID", "qvn_GetLoggedInUserLocale",
                             "qvn_SetDeveloperAccessToken", "qvn_LogoutUser"}) {
        expected.push_back(std::string("capi: ") + name +
                           ": caught an QVNPlatformException: " + kNoContext);
    }
    EXPECT_EQ(log.Texts(), expected) << "the event exports stay silent";
    EXPECT_FALSE(qvn_IsPlatformInitialized());
}

TEST(CoreExports, ReadTheInitializedContext) {
    GlobalContextScope scope;
    auto platform = std::make_unique<FakePlatform>();
    // The fake moves into the Context's components below, so this pointer is the test's only way
    // to count calls and read events later.
    FakePlatform* fake = platform.get();
    Context* context =
        Context::CreateAndInitialize(std::make_unique<ManualRequestProcessor>(),
                                     BackendComponents(4242, std::move(platform), nullptr));
    ASSERT_TRUE(qvn_IsPlatformInitialized());
    // Asks the Context for a token as a request would. A result without a value becomes a marker
    // text, so a failure shows up in the comparison instead of dereferencing nothing.
    auto token = [context] {
        auto result = context->GetAccessToken();
        return result->value ? *result->value : std::string("<error>");
    };
    LogCapture log;
    EXPECT_EQ(qvn_GetLoggedInUserID(), 4242u);
    ASSERT_NE(qvn_GetLoggedInUserLocale(), nullptr);
    EXPECT_STREQ(qvn_GetLoggedInUserLocale(), "en-US");

    // The developer token replaces the cached one; the back end is not asked.
    const size_t asked = fake->CallCount("GetAccessToken");
    qvn_SetDeveloperAccessToken("dev-token");
    EXPECT_EQ(token(), "dev-token");
    EXPECT_EQ(fake->CallCount("GetAccessToken"), asked);
    // Logging out drops it: the next request asks the back end again.
    qvn_LogoutUser();
    EXPECT_EQ(token(), "fake-access-token");
    EXPECT_EQ(fake->CallCount("GetAccessToken"), asked + 1);
    EXPECT_TRUE(log.Lines().empty());

    // A null token changes nothing and is refused with one line.
    qvn_SetDeveloperAccessToken(nullptr);
    EXPECT_EQ(log.Texts(),
              std::vector<std::string>{"capi: qvn_SetDeveloperAccessToken: caught an "
                                       "QVNPlatformException: the access token was null"});
    // The token fetched after the logout is still returned, so the refused null did not overwrite
    // it.
    EXPECT_EQ(token(), "fake-access-token");

    qvnLogItem items[] = {{"level", "3"}, {"zone", "north"}};
    qvn_Log_NewEvent("level_done", items, 2);
    // Only the first of the two items is passed. This export takes no event name, so the back end
    // receives the type "Unknown" with one item.
    qvn_Log_Event(items, 1);
    auto events = fake->AppEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, "level_done");
    EXPECT_EQ(events[0].items, (std::vector<std::pair<std::string, std::string>>{
                                   {"level", "3"}, {"zone", "north"}}));
    EXPECT_EQ(events[1].type, "Unknown");
    EXPECT_EQ(events[1].items.size(), 1u);
}

// The zero value of a text export is a null pointer, not an empty string, so callers have to check
// for it.
TEST(CoreExports, TextForScriptHostsOfANullMessage) {
    LogCapture log;
    EXPECT_EQ(qvn_Message_GetStringForJavascript(nullptr), nullptr);
    EXPECT_EQ(log.Texts(), std::vector<std::string>{
                               "capi: qvn_Message_GetStringForJavascript: got a null handle, "
                               "returning a zero value"});
}

TEST(CoreExportsDeathTest, CrashEndsTheProcess) {
    // This style starts the test program afresh for the child process instead of continuing from a
    // fork, which matters when other threads may be running. GoogleTest also runs suites whose
    // names end in DeathTest first.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(qvn_CrashApplication(), "");
}

namespace {

// Shaped like a page export.
qvnRequest qvn_Sample_GetNextPage(qvnDestinationArrayHandle handle) {
    // The builder gets the list's link to the next page and stores it, so the test can compare it
    // with what the list held. It runs only when there is such a link.
    return QVN_SUBMIT_NEXT_PAGE(handle, [](const std::string& url) {
        g_pageUrl = url;
        return std::make_unique<LambdaRequest>(LambdaRequest::Body());
    });
}

}  // namespace

// The last page and a null handle both return 0, but with different lines, so a log tells the
// normal end of a list from a wrong handle.
TEST(ExportConventions, PageExportsSubmitOnlyWhenThereIsANextPage) {
    GlobalContextScope scope;
    auto processor = std::make_unique<ManualRequestProcessor>();
    ManualRequestProcessor* manual = processor.get();
    Context::CreateGlobal(std::move(processor), nullptr, 0);
    DestinationArray list;
    // The handle refers to the list on the stack and does not own it, so the change to the link
    // further down is seen through the same handle.
    auto handle = ToHandle<qvnDestinationArrayHandle>(&list);
    LogCapture log;
    EXPECT_EQ(qvn_Sample_GetNextPage(handle), 0u);
    EXPECT_EQ(qvn_Sample_GetNextPage(nullptr), 0u);
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{
                               "capi: qvn_Sample_GetNextPage: array has no next page",
                               "capi: qvn_Sample_GetNextPage: got a null handle, returning a "
                               "zero value"}));
    // Neither refused call left a request behind in the processor.
    EXPECT_EQ(manual->Pending(), 0u);

    // Setting the link is all that turns the same list into one with a further page.
    list.next_ = "https://graph.example.test/next?cursor=2";
    EXPECT_NE(qvn_Sample_GetNextPage(handle), 0u);
    EXPECT_EQ(g_pageUrl, list.next_);
    EXPECT_EQ(manual->Pending(), 1u);
}
