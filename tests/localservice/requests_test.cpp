// The request operations of the local-service back end against the stand-in service: what each
// sends, how each answers a success and a failure, and which are dropped.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "localservice/localservicefixture.h"
#include "localservice/windowsplatform.h"
#include "qvn_Error.h"
#include "qvn_Message.h"
#include "qvn_MessageType.h"
#include "runtime/optionsrecords.h"

using namespace QVNTest;
using QVN::Platform::PlatformIntegration;
using QVN::Platform::QueueAsyncResponseHandlerPtr;
using QVN::Platform::WindowsPlatform;

namespace {

// Every reply below carries this payload.
Json::Value ReplyPayload() {
    // One reply serves operations that read different parts of it: some report "data" as JSON
    // text, some the text of "value", one the whole payload. "extra" shows up only in the last
    // case, so a handler that reports the wrong part is noticed.
    return Parsed(R"({"data": {"k": 1}, "value": "v", "extra": true})");
}

// A string-payload type: the message holds the success text exactly.
constexpr qvnMessageType kTextType = qvnMessage_User_GetAccessToken;

// Both sides of a comparison go through this writer, so spacing and member order in the expected
// text do not matter. It adds no line end, which is why the expected texts below carry their own
// "\n" where an operation writes one.
std::string Compact(const Json::Value& value) {
    return QVN::Platform::WriteJsonCompact(value);
}

// `dataJson` is pasted in as it is and must be valid JSON; `type` and `target` are not escaped.
// Parsing and writing the result again removes the line breaks of the raw strings in the table.
// "start_recording" thus gives
// {"data":{...},"generic_request_type":"start_recording","target_app":...}.
std::string GenericBody(const char* type, const char* target, const std::string& dataJson) {
    return Compact(Parsed(std::string("{\"data\": ") + dataJson + ", \"generic_request_type\": \"" +
                          type + "\", \"target_app\": \"" + target + "\"}"));
}

// One row of the table that drives both handler tests. `requestName` is used twice, to script the
// service's answer and to look up what it received, and several rows may share it. `call` must
// hand the handler on, since the answer comes back through it.
struct HandlerCase {
    const char* label;
    std::function<void(PlatformIntegration*, QueueAsyncResponseHandlerPtr)> call;
    const char* requestName;
    std::string requestData;  // compact JSON
    std::string success;      // the text the handler reports
};

// Operations that report JSON end their text with a line break, while those that report a plain
// string do not. Comparing the exact text keeps that difference fixed.
const std::string kData = "{\"k\":1}\n";
const std::string kPayload = "{\"data\":{\"k\":1},\"extra\":true,\"value\":\"v\"}\n";

// The lambdas that need an options record capture it by value. They run after this function has
// returned, so the address they pass must be that of their own copy and not of the local variable
// here.
std::vector<HandlerCase> HandlerCases() {
    qvnAbuseReportOptions report;
    report.preventPeopleChooser = true;
    report.reportType = qvnAbuseReportType_User;
    qvnApplicationOptions app;
    app.deeplinkMessage = "go";
    const std::string vell = "quiven-vell";
    // The success texts differ on purpose. The invitable users flow reports an empty text whatever
    // the reply holds, the cloud storage path reports v without quotes, and launching another app
    // reports the same member as JSON, with quotes and a line break. Numbers differ as well: the
    // room id and application id are sent as JSON numbers, the user and asset ids as strings.
    return {
        {"checkout", [](auto* p, auto h) { p->LaunchCheckoutFlow("sku1", std::move(h)); },
         "/life_cycle/iap/start", R"({"data":{"app_id":"1234","sku":"sku1"}})", kData},
        {"invitable users",
         [](auto* p, auto h) { p->LaunchInvitableUserFlow(12345, std::move(h)); },
         "/life_cycle/invitable_users/start", R"({"data":{"app_id":"1234","room_id":12345}})", ""},
        {"block", [](auto* p, auto h) { p->LaunchBlockFlow(12345, std::move(h)); },
         "/life_cycle/block/start", R"({"data":{"blockee_id":"12345","source":"sdk_deeplink"}})",
         kData},
        {"unblock", [](auto* p, auto h) { p->LaunchUnblockFlow(77, std::move(h)); },
         "/life_cycle/unblock/start", R"({"data":{"source":"sdk_deeplink","unblockee_id":"77"}})",
         kData},
        {"report",
         [report](auto* p, auto h) {
             // This is the largest 64-bit unsigned value. It is expected back as a decimal string
             // with all its digits, so a conversion through a signed or floating-point type would
             // show.
             p->LaunchReportFlow(18446744073709551615ull, &report, std::move(h));
         },
         "/platform_plugin/generic_request",
         GenericBody("launch_developer_report_flow", "quiven-vell",
                     R"({"abuse_report_type":"USER","app_id":"1234","prevent_people_chooser":true,
                         "source":"sdk_deeplink","user_id":"18446744073709551615"})"),
         kData},
        {"start recording", [](auto* p, auto h) { p->StartRecordingForReportFlow(std::move(h)); },
         "/platform_plugin/generic_request",
         GenericBody("start_recording", "quiven-platform-runtime",
                     R"({"video_type":"abuse_report_video"})"),
         kData},
        {"cancel recording",
         [](auto* p, auto h) { p->CancelRecordingForReportFlow("u-1", std::move(h)); },
         "/platform_plugin/generic_request",
         GenericBody("cancel_recording", "quiven-platform-runtime", R"({"recording_uuid":"u-1"})"),
         kData},
        {"stop recording without a recording",
         [](auto* p, auto h) { p->StopRecordingAndLaunchReportFlow(7, "", false, std::move(h)); },
         "/platform_plugin/generic_request",
         GenericBody("launch_developer_report_flow", "quiven-vell",
                     R"({"app_id":"1234","prevent_people_chooser":false,"prevent_recording":true,
                         "recording_uuid":"","source":"sdk_deeplink","user_id":"7"})"),
         kData},
        {"friend request", [](auto* p, auto h) { p->LaunchFriendRequestFlow(7, std::move(h)); },
         "/platform_plugin/generic_request",
         GenericBody("launch_developer_friend_request_flow", "quiven-vell",
                     R"({"source":"sdk_deeplink","user_id":"7"})"),
         kData},
        {"cloud storage path",
         [](auto* p, auto h) { p->GetCloudStorage2UserDirectoryPath(std::move(h)); },
         "/platform_plugin/cloud_storage2/get_user_path", "{}", "v"},
        {"current language pack", [](auto* p, auto h) { p->GetCurrentLanguagePack(std::move(h)); },
         "/language_packs/get_current", "{}", kData},
        {"set language pack",
         [](auto* p, auto h) { p->SetCurrentLanguagePack("de_DE", std::move(h)); },
         "/language_packs/set_current", R"({"tag":"de_DE"})", kData},
        {"download by id", [](auto* p, auto h) { p->DownloadAssetFileById(5, std::move(h)); },
         "/asset_files/download_by_id", R"({"asset_id":"5"})", kData},
        {"cancel by id", [](auto* p, auto h) { p->CancelAssetFileDownloadById(5, std::move(h)); },
         "/asset_files/download_cancel_by_id", R"({"asset_id":"5"})", kData},
        {"delete by id", [](auto* p, auto h) { p->DeleteAssetFileById(5, std::move(h)); },
         "/asset_files/delete_by_id", R"({"asset_id":"5"})", kData},
        {"status by id", [](auto* p, auto h) { p->GetAssetFileStatusById(5, std::move(h)); },
         "/asset_files/status_by_id", R"({"asset_id":"5"})", kData},
        {"download by name",
         [](auto* p, auto h) { p->DownloadAssetFileByName("a.pak", std::move(h)); },
         "/asset_files/download_by_name", R"({"asset_filename":"a.pak"})", kData},
        {"cancel by name",
         [](auto* p, auto h) { p->CancelAssetFileDownloadByName("a.pak", std::move(h)); },
         "/asset_files/download_cancel_by_name", R"({"asset_filename":"a.pak"})", kData},
        {"delete by name", [](auto* p, auto h) { p->DeleteAssetFileByName("a.pak", std::move(h)); },
         "/asset_files/delete_by_name", R"({"asset_filename":"a.pak"})", kData},
        {"status by name",
         [](auto* p, auto h) { p->GetAssetFileStatusByName("a.pak", std::move(h)); },
         "/asset_files/status_by_name", R"({"asset_filename":"a.pak"})", kData},
        {"list", [](auto* p, auto h) { p->ListAssetFiles(std::move(h)); }, "/asset_files/list",
         "{}", kPayload},
        {"launch other app", [app](auto* p, auto h) { p->LaunchOtherApp(99, &app, std::move(h)); },
         "/rooms/deeplink_into_other_app", R"({"application_id":99,"deeplink_message":"go"})",
         "\"v\"\n"},
        {"rich presence",
         [](auto* p, auto h) { p->SetRichPresence(R"({"api_name":"lobby"})", std::move(h)); },
         "/heartbeat/set_rich_presence",
         R"({"app_id":"1234","rich_presence_json":"{\"api_name\":\"lobby\"}"})", "v"},
    };
}

// On replaces earlier messages of the same name, so rows that share a request name leave a single
// entry. That works only because every row is given the same message.
Script AnswerAll(const std::vector<HandlerCase>& cases, const Json::Value& message) {
    Script script;
    for (const auto& c : cases) script.On(c.requestName, {message});
    return script;
}

}  // namespace

// Two styles of test share this class. Operations that take a handler are submitted through a
// Context and observed as popped messages; operations that return a Result are called directly,
// mostly on a WindowsPlatform built on the stack without any Context. The VoIP setters need a
// Context because they hand state to its voice face. In both styles the service must be started
// before the back end is built.
class LocalServiceRequests : public LocalServiceTest {};

TEST_F(LocalServiceRequests, HandlerOperationsSendTheirRequestAndAnswerTheirSuccess) {
    const std::vector<HandlerCase> cases = HandlerCases();
    StartService(AnswerAll(cases, Response(ReplyPayload())));
    QVN::Platform::Context* context = StartContext();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Rows that share a request name add to the same list, so the count before the call is
        // what makes "exactly one more" checkable.
        const size_t before = Received(c.requestName).size();
        const qvnRequest id = SubmitBackendCall(context, kTextType, c.call);
        PoppedMessage message{PopOneMessage()};
        // Rows run one at a time: the message is popped before the next call is submitted. By the
        // time it is here the service has answered, so its list of received requests already holds
        // this one.
        ASSERT_NE(message.handle, nullptr);
        EXPECT_EQ(qvn_Message_GetRequestID(message.handle), id);
        ASSERT_FALSE(qvn_Message_IsError(message.handle));
        // The message type carries the handler's text unchanged, which allows an exact comparison
        // including the final line break.
        EXPECT_EQ(std::string(qvn_Message_GetString(message.handle)), c.success);
        const std::vector<Json::Value> sent = Received(c.requestName);
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(Compact(sent.back()["requestData"]), Compact(Parsed(c.requestData)));
    }
}

TEST_F(LocalServiceRequests, HandlerOperationsPassTheServiceErrorOn) {
    const std::vector<HandlerCase> cases = HandlerCases();
    // Every name answers with the same error, so the loop shows that no operation replaces the
    // service's code or text with its own.
    StartService(AnswerAll(cases, ErrorResponse(17, "no such asset")));
    QVN::Platform::Context* context = StartContext();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SubmitBackendCall(context, kTextType, c.call);
        PoppedMessage message{PopOneMessage()};
        ASSERT_NE(message.handle, nullptr);
        ASSERT_TRUE(qvn_Message_IsError(message.handle));
        qvnErrorHandle error = qvn_Message_GetError(message.handle);
        EXPECT_EQ(qvn_Error_GetCode(error), 17);
        EXPECT_STREQ(qvn_Error_GetMessage(error), "no such asset");
        // The service's error has a code and a text but no HTTP status, and -1 stands in that
        // place.
        EXPECT_EQ(qvn_Error_GetHttpCode(error), -1);
    }
}

TEST_F(LocalServiceRequests, EveryOperationFailsWithNotConnectedWithoutTheService) {
    // With no service running, StartContext skips its Settle call and still yields an initialized
    // Context. The missing connection shows only when an operation is used.
    QVN::Platform::Context* context = StartContext();
    SubmitBackendCall(context, kTextType,
                      [](auto* p, auto h) { p->LaunchBlockFlow(1, std::move(h)); });
    PoppedMessage message{PopOneMessage()};
    ASSERT_NE(message.handle, nullptr);
    ASSERT_TRUE(qvn_Message_IsError(message.handle));
    EXPECT_EQ(qvn_Error_GetCode(qvn_Message_GetError(message.handle)), 1);
    EXPECT_STREQ(qvn_Error_GetMessage(qvn_Message_GetError(message.handle)), "Wex not connected");
    EXPECT_TRUE(platform_->GetSessionKey().error != nullptr);
    // This operation returns a plain number and has no way to report an error, so a failed request
    // shows as 0. GetSessionKey above returns a Result and can carry the error.
    EXPECT_EQ(platform_->GetApplicationVersionCode(), 0);
}

TEST_F(LocalServiceRequests, ReplyShapesOfDataAndValueMembers) {
    // No "data" reads as null; no "value" as the empty text.
    StartService(Script()
                     .Answer("/life_cycle/block/start", Parsed(R"({"other": 1})"))
                     .Answer("/heartbeat/set_rich_presence", Parsed(R"({"other": 1})")));
    QVN::Platform::Context* context = StartContext();
    SubmitBackendCall(context, kTextType,
                      [](auto* p, auto h) { p->LaunchBlockFlow(1, std::move(h)); });
    PoppedMessage block{PopOneMessage()};
    ASSERT_NE(block.handle, nullptr);
    // The block flow writes its member as JSON, so a missing one becomes the word null and a line
    // break. Rich presence, checked below, reports the string itself and so gives a text of length
    // zero.
    EXPECT_STREQ(qvn_Message_GetString(block.handle), "null\n");
    SubmitBackendCall(context, kTextType,
                      [](auto* p, auto h) { p->SetRichPresence("", std::move(h)); });
    PoppedMessage presence{PopOneMessage()};
    ASSERT_NE(presence.handle, nullptr);
    EXPECT_STREQ(qvn_Message_GetString(presence.handle), "");
}

TEST_F(LocalServiceRequests, StopRecordingStopsFirstAndGoesOnWhenThatFails) {
    // Both generic requests share one name; the stand-in fails them both, so the report flow's
    // own answer is that error too.
    StartService(Script().On("/platform_plugin/generic_request", {ErrorResponse(3, "busy")}));
    // The capture must be in place before the operation runs, since the failure to stop is
    // reported only as a diagnostic line and not to the caller.
    DiagnosticCapture diagnostics;
    QVN::Platform::Context* context = StartContext();
    SubmitBackendCall(context, kTextType, [](auto* p, auto h) {
        // A recording id that is not empty is what adds the first step. The table row with an
        // empty id sends the report request alone, and this call sends two.
        p->StopRecordingAndLaunchReportFlow(9, "rec-1", true, std::move(h));
    });
    PoppedMessage message{PopOneMessage()};
    ASSERT_NE(message.handle, nullptr);
    EXPECT_TRUE(qvn_Message_IsError(message.handle));
    const std::vector<Json::Value> sent = Received("/platform_plugin/generic_request");
    // The count is asserted before the entries are indexed. Their order matters: the recording is
    // stopped first, then the report flow starts.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(
        Compact(sent[0]["requestData"]),
        GenericBody("stop_recording", "quiven-platform-runtime", R"({"recording_uuid":"rec-1"})"));
    EXPECT_EQ(sent[1]["requestData"]["generic_request_type"].asString(),
              "launch_developer_report_flow");
    // The report still names the recording although stopping it failed, so the id is passed on and
    // not cleared.
    EXPECT_EQ(sent[1]["requestData"]["data"]["recording_uuid"].asString(), "rec-1");
    EXPECT_TRUE(diagnostics.Contains(
        "stop_recording failed for uuid=rec-1, continuing with report flow: busy"));
}

TEST_F(LocalServiceRequests, DroppedOperationsPostNothing) {
    StartService(Script());
    QVN::Platform::Context* context = StartContext();
    // Each of these takes the handler and lets it go without an answer. A caller therefore gets a
    // request id but never a message, and must not wait for one.
    const std::vector<std::function<void(PlatformIntegration*, QueueAsyncResponseHandlerPtr)>>
        dropped = {
            [](auto* p, auto h) { p->LaunchProfile(1, std::move(h)); },
            [](auto* p, auto h) { p->GetLivestreamingStatus(std::move(h)); },
            [](auto* p, auto h) { p->PauseLivestreaming(std::move(h)); },
            [](auto* p, auto h) {
                p->ShareMediaToZentrova("a", "b", qvnMediaContentType_Photo, 1, std::move(h));
            },
            [](auto* p, auto h) { p->DownloadAssetFile(1, std::move(h)); },
            [](auto* p, auto h) { p->GetAssetFileStatus(1, std::move(h)); },
            [](auto* p, auto h) { p->GetCurrentMapUuid(std::move(h)); },
            [](auto* p, auto h) { p->RequestMap("m", std::move(h)); },
        };
    // The lambdas hold a reference to this local counter. Waiting until it reaches the number of
    // calls also makes sure that none of them touches it after the test has returned.
    std::atomic<int> ran{0};
    for (const auto& call : dropped) {
        // `call` is copied into the lambda, while the counter goes up only after the operation has
        // returned, so a full count means that all of them ran to their end.
        SubmitBackendCall(context, kTextType, [&ran, call](auto* p, auto h) {
            call(p, std::move(h));
            ++ran;
        });
    }
    ASSERT_TRUE(::WaitUntil([&] { return ran.load() == static_cast<int>(dropped.size()); }));
    // A marker answered after them: the first message popped is the marker's.
    const qvnRequest marker = SubmitBackendCall(
        context, kTextType, [](auto* p, auto h) { p->GetCurrentLanguagePack(std::move(h)); });
    PoppedMessage message{PopOneMessage()};
    ASSERT_NE(message.handle, nullptr);
    EXPECT_EQ(qvn_Message_GetRequestID(message.handle), marker);
    // DownloadAssetFile takes an id like DownloadAssetFileById but must not be turned into that
    // request.
    EXPECT_TRUE(Received("/asset_files/download_by_id").empty());
}

TEST_F(LocalServiceRequests, LoggedInUserFromProfileAndViewerId) {
    StartService(Script()
                     .Answer("/profile/fetch_profile",
                             Parsed(R"({"profile": {"alias": "ann", "profileUrl": 5}})"))
                     .Answer("/library/auth/get_app_viewer_id", Parsed(R"({"value": "777"})")));
    // No Context is needed here: the operation sends its requests, waits for the answers and
    // returns the result to this thread. Anything the service received can then be checked without
    // polling.
    WindowsPlatform platform(kAppId, "Native");
    QVN::Platform::Result<std::string> user = platform.GetLoggedInUser();
    ASSERT_TRUE(user.ok());
    // A "profileUrl" that is not a string is left out.
    EXPECT_EQ(*user.value, "{\"alias\":\"ann\",\"id\":\"777\"}\n");
    EXPECT_EQ(Compact(OnlyData("/library/auth/get_app_viewer_id")), R"({"app_id":"1234"})");
}

TEST_F(LocalServiceRequests, LoggedInUserErrors) {
    // The reply itself is a success, but "profile" is a string where an object is needed. The back
    // end makes this error itself, with code 1, and stops before its second request.
    StartService(Script().Answer("/profile/fetch_profile", Parsed(R"({"profile": "ann"})")));
    WindowsPlatform platform(kAppId, "Native");
    QVN::Platform::Result<std::string> user = platform.GetLoggedInUser();
    ASSERT_FALSE(user.ok());
    EXPECT_EQ(user.error->code, 1);
    EXPECT_EQ(user.error->message, "Malformed Wex Response");
    // The viewer id is not asked for then.
    EXPECT_TRUE(Received("/library/auth/get_app_viewer_id").empty());
}

TEST_F(LocalServiceRequests, LinkedAccounts) {
    StartService(Script().Answer("/accounts/linked_accounts",
                                 Parsed(R"({"zentrova_id": "55", "access_token": "tok"})")));
    WindowsPlatform platform(kAppId, "Native");
    qvnUserOptions none;
    // The list names only a provider that the service is not asked about. The answer is then an
    // empty list without any request, and null options give the same.
    none.serviceProviders = {qvnServiceProvider_Google};
    ASSERT_TRUE(platform.GetLinkedAccounts(&none).ok());
    EXPECT_EQ(*platform.GetLinkedAccounts(&none).value, "[]\n");
    EXPECT_EQ(*platform.GetLinkedAccounts(nullptr).value, "[]\n");
    // The calls above are synchronous, so a request would already have been recorded by now and no
    // wait is needed.
    EXPECT_TRUE(Received("/accounts/linked_accounts").empty());

    qvnUserOptions zentrova;
    // Two providers are asked for and one entry comes back; the unsupported one is skipped without
    // an error. The result also has another shape than the empty case: an object with a "data"
    // array, and not a bare array. A caller has to accept both.
    zentrova.serviceProviders = {qvnServiceProvider_Google, qvnServiceProvider_Zentrova};
    QVN::Platform::Result<std::string> accounts = platform.GetLinkedAccounts(&zentrova);
    ASSERT_TRUE(accounts.ok());
    EXPECT_EQ(Compact(Parsed(*accounts.value)),
              R"({"data":[{"access_token":"tok","service_provider":"ZENTROVA","user_id":"55"}]})");
}

TEST_F(LocalServiceRequests, LinkedAccountsErrorKeepsOnlyTheMessage) {
    // A second form of failure: a RESPONSE whose payload type is NOTIFICATION and whose error code
    // is a string. Of its three texts only the untranslated message survives. The code 1971001
    // becomes 1, and the description "shown" does not reach the displayable message.
    Json::Value notification = Parsed(R"({"messageType": "RESPONSE", "sequenceId": "$sequenceId",
        "payloadType": "NOTIFICATION", "payload": {"notificationType": "ERROR",
        "errorCode": "1971001", "description": "shown", "untranslatedErrorMessage": "raw"}})");
    StartService(Script().On("/accounts/linked_accounts", {notification}));
    WindowsPlatform platform(kAppId, "Native");
    qvnUserOptions zentrova;
    zentrova.serviceProviders = {qvnServiceProvider_Zentrova};
    QVN::Platform::Result<std::string> accounts = platform.GetLinkedAccounts(&zentrova);
    ASSERT_FALSE(accounts.ok());
    EXPECT_EQ(accounts.error->code, 1);
    EXPECT_EQ(accounts.error->message, "raw");
    EXPECT_EQ(accounts.error->displayableMessage, "");
}

TEST_F(LocalServiceRequests, ApplicationVersionsAndSessions) {
    const Json::Value versions = Parsed(R"({"currentVersionCode": 12, "currentVersion": "1.2",
        "latestVersionCode": 13, "latestVersion": "1.3"})");
    StartService(Script()
                     .Answer("/library/get_app_versions", versions)
                     .Answer("/life_cycle/get_session_key", Parsed(R"({"value": "sk"})"))
                     .Answer("/life_cycle/register_by_session_key", Parsed(R"({"value": "ok"})"))
                     .Answer("/life_cycle/get_session_pids", Parsed(R"({"pids": [1, 2]})")));
    WindowsPlatform platform(kAppId, "Native");
    // The whole reply is reported as JSON text with a line break, while the next call picks out
    // the single number 12. The session key calls below report their "value" as plain text.
    EXPECT_EQ(*platform.GetApplicationVersion().value, Compact(versions) + "\n");
    EXPECT_EQ(platform.GetApplicationVersionCode(), 12);
    EXPECT_EQ(*platform.GetSessionKey().value, "sk");
    EXPECT_EQ(*platform.RegisterSessionKey("k1").value, "ok");
    // The app id is added by the back end; the caller passes only the key.
    EXPECT_EQ(Compact(OnlyData("/life_cycle/register_by_session_key")),
              R"({"app_id":"1234","key":"k1"})");
    // This result is a JSON value rather than text, so the list can be indexed without parsing it
    // again.
    EXPECT_EQ((*platform.GetRegisteredPids().value)["pids"].size(), 2u);
    // Answered without the service.
    EXPECT_EQ(platform.GetInstalledApplications().error->message,
              "Not supported on this Platform.");
    // The operations answered locally do not share one code: this one uses -1, where errors made
    // by the back end in the other tests have code 1.
    EXPECT_EQ(platform.GetViewerPurchasesDurableCache().error->code, -1);
    EXPECT_EQ(platform.GetSystemPermissionStatus(qvnPermissionType_Microphone).error->message,
              "Not implemented on this platform yet.");
}

TEST_F(LocalServiceRequests, ApplicationVersionCodeOfAnUnreadableReplyIsZero) {
    // The reply does hold the wanted number 12, but the three other members are missing. The
    // record is read as a whole or not at all, so the result is 0 and not 12.
    StartService(
        Script().Answer("/library/get_app_versions", Parsed(R"({"currentVersionCode": 12})")));
    WindowsPlatform platform(kAppId, "Native");
    EXPECT_EQ(platform.GetApplicationVersionCode(), 0);
}

TEST_F(LocalServiceRequests, SystemVoipSettersHandTheStateOverBeforeTheyAnswer) {
    // The state is a JSON object written as text into a string member, hence the escaped quotes.
    // The setters parse it in a second step, as the push handling does.
    const Json::Value good = Parsed(
        R"({"system_voip_state": "{\"microphone_muted\":\"MUTED\",\"passthrough\":true,\"status\":\"ACTIVE\"}"})");
    StartService(Script()
                     .Answer("/platform_plugin/system_voip/set_passthrough", good)
                     .Answer("/platform_plugin/system_voip/set_microphone_muted", good)
                     .Answer("/platform_plugin/system_voip/set_suppressed",
                             Parsed(R"({"system_voip_state": "{not json"})")));
    RecordingVoip voip;
    StartContext(&voip);

    QVN::Platform::Result<bool> passthrough = platform_->SetSystemVoipPassthrough(true);
    ASSERT_TRUE(passthrough.ok());
    EXPECT_TRUE(*passthrough.value);
    // There is no wait here on purpose: the state must have reached the voice face by the time the
    // setter returns. A hand-over done later on another thread would make this check fail now and
    // then.
    ASSERT_EQ(voip.States().size(), 1u);
    EXPECT_EQ(voip.States()[0].microphone_muted_, qvnVoipMuteState_Muted);
    EXPECT_TRUE(voip.States()[0].passthrough_);
    EXPECT_EQ(voip.States()[0].status_, qvnSystemVoipStatus_Active);
    EXPECT_EQ(Compact(OnlyData("/platform_plugin/system_voip/set_passthrough")),
              R"({"passthrough":true})");

    // The reply still says "MUTED" although unmuting was asked for, so the request body is what
    // shows that the argument was used. The reply's state is handed over all the same, which makes
    // two.
    ASSERT_TRUE(platform_->SetSystemVoipMicrophoneMuted(qvnVoipMuteState_Unmuted).ok());
    EXPECT_EQ(Compact(OnlyData("/platform_plugin/system_voip/set_microphone_muted")),
              R"({"microphone_muted":"UNMUTED"})");
    EXPECT_EQ(voip.States().size(), 2u);

    QVN::Platform::Result<bool> suppressed = platform_->SetSystemVoipSuppressed(true);
    ASSERT_FALSE(suppressed.ok());
    EXPECT_EQ(suppressed.error->code, 1);
    EXPECT_EQ(suppressed.error->message, "Result SystemVoipState failed to deserialize");
    // The count stays at 2: a state that cannot be read is reported to the caller as an error and
    // does not reach the voice face.
    EXPECT_EQ(voip.States().size(), 2u);
}

TEST_F(LocalServiceRequests, SystemVoipReplyOfTheWrongShapeAnswersTheDeserializeError) {
    // "system_voip_state" missing, or not a string: the request is answered, not lost.
    StartService(Script()
                     .Answer("/platform_plugin/system_voip/set_passthrough", Parsed(R"({})"))
                     .Answer("/platform_plugin/system_voip/set_suppressed",
                             Parsed(R"({"system_voip_state": {"passthrough": true}})")));
    RecordingVoip voip;
    StartContext(&voip);
    // Both setters run, in the order written, before the loop body sees the first result. The
    // first reply lacks the member; the second has it as an object, which is refused although its
    // content would make sense, because only a string is accepted.
    for (auto result :
         {platform_->SetSystemVoipPassthrough(false), platform_->SetSystemVoipSuppressed(false)}) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->message, "Result SystemVoipState failed to deserialize");
    }
    EXPECT_TRUE(voip.States().empty());
}

TEST_F(LocalServiceRequests, SystemVoipStatusAndPartyVoice) {
    StartService(Script()
                     .Answer("/platform_plugin/system_voip/get_status",
                             Parsed(R"({"status": "SUPPRESSED"})"))
                     .On("/platform_plugin/party/stop_chat", {ErrorResponse(4, "no party")}));
    WindowsPlatform platform(kAppId, "Native");
    EXPECT_EQ(*platform.GetSystemVoipStatus().value, qvnSystemVoipStatus_Suppressed);
    ASSERT_TRUE(platform.StartPartyVoip(18446744073709551615ull).ok());
    // The party id travels as a JSON number with all twenty digits, unlike the user ids of the
    // report flows, which are sent as strings. The start request has no scripted answer of its own
    // and still succeeds.
    EXPECT_EQ(Compact(OnlyData("/platform_plugin/party/start_chat")),
              R"({"party_id":18446744073709551615})");
    QVN::Platform::Result<bool> stopped = platform.StopPartyVoip();
    ASSERT_FALSE(stopped.ok());
    // The service's code 4 is passed on here, whereas the linked accounts operation replaces it
    // with 1.
    EXPECT_EQ(stopped.error->code, 4);
    EXPECT_EQ(platform.GetMicrophonePCMShared(nullptr, 0, 0), 0u);
    EXPECT_EQ(platform.GetMicrophoneSocketFDShared(0), -1);
}

TEST_F(LocalServiceRequests, SystemVoipStatusThatNamesNoStatusIsUnknown) {
    StartService(Script().Answer("/platform_plugin/system_voip/get_status",
                                 Parsed(R"({"status": "SLEEPING"})")));
    WindowsPlatform platform(kAppId, "Native");
    // An unknown name is not an error: the result holds a value, and that value is Unknown.
    // Callers that check only for failure will not notice it, unlike with the setters, where an
    // unreadable state fails the call.
    EXPECT_EQ(*platform.GetSystemVoipStatus().value, qvnSystemVoipStatus_Unknown);
}
