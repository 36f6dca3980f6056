/*
 * Tests the standalone platform from outside, through the requests it sends, the messages it
 * queues and the results it returns. Tests that need a web API start a local HTTPS server, build a
 * Context over the platform and compare the recorded requests with the expected method, path,
 * parameters and token. Handler operations go through the Context's single worker and answer
 * through the message queue, while result operations are called directly on the test thread. The
 * remaining tests build bare platforms to check identity, push credentials, logging and settings.
 * Context, message queue and push credentials are process-wide, so tests scope the Context, pop
 * their messages and use a credential token of their own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/curlhttpclient.h"
#include "messages/message.h"
#include "qvn_Message.h"
#include "runtime/context.h"
#include "runtime/queueasyncresponsehandler.h"
#include "runtime/threadpoolrequestprocessor.h"
#include "runtime/useroptions.h"
#include "standalone/standaloneplatform.h"
#include "standalone/standalonesettings.h"
#include "support/fakeheartbeatclock.h"
#include "support/httpsserver.h"
#include "support/logcapture.h"
#include "support/runtimefakes.h"
#include "support/testca.h"

using QVN::Platform::Context;
using QVN::Platform::Error;
using QVN::Platform::PlatformIntegration;
using QVN::Platform::QueueAsyncResponseHandler;
using QVN::Platform::QueueAsyncResponseHandlerPtr;
using QVN::Platform::StandalonePlatform;
using QVNTest::HttpReply;
using QVNTest::HttpsServer;
using QVNTest::RecordedRequest;
using QVNTest::TestCa;

namespace {

// Compared in full with the error's message, so a change of wording on the platform's side has to
// be made here too.
const char kNotSupported[] = "Not supported on this Platform.";
// The two tokens differ so that a check of the Authorization header shows which credential a
// request used: web API calls carry the user token, heartbeats the service token.
const char kUserToken[] = "user-token-7f3a";
const char kServiceToken[] = "svc-token-91b2";

// Takes a raw pointer so callers can pass the error of a temporary result, which lives until the
// end of the calling statement. A null error means the operation succeeded; the ASSERT then leaves
// this helper before the dereferences, but the calling test goes on with its next line.
void ExpectFixedError(const Error* error, const char* message) {
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, -1);
    EXPECT_EQ(error->message, message);
    EXPECT_EQ(error->httpCode, -1);
    EXPECT_EQ(error->displayableMessage, "");
}

// Gives 0 to 15 for a hex digit of either case and -1 for other characters. The -1 lets Unescape
// test for a valid escape before it does the arithmetic.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes one name or value that has already been split off the query. Run on a whole query, it
// would turn escaped separators into real ones.
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits still inside the text. An incomplete or invalid one, such
        // as "%4" at the end or "%zz", falls to the else branch and is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
            HexDigit(text[i + 2]) >= 0) {
            // For "%2C" this is 2 * 16 + 12 = 44, the comma. The index then skips the two digits,
            // and the loop's own step passes the percent sign.
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            // Form encoding writes a space as a plus sign; a literal plus arrives as "%2B" and is
            // handled by the branch above.
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

// The decoded query parameters of a recorded request.
std::map<std::string, std::string> QueryOf(const RecordedRequest& request) {
    std::map<std::string, std::string> out;
    size_t pos = 0;
    // For "fields=id%2Calias&x" the first round stores "fields" as "id,alias" and moves to 18; the
    // second finds no further ampersand, takes the rest and stores "x" as an empty string. An
    // empty query gives an empty map.
    while (pos < request.query.size()) {
        size_t amp = request.query.find('&', pos);
        // The last pair has no ampersand after it, so the end of the query serves as its end. The
        // position then becomes size + 1, which ends the loop.
        if (amp == std::string::npos) amp = request.query.size();
        const std::string pair = request.query.substr(pos, amp - pos);
        const size_t eq = pair.find('=');
        // Splitting comes before decoding, so an escaped "&" or "=" inside a value stays part of
        // it. With no "=", eq is npos and substr takes the whole pair as the name. A repeated name
        // keeps its last value.
        out[Unescape(pair.substr(0, eq))] =
            eq == std::string::npos ? "" : Unescape(pair.substr(eq + 1));
        pos = amp + 1;
    }
    return out;
}

// Returns the content of the first part with this name. The marker for a missing part differs from
// an empty string, so a failed comparison shows whether the part was left out or sent empty.
std::string Part(const RecordedRequest& request, const std::string& name) {
    for (const auto& part : request.parts) {
        if (part.name == name) return part.content;
    }
    return "<absent>";
}

// A global Context over a StandalonePlatform whose web API is the local HTTPS server, with one
// general worker, so requests run one after the other in the order they were submitted.
class StandaloneContextTest : public ::testing::Test {
protected:
    // The server must exist before Start, because the platform is built with the server's URL as
    // its API base.
    StandaloneContextTest() : server_(TestCa::Get().server) {}

    // `platform` null: the one-token platform (application id 0, no service token).
    Context* Start(std::unique_ptr<StandalonePlatform> platform = nullptr, qvnID userId = 42) {
        // This default has no service token, so no heartbeat is sent. Tests that use it can count
        // the recorded requests without allowing for background traffic.
        if (!platform) platform = std::make_unique<StandalonePlatform>(server_.Url(""), kUserToken);
        // Ownership passes on in the call below, so the raw pointer for the tests is taken now.
        // The user agent is read before the move for the same reason.
        platform_ = platform.get();
        auto http = std::make_unique<QVN::Platform::CurlHttpClient>(platform->GetUserAgent());
        context_ = Context::CreateAndInitialize(
            std::make_unique<QVN::Platform::ThreadPoolRequestProcessors>(1, 1),
            BackendComponents(userId, std::move(platform), std::move(http)));
        EXPECT_TRUE(context_->IsInitialized());
        // The fixture calls this hook itself once the Context is ready. In the heartbeat test the
        // first heartbeat goes out as a result, so server replies that matter for it must be set
        // before Start.
        platform_->OnContextInitialized(context_);
        return context_;
    }

    // Queues a call for the worker and returns its request id, which a test compares with the id
    // of the popped message to show that the answer belongs to this call.
    qvnRequest Submit(qvnMessageType type, BackendCall call) {
        return SubmitBackendCall(context_, type, std::move(call));
    }

    HttpsServer server_;
    // Declared after the server: the Context and its client's open connections go first.
    GlobalContextScope scope_;
    // Both pointers are borrowed views, null until Start has run. The test does not delete them.
    Context* context_ = nullptr;
    StandalonePlatform* platform_ = nullptr;
};

using Call = std::function<void(PlatformIntegration*, QueueAsyncResponseHandlerPtr)>;

}  // namespace

// Every handler operation but SetRichPresence drops its handler: no message ever reaches the
// host. SetRichPresence answers success with an empty text at once, also when the heartbeat
// cannot send (the one-token platform has no service token).
TEST_F(StandaloneContextTest, HandlerOperationsDropExceptRichPresence) {
    Start();
    // The lambdas take auto parameters and are converted to Call, which fixes the types to the
    // platform pointer and the response handler. The handler is moved into the operation, so the
    // lambda keeps no reference that could hold it alive.
    const std::vector<std::pair<const char*, Call>> drops = {
        {"LaunchCheckoutFlow", [](auto p, auto h) { p->LaunchCheckoutFlow("sku", std::move(h)); }},
        {"LaunchInvitableUserFlow",
         [](auto p, auto h) { p->LaunchInvitableUserFlow(1, std::move(h)); }},
        {"LaunchProfile", [](auto p, auto h) { p->LaunchProfile(1, std::move(h)); }},
        {"LaunchBlockFlow", [](auto p, auto h) { p->LaunchBlockFlow(1, std::move(h)); }},
        {"LaunchUnblockFlow", [](auto p, auto h) { p->LaunchUnblockFlow(1, std::move(h)); }},
        {"LaunchReportFlow", [](auto p, auto h) { p->LaunchReportFlow(1, nullptr, std::move(h)); }},
        {"StartRecordingForReportFlow",
         [](auto p, auto h) { p->StartRecordingForReportFlow(std::move(h)); }},
        {"CancelRecordingForReportFlow",
         [](auto p, auto h) { p->CancelRecordingForReportFlow("uuid", std::move(h)); }},
        {"StopRecordingAndLaunchReportFlow",
         [](auto p, auto h) {
             p->StopRecordingAndLaunchReportFlow(1, "uuid", true, std::move(h));
         }},
        {"LaunchFriendRequestFlow",
         [](auto p, auto h) { p->LaunchFriendRequestFlow(1, std::move(h)); }},
        {"GetLivestreamingStatus", [](auto p, auto h) { p->GetLivestreamingStatus(std::move(h)); }},
        {"IsLivestreamingAllowedForApplication",
         [](auto p, auto h) { p->IsLivestreamingAllowedForApplication("pkg", std::move(h)); }},
        {"StartLivestreaming",
         [](auto p, auto h) {
             p->StartLivestreaming(qvnLivestreamingAudience_Public,
                                   qvnLivestreamingMicrophoneStatus_MicrophoneOn, std::move(h));
         }},
        {"StopLivestreaming", [](auto p, auto h) { p->StopLivestreaming(std::move(h)); }},
        {"StartPartyLivestreaming",
         [](auto p, auto h) { p->StartPartyLivestreaming(std::move(h)); }},
        {"StopPartyLivestreaming", [](auto p, auto h) { p->StopPartyLivestreaming(std::move(h)); }},
        {"UpdateLivestreamingMicStatus",
         [](auto p, auto h) {
             p->UpdateLivestreamingMicStatus(qvnLivestreamingMicrophoneStatus_MicrophoneOff,
                                             std::move(h));
         }},
        {"UpdateLivestreamingCommentsVisibility",
         [](auto p, auto h) { p->UpdateLivestreamingCommentsVisibility(true, std::move(h)); }},
        {"ResumeLivestreaming", [](auto p, auto h) { p->ResumeLivestreaming(std::move(h)); }},
        {"PauseLivestreaming", [](auto p, auto h) { p->PauseLivestreaming(std::move(h)); }},
        {"ShareMediaToZentrova",
         [](auto p, auto h) {
             p->ShareMediaToZentrova("a", "b", qvnMediaContentType_Photo, 9, std::move(h));
         }},
        {"GetCloudStorage2UserDirectoryPath",
         [](auto p, auto h) { p->GetCloudStorage2UserDirectoryPath(std::move(h)); }},
        {"GetCurrentLanguagePack", [](auto p, auto h) { p->GetCurrentLanguagePack(std::move(h)); }},
        {"SetCurrentLanguagePack",
         [](auto p, auto h) { p->SetCurrentLanguagePack("en", std::move(h)); }},
        {"DownloadAssetFile", [](auto p, auto h) { p->DownloadAssetFile(1, std::move(h)); }},
        {"DownloadAssetFileById",
         [](auto p, auto h) { p->DownloadAssetFileById(1, std::move(h)); }},
        {"CancelAssetFileDownload",
         [](auto p, auto h) { p->CancelAssetFileDownload(1, std::move(h)); }},
        {"CancelAssetFileDownloadById",
         [](auto p, auto h) { p->CancelAssetFileDownloadById(1, std::move(h)); }},
        {"DeleteAssetFile", [](auto p, auto h) { p->DeleteAssetFile(1, std::move(h)); }},
        {"DeleteAssetFileById", [](auto p, auto h) { p->DeleteAssetFileById(1, std::move(h)); }},
        {"GetAssetFileStatus", [](auto p, auto h) { p->GetAssetFileStatus(1, std::move(h)); }},
        {"GetAssetFileStatusById",
         [](auto p, auto h) { p->GetAssetFileStatusById(1, std::move(h)); }},
        {"DownloadAssetFileByName",
         [](auto p, auto h) { p->DownloadAssetFileByName("f", std::move(h)); }},
        {"CancelAssetFileDownloadByName",
         [](auto p, auto h) { p->CancelAssetFileDownloadByName("f", std::move(h)); }},
        {"DeleteAssetFileByName",
         [](auto p, auto h) { p->DeleteAssetFileByName("f", std::move(h)); }},
        {"GetCurrentMapUuid", [](auto p, auto h) { p->GetCurrentMapUuid(std::move(h)); }},
        {"ShareMap", [](auto p, auto h) { p->ShareMap("m", std::move(h)); }},
        {"RequestMap", [](auto p, auto h) { p->RequestMap("m", std::move(h)); }},
        {"GetAssetFileStatusByName",
         [](auto p, auto h) { p->GetAssetFileStatusByName("f", std::move(h)); }},
        {"ListAssetFiles", [](auto p, auto h) { p->ListAssetFiles(std::move(h)); }},
        {"LaunchOtherApp", [](auto p, auto h) { p->LaunchOtherApp(5, nullptr, std::move(h)); }},
    };
    // These requests share a message type that differs from the rich-presence type below. If one
    // of them did answer, its message would come out of the queue first and fail the type check.
    for (const auto& drop : drops) Submit(qvnMessage_User_LaunchProfile, drop.second);
    const qvnRequest richPresenceId = Submit(qvnMessage_RichPresence_Set, [](auto p, auto h) {
        p->SetRichPresence(R"({"api_name":"lobby"})", std::move(h));
    });

    // The one worker runs the requests in order: once the rich-presence answer is there, every
    // dropping request has run.
    qvnMessageHandle message = PopOneMessage();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(qvn_Message_GetType(message), qvnMessage_RichPresence_Set);
    EXPECT_EQ(qvn_Message_GetRequestID(message), richPresenceId);
    EXPECT_FALSE(qvn_Message_IsError(message));
    qvn_FreeMessage(message);
    // An empty queue at this point completes the proof: the one worker has already run the
    // dropping calls, so none of them left a message behind the rich-presence answer.
    EXPECT_EQ(qvn_PopMessage(), nullptr);
    EXPECT_TRUE(server_.Requests().empty());  // no token for the heartbeat: nothing was sent
}

// Result operations only the local runtime service could serve answer the not-supported error;
// the fixed answers and the interface's defaults hold. The Context keeps the language tag.
TEST_F(StandaloneContextTest, ResultOperationsAndFixedAnswers) {
    Context* context = Start();
    EXPECT_EQ(context->GetLanguageTag(), "en-US-u-rg-uszzzz");
    PlatformIntegration& p = *platform_;

    ExpectFixedError(p.GetInstalledApplications().error.get(), kNotSupported);
    ExpectFixedError(p.GetViewerPurchasesDurableCache().error.get(), kNotSupported);
    ExpectFixedError(p.GetSessionKey().error.get(), kNotSupported);
    ExpectFixedError(p.RegisterSessionKey("key").error.get(), kNotSupported);
    ExpectFixedError(p.GetRegisteredPids().error.get(), kNotSupported);
    ExpectFixedError(p.SetSystemVoipPassthrough(true).error.get(), kNotSupported);
    ExpectFixedError(p.SetSystemVoipMicrophoneMuted(qvnVoipMuteState_Muted).error.get(),
                     kNotSupported);
    ExpectFixedError(p.SetSystemVoipSuppressed(true).error.get(), kNotSupported);
    ExpectFixedError(p.GetSystemVoipData(false).error.get(), kNotSupported);
    ExpectFixedError(p.GetSystemVoipStatus().error.get(), kNotSupported);
    ExpectFixedError(p.StartPartyVoip(3).error.get(), kNotSupported);
    ExpectFixedError(p.StopPartyVoip().error.get(), kNotSupported);

    // A second group of operations answers with a different fixed text. Code, HTTP code and
    // displayable message are the same in both groups, so the text alone tells them apart.
    const char* const ni = "Not implemented on this platform yet.";
    ExpectFixedError(p.GetSystemPermissionStatus(qvnPermissionType_Microphone).error.get(), ni);
    ExpectFixedError(p.GetSystemVoipPassthrough().error.get(), ni);
    ExpectFixedError(p.GetSystemVoipMicrophoneMuted().error.get(), ni);
    ExpectFixedError(p.SetPartyVoipVolume(0.5f).error.get(), ni);
    ExpectFixedError(p.GetPartyVoipVolume().error.get(), ni);

    auto version = p.GetApplicationVersion();
    // The value is dereferenced next, so a failed result has to end the test here.
    ASSERT_TRUE(version.ok());
    EXPECT_EQ(
        *version.value,
        R"({"currentVersion":"","currentVersionCode":0,"latestVersion":"","latestVersionCode":0})");
    EXPECT_EQ(p.GetApplicationVersionCode(), 0);
    auto tag = p.GetLanguageTag();
    ASSERT_TRUE(tag.ok());
    EXPECT_EQ(*tag.value, "en-US-u-rg-uszzzz");
    EXPECT_FALSE(p.GetVGValue("quiven_enable_p2p_dtx"));
    EXPECT_FALSE(p.IsPartyChatSupported());
    EXPECT_FALSE(p.GetInitialAudioFlag());
    EXPECT_EQ(p.GetLaunchDetails(), nullptr);
    EXPECT_EQ(p.GetMicrophonePCMShared(nullptr, 0, 0), 0u);
    EXPECT_EQ(p.GetMicrophoneSocketFDShared(1), -1);
    EXPECT_EQ(p.CreateAudioRecord(), nullptr);
    EXPECT_FALSE(p.IsWebRtcLoggingEnabled());
    EXPECT_TRUE(p.Reserved64());
    EXPECT_EQ(p.Reserved65(), 0u);
    EXPECT_EQ(p.Reserved96(), 0u);
    EXPECT_STREQ(p.GetPackageName(), QVN::Platform::StandaloneSettings::kPackageName);
    // Operations that do nothing.
    p.RequestAudioSettings();
    p.NotifyLiveVideoStream("stream", 7, true);
    p.NotifyPartyChatState(1, 2, 3);
    p.StopMicrophoneShared(0);
    p.LaunchSystemPermissionDeeplink(4, qvnPermissionType_Microphone);
    p.Reserved69();
}

// The identity: token, base URL and user agent as built; the user id once the Context is
// initialized, except for the test token that stands for no user.
TEST(StandalonePlatform, IdentityAndUserAgent) {
    StandalonePlatform one("https://api.example.test", "tok");
    auto token = one.GetAccessToken();
    ASSERT_TRUE(token.ok());
    EXPECT_EQ(*token.value, "tok");
    EXPECT_STREQ(one.GetApiBaseUrl(), "https://api.example.test");
    // The two-argument constructor gives application id 0 and the engine name "Unknown". The
    // four-argument one below changes just the id in this string.
    EXPECT_EQ(one.GetUserAgent(),
              "QVNPlatform/1.42.0.0 [ZVAN/0;PLATFORM/STANDALONE;ENGINE/Unknown;]");
    // No Context has been initialized for this platform yet, so there is no user id to report, and
    // null says so.
    EXPECT_EQ(one.GetUserID(), nullptr);

    StandalonePlatform app("https://api.example.test", 1234567, "tok", "svc");
    EXPECT_EQ(app.GetUserAgent(),
              "QVNPlatform/1.42.0.0 [ZVAN/1234567;PLATFORM/STANDALONE;ENGINE/Unknown;]");
    EXPECT_EQ(QVN::Platform::MakeStandaloneUserAgent(5, "Test"),
              "QVNPlatform/1.42.0.0 [ZVAN/5;PLATFORM/STANDALONE;ENGINE/Test;]");

    struct Case {
        const char* token;
        qvnID userId;
        const char* expected;  // null: GetUserID stays null
    };
    // Id 0 has to come out as the text "0", not as null. The largest 64-bit value, 2^64 - 1, shows
    // that the id is formatted as unsigned; a signed conversion would print "-1". The last row has
    // a valid id and still expects null, because its token decides.
    const Case cases[] = {
        {"tok", 42, "42"},
        {"tok", 0, "0"},
        {"tok", 18446744073709551615ull, "18446744073709551615"},
        {"mock_bearer_value", 42, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        // Created inside the loop so that the Context of one row is gone before the next row
        // creates its own.
        GlobalContextScope scope;
        auto platform = std::make_unique<StandalonePlatform>("https://127.0.0.1:1", c.token);
        StandalonePlatform* raw = platform.get();
        Context* context = Context::CreateAndInitialize(
            std::make_unique<QVN::Platform::ThreadPoolRequestProcessors>(1, 1),
            BackendComponents(c.userId, std::move(platform)));
        raw->OnContextInitialized(context);
        if (c.expected == nullptr) {
            EXPECT_EQ(raw->GetUserID(), nullptr);
        } else {
            ASSERT_NE(raw->GetUserID(), nullptr);
            EXPECT_STREQ(raw->GetUserID(), c.expected);
        }
    }
}

// Push credentials: one process-wide table keyed by access token, outliving the platforms.
TEST(StandalonePlatform, PushCredentialsByAccessToken) {
    // The table outlives this test, so the token must not be one for which another test stores
    // credentials; the first check expects an empty entry.
    const std::string token = "cred-token-3e8d";
    {
        StandalonePlatform first("https://127.0.0.1:1", token);
        EXPECT_TRUE(first.GetZvnsCredentials().IsNone());
        first.SetZvnsCredentials({77, "conn-secret", "device-1"});
        EXPECT_EQ(first.GetZvnsCredentials(),
                  QVN::ZVNS::Credentials(77, "conn-secret", "device-1"));
    }
    // Built with another constructor, another application id and a service token, yet it finds the
    // entry stored by the destroyed platform. The access token alone is the key.
    StandalonePlatform second("https://127.0.0.1:1", 9, token, "svc");
    EXPECT_EQ(second.GetZvnsCredentials(), QVN::ZVNS::Credentials(77, "conn-secret", "device-1"));
    second.SetZvnsCredentials({78, "other", "device-2"});  // replaces
    StandalonePlatform third("https://127.0.0.1:1", token);
    EXPECT_EQ(third.GetZvnsCredentials(), QVN::ZVNS::Credentials(78, "other", "device-2"));

    // A longer token that begins with the stored one finds nothing, so keys are matched whole and
    // not by prefix.
    StandalonePlatform stranger("https://127.0.0.1:1", token + "-other");
    EXPECT_TRUE(stranger.GetZvnsCredentials().IsNone());
}

// Events are logged locally as one JSON object: a pair named "event_type" wins over the
// argument, later keys overwrite earlier ones, and secrets are masked.
TEST(StandalonePlatform, EventsAreLoggedLocally) {
    struct Case {
        const char* name;
        std::vector<qvnLogItem> items;
        const char* expected;
    };
    // The expected texts have their keys in sorted order, whatever the order of the pairs: "b"
    // then "a" comes out as "a" then "b". Under "secrets" the value of access_token is masked
    // whole, while the JSON text inside another value loses just its password and keeps its id and
    // its key order.
    const Case cases[] = {
        {"plain", {{"b", "2"}, {"a", "1"}}, R"({"a":"1","b":"2","event_type":"evt"})"},
        {"no pairs", {}, R"({"event_type":"evt"})"},
        {"event_type pair",
         {{"event_type", "override"}, {"a", "1"}},
         R"({"a":"1","event_type":"override"})"},
        {"duplicate key", {{"a", "1"}, {"a", "2"}}, R"({"a":"2","event_type":"evt"})"},
        {"null value", {{"a", nullptr}}, R"({"a":"","event_type":"evt"})"},
        {"secrets",
         {{"access_token", "abc"}, {"json", R"({"password":"pw","id":"7"})"}},
         R"({"access_token":"***","event_type":"evt","json":"{\"password\":\"***\",\"id\":\"7\"}"})"},
    };
    StandalonePlatform platform("https://127.0.0.1:1", "tok");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int app = 0; app < 2; ++app) {
            // A fresh capture for each call keeps earlier lines out, so exactly one line is
            // expected. Both entry points must write the same text, including the same prefix.
            LogCapture log;
            if (app == 0) {
                // With no pairs the vector's data pointer may be null; the count of 0 goes with
                // it.
                platform.LogPlatformEvent("evt", c.items.data(), c.items.size());
            } else {
                platform.LogAppEvent("evt", c.items.data(), c.items.size());
            }
            const auto lines = log.Lines();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].tag, "standaloneplatform");
            EXPECT_EQ(lines[0].text, std::string("LogToTallyrig(): ") + c.expected);
        }
    }
}

// The input has no line break and the captured text ends with one, so the method adds it. The text
// itself goes out without a prefix.
TEST(StandalonePlatform, LogToConsoleWritesALineToStandardError) {
    StandalonePlatform platform("https://127.0.0.1:1", "tok");
    ::testing::internal::CaptureStderr();
    platform.LogToConsole("[sometag] hello");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[sometag] hello\n");
}

// SetRichPresence hands the text to the heartbeat, which sends it at once with the service
// token and the current push token; the host is told of success even though the send failed.
TEST_F(StandaloneContextTest, RichPresenceGoesThroughTheHeartbeat) {
    // Set before Start because the first heartbeat is sent during start-up. Both heartbeats in
    // this test get the 503, and the host must still see success.
    server_.SetReply(HttpReply{503, "down", "text/plain", {}});
    // Shared with the platform so the test can watch the heartbeat's waits. The test does not move
    // this clock forward, so no further regular heartbeat is expected among the requests counted
    // below.
    auto clock = std::make_shared<FakeHeartbeatClock>();
    Start(std::make_unique<StandalonePlatform>(server_.Url(""), 9, kUserToken, kServiceToken,
                                               QVN::Platform::MakeStandaloneUserAgent(9, "Unknown"),
                                               clock));
    // The heartbeat runs apart from the test thread. Waiting until it has set its next deadline
    // ensures the first request is recorded before it is counted, and that it cannot be mistaken
    // for the rich-presence one.
    ASSERT_TRUE(clock->WaitForDeadlines(1));  // the first regular heartbeat went out
    ASSERT_EQ(server_.Requests().size(), 1u);

    // Set before the submit so that the next heartbeat carries it; the part checked below would
    // otherwise lack the token.
    platform_->SetPushToken("push-xyz");
    const qvnRequest id = Submit(qvnMessage_RichPresence_Set, [](auto p, auto h) {
        p->SetRichPresence(R"({"api_name":"arena"})", std::move(h));
    });
    qvnMessageHandle message = PopOneMessage();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(qvn_Message_GetRequestID(message), id);
    EXPECT_FALSE(qvn_Message_IsError(message));
    qvn_FreeMessage(message);

    const auto requests = server_.Requests();
    // One request from start-up and one caused by SetRichPresence. Index 1 is therefore the one
    // with the rich-presence text and the push token.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/user_heartbeat");
    EXPECT_EQ(requests[1].Header("Authorization"), std::string("Bearer ") + kServiceToken);
    EXPECT_EQ(Part(requests[1], "app_id_override"), "9");
    EXPECT_EQ(Part(requests[1], "push_token"), "push-xyz");
    EXPECT_EQ(Part(requests[1], "rich_presence_options"), R"({"api_name":"arena"})");
}

// GetLoggedInUser: GET "me" with the user fields and the current room, under the access token;
// the reply text or the call's error comes back unchanged.
TEST_F(StandaloneContextTest, LoggedInUser) {
    Start();
    const std::string body = R"({"id":"42","alias":"someone"})";
    server_.SetReply(HttpReply{200, body, "application/json", {}});
    auto user = platform_->GetLoggedInUser();
    ASSERT_TRUE(user.ok());
    EXPECT_EQ(*user.value, body);

    const auto requests = server_.Requests();
    // One request in total: the default platform sends no heartbeat, so the call itself is the
    // whole traffic.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/v1.20/me");
    // Indexing the returned map yields an empty string for a missing parameter, so its absence
    // shows up as a failed comparison and not as a crash.
    EXPECT_EQ(QueryOf(requests[0])["fields"],
              "id,alias,presence,presence_deeplink_message,presence_destination_api_name,"
              "presence_status,profile_url,profile_url_small,current_room");
    EXPECT_EQ(requests[0].Header("Authorization"), std::string("Bearer ") + kUserToken);

    server_.SetReply(HttpReply{500, "broken", "text/plain", {}});
    auto failed = platform_->GetLoggedInUser();
    ASSERT_FALSE(failed.ok());
    // The HTTP status is passed through next to the platform's own code. The linked-accounts test
    // expects the same code for a 403.
    EXPECT_EQ(failed.error->code, 6);
    EXPECT_EQ(failed.error->httpCode, 500);
}

// Linked accounts: without ZENTROVA a fixed empty list and no call; with it one "graphql" POST
// whose reply is reduced to the one ZENTROVA account.
TEST_F(StandaloneContextTest, LinkedAccounts) {
    Start();
    qvnUserOptions none;
    none.serviceProviders = {qvnServiceProvider_Google};
    auto empty = platform_->GetLinkedAccounts(&none);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty.value, "\n      {\"data\":[]}\n    ");
    // The white space counts: 1 line break, 6 spaces, 11 characters of JSON, 1 line break and 4
    // spaces make 23. Hosts get this text as it is, so it must not be tidied.
    EXPECT_EQ(empty.value->size(), 23u);
    EXPECT_TRUE(server_.Requests().empty());

    struct Case {
        const char* name;
        std::string reply;
        std::string expected;  // empty: the parse error
    };
    // Valid JSON without the account still succeeds, with empty strings for the id and the token,
    // even where "data" is an array and has no viewer to look up. A reply that cannot be parsed is
    // the one case that fails. Successful texts end in a line break.
    const Case cases[] = {
        {"account",
         R"({"data":{"viewer":{"linked_accounts_info":{"zentrova_account":)"
         R"({"zentrova_id":"991","access_token":"zt"}}}}})",
         R"({"data":[{"access_token":"zt","service_provider":"ZENTROVA","user_id":"991"}]})"
         "\n"},
        {"no account", R"({"data":{"viewer":{}}})",
         R"({"data":[{"access_token":"","service_provider":"ZENTROVA","user_id":""}]})"
         "\n"},
        {"not an object", R"({"data":[1,2]})",
         R"({"data":[{"access_token":"","service_provider":"ZENTROVA","user_id":""}]})"
         "\n"},
        {"not JSON", "<html>", ""},
    };
    qvnUserOptions zentrova;
    // Google is listed as well to show that it adds no entry; the result holds the ZENTROVA
    // account alone.
    zentrova.serviceProviders = {qvnServiceProvider_Google, qvnServiceProvider_Zentrova};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.SetReply(HttpReply{200, c.reply, "application/json", {}});
        auto result = platform_->GetLinkedAccounts(&zentrova);
        if (c.expected.empty()) {
            ASSERT_FALSE(result.ok());
            // A parse failure has its own code and an HTTP code of -1, although the server
            // answered 200. That separates it from the failed HTTP call at the end of this test.
            EXPECT_EQ(result.error->code, 1);
            EXPECT_EQ(result.error->message, "Failed to parse json response");
            EXPECT_EQ(result.error->httpCode, -1);
        } else {
            ASSERT_TRUE(result.ok());
            EXPECT_EQ(*result.value, c.expected);
        }
    }
    const auto requests = server_.Requests();
    // One POST for each of the four rows, the unparseable reply included, so a parse failure is
    // not retried. The Google-only call above added none.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1.20/graphql");
    // The query document travels as a URL parameter even though the method is POST, so it is read
    // from the query string and not from the body.
    EXPECT_EQ(QueryOf(requests[0])["doc"],
              "query { viewer { linked_accounts_info { zentrova_account { zentrova_id, "
              "access_token } } } }");

    server_.SetReply(HttpReply{403, "nope", "text/plain", {}});
    auto failed = platform_->GetLinkedAccounts(&zentrova);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error->code, 6);
    EXPECT_EQ(failed.error->httpCode, 403);
}

// The web-API operations need an initialized Context; the fixed empty list does not.
TEST(StandalonePlatform, WebApiOperationsNeedAContext) {
    GlobalContextScope scope;
    StandalonePlatform platform("https://127.0.0.1:1", "tok");
    const char* const expected = "Context::Get: Called before context was initialized";
    // Caught by hand because the message is checked as well as the type. Without the ADD_FAILURE a
    // call that does not throw would pass unnoticed.
    try {
        platform.GetLoggedInUser();
        ADD_FAILURE() << "no exception";
    } catch (const QVNPlatformException& e) {
        EXPECT_STREQ(e.what(), expected);
    }
    try {
        platform.GetLinkedAccountsFor({qvnServiceProvider_Zentrova});
        ADD_FAILURE() << "no exception";
    } catch (const QVNPlatformException& e) {
        EXPECT_STREQ(e.what(), expected);
    }
    // Null options count as a list without ZENTROVA, so the fixed text comes back before a Context
    // is needed.
    auto empty = platform.GetLinkedAccounts(nullptr);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty.value, "\n      {\"data\":[]}\n    ");
}

// The settings the start-up paths read.
TEST(StandaloneSettings, Defaults) {
    namespace S = QVN::Platform::StandaloneSettings;
    const std::string base = S::kDefaultApiBaseUrl;
    // Searching backwards from position 0 can match at the very start only, which makes this a
    // prefix test: 0 means the URL begins with the scheme.
    EXPECT_EQ(base.rfind("https://", 0), 0u);
    EXPECT_NE(base.back(), '/');
    // Application tokens have the form prefix, bar, application id, bar, with nothing after the
    // last bar. The id "12" gives the prefix followed by "|12|".
    EXPECT_EQ(S::ClientApplicationAccessToken(),
              std::string(S::kAppTokenPrefix) + "|" + S::kClientAppIdText + "|");
    EXPECT_EQ(S::MakeApplicationAccessToken("12"), std::string(S::kAppTokenPrefix) + "|12|");
}
