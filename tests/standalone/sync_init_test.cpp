// The synchronous standalone start-ups: the user is looked up on the calling thread and the
// start-up never fails for network reasons.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvn_Context.h"
#include "qvn_Standalone.h"
#include "runtime/context.h"
#include "services/zvnsnotificationhandler.h"
#include "standalone/standaloneplatform.h"
#include "support/logcapture.h"
#include "support/runtimefakes.h"
#include "support/webapistub.h"

using namespace QVN::Platform;
using namespace StandaloneTest;

namespace {

// The look-up must ask for exactly these fields in this order: the test compares the decoded query
// with "fields=" plus this text, so a field added, dropped or moved in the library has to be
// changed here too.
const char kMeFields[] =
    "id,alias,presence,presence_deeplink_message,presence_destination_api_name,presence_status,"
    "profile_url,profile_url_small,current_room";

// Keeps only the lines tagged "standalone_init", in the order they were logged. Lines under other
// tags, such as the one about re-initializing, drop out, so an empty result means the start-up
// itself said nothing, not that the log is empty.
std::vector<std::string> StartUpLines(const LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& line : log.Lines()) {
        if (line.tag == "standalone_init") out.push_back(line.text);
    }
    return out;
}

// Needs a current Context, since the result of Get() is used unchecked. The cast gives null when
// the running platform is of another type, which is why the first test asserts on it before
// reading from it.
StandalonePlatform* Platform() {
    return dynamic_cast<StandalonePlatform*>(Context::Get()->GetPlatform());
}

}  // namespace

TEST(StandaloneSync, LooksTheUserUpAndInitializes) {
    WebApiStub api;
    api.Reply("/me", JsonReply(200, R"({"id":"555","alias":"someone","current_room":null})"));
    GlobalContextScope scope;
    LogCapture log;

    EXPECT_EQ(qvn_PlatformInitializeStandaloneAccessTokenWithRequestURI(api.BaseUrl().c_str(),
                                                                        "user-token-9"),
              qvnPlatformInitializeResult_Success);
    ASSERT_TRUE(qvn_IsPlatformInitialized());
    EXPECT_EQ(qvn_GetLoggedInUserID(), 555u);
    ASSERT_NE(Platform(), nullptr);
    EXPECT_STREQ(Platform()->GetUserID(), "555");
    EXPECT_EQ(*Platform()->GetAccessToken().value, "user-token-9");
    // The push handler is built and started with the Context.
    EXPECT_NE(dynamic_cast<ZVNSNotificationHandler*>(Context::Get()->GetNotificationHandler()),
              nullptr);

    // The token is already given, so the look-up is the one sign-in request and no /login comes
    // before it. This is an ASSERT because the next line reads element 0.
    ASSERT_EQ(api.SignInPaths(), std::vector<std::string>{"GET /me"});
    const RecordedRequest me = api.To("/me").at(0);
    EXPECT_EQ(me.Header("Authorization"), "Bearer user-token-9");
    EXPECT_EQ(Decoded(me.query), std::string("fields=") + kMeFields);
    // The 0 after ZVAN is the application id: this entry point takes none.
    EXPECT_EQ(me.Header("User-Agent"),
              "QVNPlatform/1.42.0.0 [ZVAN/0;PLATFORM/STANDALONE;ENGINE/Unknown;]");
    EXPECT_EQ(StartUpLines(log), std::vector<std::string>{});
    // Application id 0: the heartbeat never sends.
    EXPECT_TRUE(api.To("/user_heartbeat").empty());
}

// Whatever goes wrong with the look-up, the library starts for user 0.
TEST(StandaloneSync, FailedLookUpStartsForUserZero) {
    // One way for the look-up to fail. The stub gets `reply` even when `reachable` is false; the
    // start-up is then pointed at another address and the reply goes unused.
    struct Case {
        const char* name;
        bool reachable;
        HttpReply reply;
        std::string line;  // the start-up's own line; empty: none
    };
    // `<base>` stands for the URL, which is known only once the stub runs. The third case is valid
    // JSON with an id but no alias, and it still counts as unreadable: the user becomes 0, not
    // 555.
    const Case cases[] = {
        {"unreachable", false, HttpReply(), "Request `<base>/me' failed: "},
        {"refused", true, JsonReply(401, R"({"error":{"code":190}})"),
         R"(Request `<base>/me' failed: {"error":{"code":190}})"},
        // The message factory logs the unreadable user itself.
        {"not a user", true, JsonReply(200, R"({"id":"555"})"), ""},
        {"not JSON", true, JsonReply(200, "oops"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebApiStub api;
        api.Reply("/me", c.reply);
        const std::string base = c.reachable ? api.BaseUrl() : UnreachableBaseUrl();
        // Each round needs its own scope. With the Context of the round before still running, the
        // start-up would answer Unknown and look nobody up.
        GlobalContextScope scope;
        LogCapture log;

        EXPECT_EQ(qvn_PlatformInitializeStandaloneAccessTokenWithRequestURI(base.c_str(), "tok"),
                  qvnPlatformInitializeResult_Success);
        ASSERT_TRUE(qvn_IsPlatformInitialized());
        EXPECT_EQ(qvn_GetLoggedInUserID(), 0u);
        EXPECT_STREQ(Platform()->GetUserID(), "0");

        std::string expected = c.line;
        const size_t at = expected.find("<base>");
        if (at != std::string::npos) expected.replace(at, 6, base);
        const std::vector<std::string> lines = StartUpLines(log);
        if (expected.empty()) {
            EXPECT_EQ(lines, std::vector<std::string>{});
        } else if (c.reachable) {
            EXPECT_EQ(lines, std::vector<std::string>{expected});
        } else {
            // Without a server the line ends in an error text that this test leaves open, so only
            // its beginning is compared: rfind from position 0 finds a match at 0 or none at all.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind(expected, 0), 0u) << lines[0];
        }
    }
}

TEST(StandaloneSync, NullArgumentsInitializeNothing) {
    struct Case {
        const char* base;
        const char* token;
        std::string line;
    };
    const Case cases[] = {
        {nullptr, "tok",
         "qvn_PlatformInitializeStandaloneAccessTokenWithRequestURI: the API base URL was null; "
         "nothing was initialized"},
        {"https://127.0.0.1:1", nullptr,
         "qvn_PlatformInitializeStandaloneAccessTokenWithRequestURI: the access token was null; "
         "nothing was initialized"},
    };
    for (const Case& c : cases) {
        GlobalContextScope scope;
        LogCapture log;
        EXPECT_EQ(qvn_PlatformInitializeStandaloneAccessTokenWithRequestURI(c.base, c.token),
                  qvnPlatformInitializeResult_Unknown);
        EXPECT_EQ(StartUpLines(log), std::vector<std::string>{c.line});
        EXPECT_EQ(Context::GetPublished(), nullptr);
    }
    // The entry point without a URL reports a null token with the very line of the second case,
    // which names the WithRequestURI function.
    GlobalContextScope scope;
    LogCapture log;
    EXPECT_EQ(qvn_PlatformInitializeStandaloneAccessToken(nullptr),
              qvnPlatformInitializeResult_Unknown);
    EXPECT_EQ(StartUpLines(log), std::vector<std::string>{cases[1].line});
    EXPECT_EQ(Context::GetPublished(), nullptr);
}

TEST(StandaloneSync, ASecondStartUpKeepsTheRunningContext) {
    WebApiStub api;
    GlobalContextScope scope;
    ASSERT_EQ(
        qvn_PlatformInitializeStandaloneAccessTokenWithRequestURI(api.BaseUrl().c_str(), "first"),
        qvnPlatformInitializeResult_Success);
    // Kept to compare by address later: a platform rebuilt with equal values would still be
    // noticed.
    PlatformIntegration* running = Context::Get()->GetPlatform();

    LogCapture log;
    // From here on a look-up would yield user 777, so the 4242 expected below also shows that no
    // new answer was applied.
    api.Reply("/me", JsonReply(200, R"({"id":"777","alias":"other"})"));
    const size_t lookUps = api.To("/me").size();
    // Repeated start-ups on the running Context stay cheap: nothing is built or asked of the
    // server, and each says so in one line.
    constexpr int kRepeats = 20;
    for (int i = 0; i < kRepeats; ++i) {
        EXPECT_EQ(qvn_PlatformInitializeStandaloneAccessTokenWithRequestURI(api.BaseUrl().c_str(),
                                                                            "second"),
                  qvnPlatformInitializeResult_Unknown);
    }
    EXPECT_EQ(api.To("/me").size(), lookUps) << "no look-up for a start-up that is not applied";
    EXPECT_EQ(Context::Get()->GetPlatform(), running);
    EXPECT_EQ(qvn_GetLoggedInUserID(), 4242u);
    EXPECT_EQ(*Platform()->GetAccessToken().value, "first");
    EXPECT_EQ(StartUpLines(log), std::vector<std::string>{});
    int reinitLines = 0;
    for (const auto& line : log.Lines()) {
        // The comparison adds 1 for a match and 0 otherwise; 20 start-ups must give exactly 20
        // such lines.
        reinitLines += line.text == "Attempting to re-initialize the platform context, ignoring.";
    }
    EXPECT_EQ(reinitLines, kRepeats);
}

// A published Context whose asynchronous start-up failed is initialized by the synchronous one.
TEST(StandaloneSync, InitializesTheContextOfAFailedAsynchronousStartUp) {
    WebApiStub api;
    api.Reply("/login", JsonReply(401, R"({"error":{"code":100}})"));
    GlobalContextScope scope;
    qvnStandaloneInitParams params{};
    params.version = QVN_STANDALONE_INIT_PARAMS_VERSION;
    params.appId = 5;
    const std::string base = api.BaseUrl();
    // `params` holds only a pointer into `base`, so the string has to stay alive and unchanged
    // while the parameters are in use.
    params.apiBaseUrlOverride = base.c_str();
    // A failed start-up also ends in a message, so waiting for a non-null one shows that it is
    // over. The Context it leaves is published but not initialized, which is the state this test
    // needs.
    ASSERT_NE(WaitForMessage(qvn_Platform_InitializeStandaloneQuiven(&params)), nullptr);
    Context* bootstrap = Context::GetPublished();
    ASSERT_FALSE(bootstrap->IsInitialized());

    EXPECT_EQ(qvn_PlatformInitializeStandaloneAccessTokenWithRequestURI(base.c_str(), "tok"),
              qvnPlatformInitializeResult_Success);
    // The same object is taken over rather than replaced, so pointers to it from before the second
    // start-up still hold.
    EXPECT_EQ(Context::Get(), bootstrap);
    EXPECT_EQ(qvn_GetLoggedInUserID(), 4242u);
}
