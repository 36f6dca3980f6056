// The asynchronous standalone start-ups against a scripted web API over verified HTTPS: the
// credentials start-up and the access-token start-up, their argument checks and every way the
// sign-in can fail.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/appstatus.h"
#include "qvn_Context.h"
#include "qvn_Standalone.h"
#include "runtime/context.h"
#include "services/zvnsnotificationhandler.h"
#include "standalone/standalone_init.h"
#include "standalone/standaloneplatform.h"
#include "standalone/standalonesettings.h"
#include "support/logcapture.h"
#include "support/runtimefakes.h"
#include "support/webapistub.h"

using namespace QVN::Platform;
using namespace StandaloneTest;

namespace {

// Runs the two start-ups end to end and checks what comes out on three sides: the message posted
// to the host, the requests the stub recorded and the lines written to the log. A test scripts the
// stub's replies first, starts the sign-in through an exported call or a bootstrap Context, and
// passes the returned request id to WaitForMessage. The sign-in is asynchronous, so its results,
// requests and failure lines are read only after that wait. The credentials tests share Params,
// which points the start-up at the stub, and both groups read the outcome through ResultOf.
constexpr qvnMessageType kCredentialsType = 0x74369947;
constexpr qvnMessageType kTokenType = 0x35692f2b;
constexpr qvnID kAppId = 77;
// Used both as the password sent and as the text searched for in the log, so the leak checks look
// for exactly what was sent.
constexpr const char* kPassword = "correct horse battery staple";

// The lines logged under the start-up's own tag.
std::vector<std::string> StartUpLines(const LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& line : log.Lines()) {
        // The tag must match exactly. The re-initialization notice and the "took" line are logged
        // under other tags, so a test can find those in the whole log and still expect this list
        // to be empty.
        if (line.tag == "standalone_init") out.push_back(line.text);
    }
    return out;
}

// Searches the text of lines under every tag, not just the start-up's, and matches substrings, so
// a secret embedded in a longer line is found too.
bool AnyLineContains(const LogCapture& log, const std::string& text) {
    for (const auto& line : log.Lines()) {
        if (line.text.find(text) != std::string::npos) return true;
    }
    return false;
}

qvnStandaloneInitParams Params(const std::string& baseUrl) {
    // The params hold only a pointer into this string, so it must outlive the function. The next
    // call reassigns it, so params from an earlier call must not be used after that.
    static std::string url;
    url = baseUrl;
    // Value-initialization gives the fields that are not set below a defined value instead of
    // leftover memory.
    qvnStandaloneInitParams params{};
    params.version = QVN_STANDALONE_INIT_PARAMS_VERSION;
    params.email = "player@example.test";
    params.password = kPassword;
    params.appId = kAppId;
    params.apiBaseUrlOverride = url.c_str();
    return params;
}

// Dereferences the payload directly, so callers must first have checked that the message arrived.
qvnPlatformInitializeResult ResultOf(const qvnMessage& message) {
    return message.GetPlatformInitialize()->result_;
}

}  // namespace

// Follows the chain of tokens: the built-in application token authorizes /login, the user token
// from there authorizes /authenticate_application, and the app-scoped token from there authorizes
// /me, whose id becomes the Context's user id. Each step can only be right if the one before
// handed its result on.
TEST(StandaloneCredentials, SignsInAndInitializesTheContext) {
    WebApiStub api;
    // Locals are destroyed in reverse order, so the log capture ends first, then the scope, and
    // the stub is still there while the scope ends.
    GlobalContextScope scope;
    LogCapture log;

    const qvnStandaloneInitParams params = Params(api.BaseUrl());
    const qvnRequest id = qvn_Platform_InitializeStandaloneQuiven(&params);
    // An id of 0 means the call was refused and no message will follow, so the test stops here
    // instead of waiting.
    ASSERT_NE(id, 0u);
    std::unique_ptr<qvnMessage> message = WaitForMessage(id);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->GetType(), kCredentialsType);
    ASSERT_FALSE(message->IsError());
    EXPECT_EQ(ResultOf(*message), qvnPlatformInitializeResult_Success);

    // Has to hold before going on, because the pointer from Context::Get() is dereferenced below.
    ASSERT_TRUE(qvn_IsPlatformInitialized());
    Context* context = Context::Get();
    EXPECT_EQ(context->GetUserId(), 4242u);
    // The push handler is built and started with the Context.
    EXPECT_NE(dynamic_cast<ZVNSNotificationHandler*>(context->GetNotificationHandler()), nullptr);
    // The cast gives nullptr if the Context holds another kind of platform, hence the ASSERT
    // before its token and base URL are read.
    auto* platform = dynamic_cast<StandalonePlatform*>(context->GetPlatform());
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(*platform->GetAccessToken().value, "app-token-1");
    EXPECT_STREQ(platform->GetApiBaseUrl(), api.BaseUrl().c_str());
    ASSERT_NE(platform->GetUserID(), nullptr);
    EXPECT_STREQ(platform->GetUserID(), "4242");

    // Comparing the whole list fixes the order and the number of calls, so a repeated or extra
    // sign-in request fails as well.
    EXPECT_EQ(api.SignInPaths(), (std::vector<std::string>{
                                     "POST /login", "POST /authenticate_application", "GET /me"}));
    // at(0) throws if the path was never requested, which fails the test instead of reading past
    // the end.
    const RecordedRequest login = api.To("/login").at(0);
    EXPECT_EQ(login.Header("Authorization"),
              "Bearer " + StandaloneSettings::ClientApplicationAccessToken());
    // The 77 here is kAppId written out, as in the app_id part below; a change of the constant
    // must be made in these texts too.
    EXPECT_EQ(login.Header("User-Agent"),
              "QVNPlatform/1.42.0.0 [ZVAN/77;PLATFORM/STANDALONE;ENGINE/Unknown;]");
    // The credentials travel as form parts. The empty query shows that they do not end up in the
    // URL, and the part count that nothing else is sent along.
    EXPECT_EQ(login.query, "");
    ASSERT_EQ(login.parts.size(), 2u);
    EXPECT_EQ(Part(login, "email"), "player@example.test");
    EXPECT_EQ(Part(login, "password"), kPassword);

    const RecordedRequest app = api.To("/authenticate_application").at(0);
    EXPECT_EQ(app.Header("Authorization"), "Bearer user-token-1");
    ASSERT_EQ(app.parts.size(), 1u);
    EXPECT_EQ(Part(app, "app_id"), "77");

    const RecordedRequest me = api.To("/me").at(0);
    EXPECT_EQ(me.Header("Authorization"), "Bearer app-token-1");
    EXPECT_EQ(me.query, "fields=id");

    // The heartbeat runs with the token the sign-in returned, not the app-scoped one.
    ASSERT_TRUE(api.WaitFor("/user_heartbeat"));
    EXPECT_EQ(api.To("/user_heartbeat").at(0).Header("Authorization"), "Bearer user-token-1");

    // A successful start-up writes nothing under its own tag.
    EXPECT_EQ(StartUpLines(log), std::vector<std::string>{});
    EXPECT_TRUE(AnyLineContains(log, "qvn_Platform_InitializeStandaloneQuiven took "));
    // Neither the password nor a token reaches the log.
    for (const char* secret : {kPassword, "user-token-1", "app-token-1"}) {
        EXPECT_FALSE(AnyLineContains(log, secret)) << secret;
    }
}

TEST(StandaloneCredentials, NullOrWrongVersionParamsAreRefusedWithOneLine) {
    struct Case {
        // Passes nullptr instead of the struct; the version of such a row then never reaches the
        // call.
        bool null;
        int32_t version;
        std::string line;
    };
    const Case cases[] = {
        {true, 1, "qvn_Platform_InitializeStandaloneQuiven: cannot process nullptr params struct"},
        {false, 2,
         "qvn_Platform_InitializeStandaloneQuiven: cannot process params struct version 2"},
        {false, 0,
         "qvn_Platform_InitializeStandaloneQuiven: cannot process params struct version 0"},
    };
    for (const Case& c : cases) {
        GlobalContextScope scope;
        LogCapture log;
        // The refusal is expected as the call's own return value, so no stub is started for this
        // address.
        qvnStandaloneInitParams params = Params("https://127.0.0.1:1");
        params.version = c.version;
        EXPECT_EQ(qvn_Platform_InitializeStandaloneQuiven(c.null ? nullptr : &params), 0u);
        EXPECT_EQ(StartUpLines(log), std::vector<std::string>{c.line});
        // Nothing was published, so nothing can be posted either.
        EXPECT_EQ(Context::GetPublished(), nullptr);
    }
}

// Every failure of the sign-in ends in one message: INVALID_CREDENTIALS for a refused login,
// UNKNOWN for anything else, with the Context published but not initialized.
TEST(StandaloneCredentials, SignInFailuresAnswerWithTheirResultAndLine) {
    struct Case {
        const char* name;
        // The one endpoint whose reply is replaced; the calls before it keep the stub's normal
        // replies, so the sign-in gets exactly that far.
        std::string path;
        HttpReply reply;
        qvnPlatformInitializeResult result;
        // The complete log text, compared exactly, including the newlines of the JSON parser's
        // message and the reply body at the end. An access_token inside the body must appear as
        // "***", as the row with code 190 shows.
        std::string line;
    };
    const std::string wrongPassword =
        R"({"error":{"message":"Invalid parameter","code":100,"error_user_msg":"Wrong password"}})";
    // Only a 401 from /login gives InvalidCredentials: a 500 there, or a 401 from
    // /authenticate_application, gives Unknown. The id rows cover what strtoull alone would let
    // through: it reads "12ab" as 12, gives 0 for an empty string and wraps "-5" to a huge
    // positive number, so each needs a check of its own.
    const Case cases[] = {
        {"login refused", "/login", JsonReply(401, wrongPassword),
         qvnPlatformInitializeResult_InvalidCredentials,
         "InitializeStandaloneAsync: service token error: 100 " + wrongPassword},
        {"login fails otherwise", "/login", JsonReply(500, R"({"error":{"code":2}})"),
         qvnPlatformInitializeResult_Unknown,
         R"(InitializeStandaloneAsync: service token error: 20002 {"error":{"code":2}})"},
        {"login reply not JSON", "/login", JsonReply(200, "<html>"),
         qvnPlatformInitializeResult_Unknown,
         "InitializeStandaloneAsync: token parse error: * Line 1, Column 1\n  Syntax error: value, "
         "object or array expected.\n, response: <html>"},
        {"application refused", "/authenticate_application",
         JsonReply(401, R"({"error":{"code":190,"access_token":"x"}})"),
         qvnPlatformInitializeResult_Unknown,
         R"(InitializeStandaloneAsync: app token error: 190 {"error":{"code":190,"access_token":"***"}})"},
        {"application reply not JSON", "/authenticate_application", JsonReply(200, "nope"),
         qvnPlatformInitializeResult_Unknown,
         "InitializeStandaloneAsync: app token parse error: * Line 1, Column 1\n  Syntax error: "
         "value, object or array expected.\n, response: nope"},
        {"me fails", "/me", JsonReply(503, "busy"), qvnPlatformInitializeResult_Unknown,
         "InitializeStandaloneAsync: /me error: 6 busy"},
        {"me reply not JSON", "/me", JsonReply(200, "{"), qvnPlatformInitializeResult_Unknown,
         "InitializeStandaloneAsync: /me parse error: * Line 1, Column 2\n  Missing '}' or object "
         "member name\n, response: {"},
        {"me id not decimal", "/me", JsonReply(200, R"({"id":"12ab"})"),
         qvnPlatformInitializeResult_Unknown,
         R"(InitializeStandaloneAsync: /me id error: strtoull did not consume entire string, response: {"id":"12ab"})"},
        {"me id missing", "/me", JsonReply(200, R"({"alias":"x"})"),
         qvnPlatformInitializeResult_Unknown,
         R"(InitializeStandaloneAsync: /me id error: zero-length string, response: {"alias":"x"})"},
        {"me id negative", "/me", JsonReply(200, R"({"id":"-5"})"),
         qvnPlatformInitializeResult_Unknown,
         R"(InitializeStandaloneAsync: /me id error: leading "-" in string, response: {"id":"-5"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new stub for each row, so that a reply scripted for one endpoint does not carry over
        // into the next case.
        WebApiStub api;
        // Scripted before the start-up is posted, because the sign-in may reach the stub as soon
        // as the call is made.
        api.Reply(c.path, c.reply);
        GlobalContextScope scope;
        LogCapture log;

        const qvnStandaloneInitParams params = Params(api.BaseUrl());
        const qvnRequest id = qvn_Platform_InitializeStandaloneQuiven(&params);
        ASSERT_NE(id, 0u);
        std::unique_ptr<qvnMessage> message = WaitForMessage(id);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->GetType(), kCredentialsType);
        // A failed sign-in is an ordinary payload with a failure result, unlike the argument
        // errors of the access-token start-up, which arrive as Error messages.
        ASSERT_FALSE(message->IsError());
        EXPECT_EQ(ResultOf(*message), c.result);
        EXPECT_EQ(StartUpLines(log), std::vector<std::string>{c.line});
        EXPECT_FALSE(qvn_IsPlatformInitialized());
        EXPECT_NE(Context::GetPublished(), nullptr);
        EXPECT_FALSE(AnyLineContains(log, kPassword));
        // The heartbeat belongs to a completed sign-in, so none may have been sent when the
        // failure is reported.
        EXPECT_TRUE(api.To("/user_heartbeat").empty());
    }
}

TEST(StandaloneCredentials, UnreachableServerGivesUnknown) {
    GlobalContextScope scope;
    LogCapture log;
    const qvnStandaloneInitParams params = Params(UnreachableBaseUrl());
    const qvnRequest id = qvn_Platform_InitializeStandaloneQuiven(&params);
    ASSERT_NE(id, 0u);
    std::unique_ptr<qvnMessage> message = WaitForMessage(id);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(ResultOf(*message), qvnPlatformInitializeResult_Unknown);
    const std::vector<std::string> lines = StartUpLines(log);
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 is a prefix test. Only the code 3 of a transport failure is fixed; the
    // text after it is left open.
    EXPECT_EQ(lines[0].rfind("InitializeStandaloneAsync: service token error: 3 ", 0), 0u)
        << lines[0];
    EXPECT_FALSE(qvn_IsPlatformInitialized());
}

TEST(StandaloneCredentials, ASecondStartUpReusesTheBootstrapContextAfterAFailure) {
    WebApiStub api;
    api.Reply("/login", JsonReply(401, R"({"error":{"code":100}})"));
    GlobalContextScope scope;
    LogCapture log;

    const qvnStandaloneInitParams params = Params(api.BaseUrl());
    const qvnRequest first = qvn_Platform_InitializeStandaloneQuiven(&params);
    // The first sign-in must be over before the /login reply is changed below, or it could pick up
    // the second reply and succeed.
    std::unique_ptr<qvnMessage> failed = WaitForMessage(first);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(ResultOf(*failed), qvnPlatformInitializeResult_InvalidCredentials);
    // Read with GetPublished because this Context is published but not initialized.
    Context* bootstrap = Context::GetPublished();
    ASSERT_NE(bootstrap, nullptr);

    api.Reply("/login", JsonReply(200, R"({"access_token":"user-token-2"})"));
    const qvnRequest second = qvn_Platform_InitializeStandaloneQuiven(&params);
    EXPECT_GT(second, first);
    // Checked before the wait, so the notice must already be logged when the call returns. Despite
    // its wording, the sign-in still runs here, because the earlier one never initialized the
    // Context.
    EXPECT_TRUE(log.Contains("Attempting to re-initialize the platform context, ignoring."));
    std::unique_ptr<qvnMessage> succeeded = WaitForMessage(second);
    ASSERT_NE(succeeded, nullptr);
    EXPECT_EQ(ResultOf(*succeeded), qvnPlatformInitializeResult_Success);
    // The same pointer as after the failure: the second attempt completes the existing Context
    // instead of publishing another.
    EXPECT_EQ(Context::GetPublished(), bootstrap);
    EXPECT_TRUE(bootstrap->IsInitialized());
}

TEST(StandaloneCredentials, AStartUpAfterSuccessKeepsTheRunningContext) {
    WebApiStub api;
    GlobalContextScope scope;
    LogCapture log;

    const qvnStandaloneInitParams params = Params(api.BaseUrl());
    std::unique_ptr<qvnMessage> first =
        WaitForMessage(qvn_Platform_InitializeStandaloneQuiven(&params));
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(ResultOf(*first), qvnPlatformInitializeResult_Success);
    PlatformIntegration* running = Context::Get()->GetPlatform();

    // A tripwire: if a repeated start-up signed in again, the user id would become 5151 and the
    // check for 4242 below would fail.
    api.Reply("/me", JsonReply(200, R"({"id":"5151"})"));
    const size_t signIns = api.To("/login").size();
    // Drops the lines of the first start-up, so that the count below covers the repeats alone.
    log.Clear();
    // Repeated start-ups on the running Context: no sign-in, no new workers, one line each,
    // and each host call still gets its answer.
    constexpr int kRepeats = 10;
    for (int i = 0; i < kRepeats; ++i) {
        std::unique_ptr<qvnMessage> again =
            WaitForMessage(qvn_Platform_InitializeStandaloneQuiven(&params));
        ASSERT_NE(again, nullptr);
        // The host gets Unknown although the platform is running, so this result alone does not
        // mean that the Context is unusable.
        EXPECT_EQ(ResultOf(*again), qvnPlatformInitializeResult_Unknown);
    }
    EXPECT_EQ(api.To("/login").size(), signIns);
    EXPECT_EQ(Context::Get()->GetPlatform(), running);
    EXPECT_EQ(Context::Get()->GetUserId(), 4242u);
    int reinitLines = 0;
    for (const auto& line : log.Lines()) {
        // The comparison adds 1 for a matching line and 0 otherwise; the total must equal the
        // number of repeats, one notice each.
        reinitLines += line.text == "Attempting to re-initialize the platform context, ignoring.";
    }
    EXPECT_EQ(reinitLines, kRepeats);
    EXPECT_EQ(StartUpLines(log), std::vector<std::string>{});
}

// ---- The access-token start-up -------------------------------------------------------------

TEST(StandaloneAccessToken, ArgumentErrorsAreLoggedAndAnsweredWithCode8) {
    const std::string appIdZero =
        std::string(
            "qvn_PlatformInitializeWithAccessToken: You passed in an app ID of 0.  Find "
            "or create your app ID at ") +
        StandaloneSettings::kDeveloperSiteHost + ".";
    const std::string nullToken =
        "qvn_PlatformInitializeWithAccessToken: you passed in nullptr for your access token.  "
        "Please consult the header to find out how to get an access token, or use one of the "
        "other initialization methods.";
    // Log lines and error text are separate fields because they can differ: an empty token
    // produces the error without a log line, and two wrong arguments produce two lines but one
    // error.
    struct Case {
        qvnID appId;
        const char* token;
        std::vector<std::string> lines;
        std::string errorText;
    };
    // With both arguments wrong, the token's line is logged before the application id's, yet the
    // error carries the application id's text.
    const Case cases[] = {
        {0, "host-token", {appIdZero}, appIdZero},
        {kAppId, nullptr, {nullToken}, nullToken},
        {kAppId, "", {}, nullToken},
        // The application id is looked at first.
        {0, nullptr, {nullToken, appIdZero}, appIdZero},
    };
    for (const Case& c : cases) {
        // Two rows share each error text, so the number of log lines is added to tell them apart:
        // 1 and 2 for the id, 1 and 0 for the token.
        SCOPED_TRACE(c.errorText + " / " + std::to_string(c.lines.size()));
        GlobalContextScope scope;
        LogCapture log;
        const qvnRequest id = qvn_PlatformInitializeWithAccessToken(c.appId, c.token);
        // Unlike the credentials start-up, which returns 0 for bad params, this one gives a real
        // id and reports the problem in a message.
        ASSERT_NE(id, 0u);
        std::unique_ptr<qvnMessage> message = WaitForMessage(id);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->GetType(), kTokenType);
        ASSERT_TRUE(message->IsError());
        const Error* error = message->GetError();
        EXPECT_EQ(error->code, 8);
        EXPECT_EQ(error->message, c.errorText);
        EXPECT_EQ(error->httpCode, -1);
        EXPECT_EQ(error->displayableMessage, "");
        EXPECT_EQ(StartUpLines(log), c.lines);
        EXPECT_FALSE(qvn_IsPlatformInitialized());
    }
}

// The export always uses the built-in base URL; its request is run here against the stub.
TEST(StandaloneAccessToken, RequestSignsInAsTheApplicationWithTheHostsToken) {
    WebApiStub api;
    GlobalContextScope scope;
    LogCapture log;

    // Takes the place of the exported call: the bootstrap Context accepts the request directly,
    // which allows the stub's base URL to be passed in.
    Context* context = CreateBootstrapContext();
    const qvnRequest id = context->ProcessInitRequest(
        std::make_unique<StandaloneInitializeWithServiceAccessTokenRequest>("host-token", kAppId,
                                                                            api.BaseUrl()));
    std::unique_ptr<qvnMessage> message = WaitForMessage(id);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->GetType(), kTokenType);
    ASSERT_FALSE(message->IsError());
    EXPECT_EQ(ResultOf(*message), qvnPlatformInitializeResult_Success);
    EXPECT_EQ(Context::Get()->GetUserId(), 4242u);

    // There is no /login: the host's token stands where the credentials start-up uses the token
    // that /login returned, for the application call and for the heartbeat.
    EXPECT_EQ(api.SignInPaths(),
              (std::vector<std::string>{"POST /authenticate_application", "GET /me"}));
    EXPECT_EQ(api.To("/authenticate_application").at(0).Header("Authorization"),
              "Bearer host-token");
    EXPECT_EQ(api.To("/me").at(0).Header("Authorization"), "Bearer app-token-1");
    ASSERT_TRUE(api.WaitFor("/user_heartbeat"));
    EXPECT_EQ(api.To("/user_heartbeat").at(0).Header("Authorization"), "Bearer host-token");
    EXPECT_FALSE(AnyLineContains(log, "host-token"));
}

// The status is 401 as for a refused login, but it comes from /authenticate_application, so the
// result is Unknown and not InvalidCredentials.
TEST(StandaloneAccessToken, RefusedTokenGivesUnknown) {
    WebApiStub api;
    api.Reply("/authenticate_application", JsonReply(401, R"({"error":{"code":190}})"));
    GlobalContextScope scope;
    LogCapture log;

    Context* context = CreateBootstrapContext();
    const qvnRequest id = context->ProcessInitRequest(
        std::make_unique<StandaloneInitializeWithServiceAccessTokenRequest>("stale-token", kAppId,
                                                                            api.BaseUrl()));
    std::unique_ptr<qvnMessage> message = WaitForMessage(id);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->GetType(), kTokenType);
    EXPECT_EQ(ResultOf(*message), qvnPlatformInitializeResult_Unknown);
    // Exactly one line, naming the step that failed; this body holds no token, so it is logged
    // unchanged.
    EXPECT_EQ(StartUpLines(log),
              std::vector<std::string>{
                  R"(InitializeStandaloneAsync: app token error: 190 {"error":{"code":190}})"});
    EXPECT_FALSE(qvn_IsPlatformInitialized());
}
