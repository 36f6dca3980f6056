// The requests the back end answers: each export reaches its back-end operation with copies of
// its arguments, and the operation's outcome (success, error, or a dropped handler) becomes at
// most one message of the request's type and id. Against the standalone back end every request
// of these families is refused, dropped or answered with the exact texts.

#include "features/platformrequests/platformrequests.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/curlhttpclient.h"
#include "qvn_Platform.h"
#include "runtime/context.h"
#include "runtime/threadpoolrequestprocessor.h"
#include "standalone/standaloneplatform.h"
#include "support/fakeheartbeatclock.h"
#include "support/hostmessages.h"
#include "support/standinserver.h"
#include "support/webapicontext.h"

using namespace QVN::Platform;
using Args = std::vector<std::string>;
using QVNTest::WaitForAnswer;

namespace {

std::string ErrorText(qvnMessage* message) {
    // A message without an error yields a fixed marker, so a failed text comparison stays readable
    // and the result can be streamed into a failure report for either kind of message.
    const qvnErrorHandle error = qvn_Message_GetError(message);
    return error != nullptr ? qvn_Error_GetMessage(error) : "<no error>";
}

// Options for the document tests, destroyed with the test.
struct Options {
    // One object owns one handle from construction to the end of its scope. Code that needs the
    // options later, such as the lambda of the "set presence" row, captures the object by
    // reference and must not outlive it.
    Options() : handle(qvn_RichPresenceOptions_Create()) {}
    ~Options() { qvn_RichPresenceOptions_Destroy(handle); }
    qvnRichPresenceOptionsHandle handle;
};

}  // namespace

// No Context is created here: the document depends on nothing but the options. Both texts are
// compared whole, so member order, spacing and the final line feed count as much as the values.
TEST(RichPresenceDocument, MembersAndTheirForms) {
    {
        // Fresh options: strings empty, args null, numbers 0, flags false, optional members
        // absent; one line, keys in ascending order, a trailing line feed.
        Options fresh;
        // Eight members appear here against eleven in the full document below. The three left out
        // while unset are end_time, extra_context and start_time; the others are written even with
        // their default values.
        EXPECT_EQ(MakeRichPresenceDocument(*fresh.handle),
                  "{\"api_name\":\"\",\"args\":null,\"current_capacity\":0,"
                  "\"deeplink_message_override\":\"\",\"is_idle\":false,\"is_joinable\":false,"
                  "\"joinable_id\":\"\",\"max_capacity\":0}\n");
    }
    Options full;
    qvn_RichPresenceOptions_SetApiName(full.handle, "arena");
    // "mode" is set before "map" but comes out after it: the inner object is sorted by key too,
    // not kept in the order of the calls.
    qvn_RichPresenceOptions_SetArgsString(full.handle, "mode", "duel");
    qvn_RichPresenceOptions_SetArgsString(full.handle, "map", "dunes");
    qvn_RichPresenceOptions_SetArgsString(full.handle, "mode", "team");  // replaces "duel"
    // A negative capacity is not refused. It is written as the unsigned 32-bit value with the same
    // bits, so -1 becomes 4294967295.
    qvn_RichPresenceOptions_SetCurrentCapacity(full.handle, -1);
    qvn_RichPresenceOptions_SetMaxCapacity(full.handle, 8);
    qvn_RichPresenceOptions_SetDeeplinkMessageOverride(full.handle, "join:arena");
    // The enum value goes into the document as a text, "STARTED_AGO", not as its number.
    qvn_RichPresenceOptions_SetExtraContext(full.handle, qvnRichPresenceExtraContext_StartedAgo);
    qvn_RichPresenceOptions_SetStartTime(full.handle, 1700000000123ull);
    // This is the largest unsigned 64-bit value, 2^64 - 1. It must come out digit for digit: a
    // signed type would show -1, and a double would round it. The start time above likewise needs
    // more than 32 bits.
    qvn_RichPresenceOptions_SetEndTime(full.handle, 18446744073709551615ull);
    qvn_RichPresenceOptions_SetIsJoinable(full.handle, true);
    qvn_RichPresenceOptions_SetJoinableId(full.handle, "j-1");
    EXPECT_EQ(MakeRichPresenceDocument(*full.handle),
              "{\"api_name\":\"arena\",\"args\":{\"map\":\"dunes\",\"mode\":\"team\"},"
              "\"current_capacity\":4294967295,\"deeplink_message_override\":\"join:arena\","
              "\"end_time\":18446744073709551615,\"extra_context\":\"STARTED_AGO\","
              "\"is_idle\":false,\"is_joinable\":true,\"joinable_id\":\"j-1\","
              "\"max_capacity\":8,\"start_time\":1700000000123}\n");
}

// Each export reaches its operation with its arguments; what the back end answers reaches the
// host as the request's message.
TEST(PlatformRequests, ReachTheirOperationsAndAnswerWithTheirTypes) {
    // Handler answers serve operations that report success or failure through a handler, result
    // answers those that hand back a value. The names are the same ones CallsOf and WaitForCalls
    // look up later. Operations used below without an entry, such as PauseLivestreaming, are
    // recorded but bring no message.
    QVNHttpTest::WebApiContext context("https://127.0.0.1:1", [](FakePlatform& p) {
        p.SetHandlerAnswer("LaunchCheckoutFlow",
                           FakePlatform::HandlerAnswer::Success(
                               R"({"id":"44","grant_time":1700,"item":{"sku":"gems_100"}})"));
        p.SetHandlerAnswer("ListAssetFiles", FakePlatform::HandlerAnswer::Success(
                                                 R"({"data":[{"asset_id":"7","asset_type":"dlc",
                                                 "download_status":"installed","filepath":"/a",
                                                 "iap_status":"entitled"}]})"));
        p.SetHandlerAnswer("SetCurrentLanguagePack",
                           FakePlatform::HandlerAnswer::Failure(3, "no such pack"));
        p.SetHandlerAnswer("LaunchOtherApp", FakePlatform::HandlerAnswer::Success("launched"));
        p.SetResultAnswer("GetApplicationVersion",
                          FakePlatform::ResultAnswer::Text(
                              R"({"currentVersion":"1.2","currentVersionCode":12,
                              "latestVersion":"1.3","latestVersionCode":13})"));
        p.SetResultAnswer("GetSessionKey", FakePlatform::ResultAnswer::Text("session-key-1"));
        p.SetResultAnswer("RegisterSessionKey", FakePlatform::ResultAnswer::Text(""));
        p.SetResultAnswer("SetSystemVoipSuppressed", FakePlatform::ResultAnswer::Flag(true));
        // Deliberately unparsable: the back end reports success, and the failure has to arise when
        // the text is turned into the message's payload.
        p.SetResultAnswer("GetInstalledApplications",
                          FakePlatform::ResultAnswer::Text("not json at all"));
    });
    // Recorded calls are read through this pointer, so it is used only while the context lives.
    FakePlatform* platform = context.platform;

    auto checkout = WaitForAnswer(qvn_IAP_LaunchCheckoutFlow("gems_100"));
    // The assertion stops the test on a missing answer, because the lines after it read the
    // message.
    ASSERT_NE(checkout, nullptr);
    EXPECT_EQ(qvn_Message_GetType(checkout.get()), qvnMessage_IAP_LaunchCheckoutFlow);
    // The reply carries the id as the text "44", while the accessor returns the number 44. The
    // asset id "7" below is converted the same way.
    EXPECT_EQ(qvn_Purchase_GetPurchaseID(qvn_Message_GetPurchase(checkout.get())), 44u);
    // The call can be read without a further wait: its answer has already arrived, so the
    // operation must have run.
    EXPECT_EQ(platform->CallsOf("LaunchCheckoutFlow").at(0).args, Args{"gems_100"});

    auto list = WaitForAnswer(qvn_AssetFile_GetList());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(qvn_Message_GetType(list.get()), qvnMessage_AssetFile_GetList);
    qvnAssetDetailsArrayHandle assets = qvn_Message_GetAssetDetailsArray(list.get());
    // A fatal check, since element 0 is read next.
    ASSERT_EQ(qvn_AssetDetailsArray_GetSize(assets), 1u);
    EXPECT_EQ(qvn_AssetDetails_GetAssetId(qvn_AssetDetailsArray_GetElement(assets, 0)), 7u);

    // A failure keeps its code and text.
    auto pack = WaitForAnswer(qvn_LanguagePack_SetCurrent("fr-FR"));
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(qvn_Message_GetType(pack.get()), qvnMessage_LanguagePack_SetCurrent);
    ASSERT_TRUE(qvn_Message_IsError(pack.get()));
    // Code 3 and its text are the very values scripted for the fake. The parse failure further
    // down has a code of its own, 10, since no back-end error lies behind it.
    EXPECT_EQ(qvn_Error_GetCode(qvn_Message_GetError(pack.get())), 3);
    EXPECT_EQ(ErrorText(pack.get()), "no such pack");
    EXPECT_EQ(platform->CallsOf("SetCurrentLanguagePack").at(0).args, Args{"fr-FR"});

    // The deeplink message is copied out of the options; without options it is empty.
    qvnApplicationOptionsHandle options = qvn_ApplicationOptions_Create();
    qvn_ApplicationOptions_SetDeeplinkMessage(options, "join:lobby");
    qvnRequest launch = qvn_Application_LaunchOtherApp(5, options);
    // The options go away before the wait, when the worker may not have started yet. The operation
    // can still receive "join:lobby" only because the export took its own copy.
    qvn_ApplicationOptions_Destroy(options);
    auto launched = WaitForAnswer(launch);
    ASSERT_NE(launched, nullptr);
    EXPECT_STREQ(qvn_Message_GetString(launched.get()), "launched");
    ASSERT_NE(WaitForAnswer(qvn_Application_LaunchOtherApp(6, nullptr)), nullptr);
    auto launches = platform->CallsOf("LaunchOtherApp");
    ASSERT_EQ(launches.size(), 2u);
    // Keyed by application id, the comparison does not depend on the order in which the two calls
    // were recorded. args[0] is the id as text and args[1] the deeplink, which gives "5" with
    // "join:lobby" and "6" with an empty text.
    std::map<std::string, std::string> deeplinks{{launches[0].args[0], launches[0].args[1]},
                                                 {launches[1].args[0], launches[1].args[1]}};
    EXPECT_EQ(deeplinks, (std::map<std::string, std::string>{{"5", "join:lobby"}, {"6", ""}}));

    // Result operations: text parsed into the type's payload, kept as text, or ignored.
    auto version = WaitForAnswer(qvn_Application_GetVersion());
    ASSERT_NE(version, nullptr);
    qvnApplicationVersionHandle v = qvn_Message_GetApplicationVersion(version.get());
    EXPECT_STREQ(qvn_ApplicationVersion_GetLatestName(v), "1.3");
    EXPECT_EQ(qvn_ApplicationVersion_GetCurrentCode(v), 12);
    auto key = WaitForAnswer(qvn_ApplicationLifecycle_GetSessionKey());
    EXPECT_STREQ(qvn_Message_GetString(key.get()), "session-key-1");
    std::string keyText = "register-me";
    qvnRequest registration = qvn_ApplicationLifecycle_RegisterSessionKey(keyText.c_str());
    // Both texts have 11 characters, so the assignment reuses the string's buffer. A request that
    // had kept only the pointer would then hand "overwritten" to the back end, and the argument
    // check below would fail.
    keyText.assign("overwritten");
    auto registered = WaitForAnswer(registration);
    ASSERT_NE(registered, nullptr);
    // The scripted reply is an empty text, which is no valid JSON. That is no error here, because
    // this request does not parse its result.
    EXPECT_FALSE(qvn_Message_IsError(registered.get()));
    EXPECT_EQ(platform->CallsOf("RegisterSessionKey").at(0).args, Args{"register-me"});
    // A reply that does not parse is the factory's error.
    auto installed = WaitForAnswer(qvn_Application_GetInstalledApplications());
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(qvn_Message_GetType(installed.get()),
              qvnMessage_Application_GetInstalledApplications);
    EXPECT_EQ(qvn_Error_GetCode(qvn_Message_GetError(installed.get())), 10);
    EXPECT_EQ(ErrorText(installed.get()), "Server response is not valid JSON.");

    // Pause and resume: one request class, their own operations and types; the fake drops them.
    EXPECT_NE(qvn_Livestreaming_PauseStream(), 0u);
    EXPECT_NE(qvn_Livestreaming_ResumeStream(), 0u);
    // With no message to come, the recorded call is the only sign that a worker has reached the
    // back end. Reading CallsOf without this wait would race with the worker.
    ASSERT_TRUE(platform->WaitForCalls("PauseLivestreaming", 1));
    ASSERT_TRUE(platform->WaitForCalls("ResumeLivestreaming", 1));
    // The handler carries the message type it would answer with. Since nothing is answered, this
    // is where a mix-up of the two types would show.
    EXPECT_EQ(platform->CallsOf("PauseLivestreaming")[0].handlerType,
              qvnMessage_Livestreaming_PauseStream);
    EXPECT_EQ(platform->CallsOf("ResumeLivestreaming")[0].handlerType,
              qvnMessage_Livestreaming_ResumeStream);

    // Media sharing hands the operation its own request id as well.
    const qvnRequest share =
        qvn_Media_ShareToZentrova("a.png", "caption", qvnMediaContentType_Photo);
    ASSERT_TRUE(platform->WaitForCalls("ShareMediaToZentrova", 1));
    // The content type is recorded as its number, with Photo as "1", and the request id follows as
    // the fourth argument.
    EXPECT_EQ(platform->CallsOf("ShareMediaToZentrova")[0].args,
              (Args{"a.png", "caption", "1", std::to_string(share)}));

    // The permission deeplink only notifies, with the request id.
    const qvnRequest deeplink = qvn_SystemPermissions_LaunchDeeplink(qvnPermissionType_Microphone);
    ASSERT_TRUE(platform->WaitForCalls("LaunchSystemPermissionDeeplink", 1));
    // Here the request id comes first and the permission type second, the reverse of the order
    // used for media sharing.
    EXPECT_EQ(platform->CallsOf("LaunchSystemPermissionDeeplink")[0].args,
              (Args{std::to_string(deeplink), "1"}));

    // A presence text is fixed when the export runs.
    Options presence;
    qvn_RichPresenceOptions_SetApiName(presence.handle, "lobby");
    const qvnRequest set = qvn_RichPresence_Set(presence.handle);
    // The worker may run before or after this change. The operation must see "lobby" in either
    // case, so the document has to be built inside the export and not on the worker.
    qvn_RichPresenceOptions_SetApiName(presence.handle, "changed later");
    ASSERT_TRUE(platform->WaitForCalls("SetRichPresence", 1));
    EXPECT_NE(set, 0u);
    Json::Value sent;
    // The text is parsed because only one member matters here; its exact form is the subject of
    // the document test.
    ASSERT_TRUE(Json::Reader().parse(platform->CallsOf("SetRichPresence")[0].args.at(0), sent));
    EXPECT_EQ(sent["api_name"].asString(), "lobby");
    EXPECT_NE(qvn_RichPresence_Clear(), 0u);
    ASSERT_TRUE(platform->WaitForCalls("SetRichPresence", 2));
    // Clearing uses the same operation with an empty text in place of a document. The first call
    // was waited for before the clear was submitted, so this one is surely at index 1.
    EXPECT_EQ(platform->CallsOf("SetRichPresence")[1].args, Args{""});

    // The system voice was suppressed, but this Context has no voice face to read the state
    // from: the host is told so instead of never hearing back.
    auto suppressed = WaitForAnswer(qvn_Voip_SetSystemVoipSuppressed(true));
    ASSERT_NE(suppressed, nullptr);
    EXPECT_EQ(qvn_Message_GetType(suppressed.get()), qvnMessage_Voip_SetSystemVoipSuppressed);
    EXPECT_EQ(qvn_Error_GetCode(qvn_Message_GetError(suppressed.get())), 1);
    EXPECT_EQ(ErrorText(suppressed.get()), "Context::networking_ not set up");
    // The argument was recorded, so the operation did run and returned its scripted true. The
    // error above therefore arose after the back end had succeeded.
    EXPECT_EQ(platform->CallsOf("SetSystemVoipSuppressed").at(0).args, Args{"true"});

    // Every dropped request above left the queue empty.
    EXPECT_EQ(qvn_PopMessage(), nullptr);
}

// The registered process ids are reshaped into {"data":[{"id": text}]}.
TEST(PlatformRequests, RegisteredPidsAreReshaped) {
    struct Row {
        const char* name;
        const char* reply;             // what the back end returns, as JSON
        std::vector<std::string> ids;  // the host's PidArray; empty with noMessage
        bool noMessage;
    };
    // In the first row each element becomes a text: 42 gives "42", true gives "true", null gives
    // an empty id and 1.5 gives "1.5". A missing pids member counts as an empty list, not as an
    // error. In the last row "1" alone would be fine, but the nested [2] loses the whole reply; no
    // partial list is delivered.
    const Row rows[] = {
        {"texts, numbers, flags and null",
         R"({"pids":["a7",42,true,null,1.5]})",
         {"a7", "42", "true", "", "1.5"},
         false},
        {"no pids member", R"({"other":1})", {}, false},
        {"an array element has no text form", R"({"pids":["1",[2]]})", {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Json::Value value;
        ASSERT_TRUE(Json::Reader().parse(row.reply, value));
        // Each row gets a Context of its own, so neither messages nor recorded calls carry over.
        // The reply is declared before it and therefore outlives it.
        QVNHttpTest::WebApiContext context("https://127.0.0.1:1", [&](FakePlatform& p) {
            p.SetResultAnswer("GetRegisteredPids", FakePlatform::ResultAnswer::JsonValue(value));
        });
        const qvnRequest id = qvn_ApplicationLifecycle_GetRegisteredPIDs();
        ASSERT_NE(id, 0u);
        if (row.noMessage) {
            ASSERT_TRUE(context.platform->WaitForCalls("GetRegisteredPids", 1));
            // The request ran and ended without a message; a later one is still answered.
            auto version = WaitForAnswer(qvn_Application_GetVersion());
            // Only the arrival counts. This Context has no scripted version answer, so the type
            // and content of the message are left unchecked.
            ASSERT_NE(version, nullptr);
            EXPECT_EQ(qvn_PopMessage(), nullptr);
            continue;
        }
        auto message = WaitForAnswer(id);
        ASSERT_NE(message, nullptr);
        ASSERT_FALSE(qvn_Message_IsError(message.get()));
        qvnPidArrayHandle pids = qvn_Message_GetPidArray(message.get());
        std::vector<std::string> ids;
        for (size_t i = 0; i < qvn_PidArray_GetSize(pids); ++i) {
            ids.push_back(qvn_Pid_GetId(qvn_PidArray_GetElement(pids, i)));
        }
        // Comparing vectors also checks that the ids keep the order of the reply.
        EXPECT_EQ(ids, row.ids);
    }
}

// Against the standalone back end: every request of these families is answered with its fixed
// error, answered, or dropped (no message ever).
TEST(PlatformRequestsOnStandalone, RefusedDroppedOrAnswered) {
    // Locals are destroyed in reverse order, so the server declared first is still there while
    // everything after it is torn down.
    RoomsTest::StandinServer server;
    GlobalContextScope scope;
    auto platform = std::make_unique<StandalonePlatform>(server.BaseUrl(), RoomsTest::kToken);
    // The pointer and the user agent must be taken before the platform is moved into the
    // components; after the move the unique_ptr is empty.
    StandalonePlatform* standalone = platform.get();
    auto http = std::make_unique<CurlHttpClient>(platform->GetUserAgent());
    // One worker: the requests run in the order they were submitted.
    Context* context = Context::CreateAndInitialize(
        std::make_unique<ThreadPoolRequestProcessors>(1, 1),
        BackendComponents(RoomsTest::kSelf, std::move(platform), std::move(http)));
    ASSERT_TRUE(context->IsInitialized());
    // The platform needs the finished Context, which exists only after CreateAndInitialize, so
    // this step cannot move up.
    standalone->OnContextInitialized(context);

    // Dropped means no message at all; the other three each bring one. NotSupported and
    // NotImplemented share the same codes and differ only in the text checked at the end of the
    // loop.
    enum class Outcome { Dropped, NotSupported, NotImplemented, Answered };
    struct Row {
        const char* name;
        // Held as a function so that building the table submits nothing. The requests start later,
        // in table order.
        std::function<qvnRequest()> call;
        Outcome outcome;
        // Read only for rows that expect a message, so dropped rows put 0 here.
        qvnMessageType type;
    };
    Options presence;
    qvn_RichPresenceOptions_SetApiName(presence.handle, "lobby");
    // Two positions matter: the version row must stay at index 2, where ids[2] reads it at the
    // end, and the last row must be one that is answered, because the wait ends with it. New rows
    // belong between those two.
    const std::vector<Row> rows = {
        {"checkout", [] { return qvn_IAP_LaunchCheckoutFlow("sku"); }, Outcome::Dropped, 0},
        {"durable cache", [] { return qvn_IAP_GetViewerPurchasesDurableCache(); },
         Outcome::NotSupported, qvnMessage_IAP_GetViewerPurchasesDurableCache},
        {"version", [] { return qvn_Application_GetVersion(); }, Outcome::Answered,
         qvnMessage_Application_GetVersion},
        {"launch other app", [] { return qvn_Application_LaunchOtherApp(5, nullptr); },
         Outcome::Dropped, 0},
        {"installed applications", [] { return qvn_Application_GetInstalledApplications(); },
         Outcome::NotSupported, qvnMessage_Application_GetInstalledApplications},
        {"session key", [] { return qvn_ApplicationLifecycle_GetSessionKey(); },
         Outcome::NotSupported, qvnMessage_ApplicationLifecycle_GetSessionKey},
        {"register session key", [] { return qvn_ApplicationLifecycle_RegisterSessionKey("k"); },
         Outcome::NotSupported, qvnMessage_ApplicationLifecycle_RegisterSessionKey},
        {"registered pids", [] { return qvn_ApplicationLifecycle_GetRegisteredPIDs(); },
         Outcome::NotSupported, qvnMessage_ApplicationLifecycle_GetRegisteredPIDs},
        {"language pack", [] { return qvn_LanguagePack_GetCurrent(); }, Outcome::Dropped, 0},
        {"set language pack", [] { return qvn_LanguagePack_SetCurrent("en-US"); }, Outcome::Dropped,
         0},
        {"download", [] { return qvn_AssetFile_Download(1); }, Outcome::Dropped, 0},
        {"cancel", [] { return qvn_AssetFile_DownloadCancel(1); }, Outcome::Dropped, 0},
        {"delete", [] { return qvn_AssetFile_Delete(1); }, Outcome::Dropped, 0},
        {"status", [] { return qvn_AssetFile_Status(1); }, Outcome::Dropped, 0},
        {"download by id", [] { return qvn_AssetFile_DownloadById(1); }, Outcome::Dropped, 0},
        {"cancel by id", [] { return qvn_AssetFile_DownloadCancelById(1); }, Outcome::Dropped, 0},
        {"delete by id", [] { return qvn_AssetFile_DeleteById(1); }, Outcome::Dropped, 0},
        {"status by id", [] { return qvn_AssetFile_StatusById(1); }, Outcome::Dropped, 0},
        {"download by name", [] { return qvn_AssetFile_DownloadByName("f"); }, Outcome::Dropped, 0},
        {"cancel by name", [] { return qvn_AssetFile_DownloadCancelByName("f"); }, Outcome::Dropped,
         0},
        {"delete by name", [] { return qvn_AssetFile_DeleteByName("f"); }, Outcome::Dropped, 0},
        {"status by name", [] { return qvn_AssetFile_StatusByName("f"); }, Outcome::Dropped, 0},
        {"asset list", [] { return qvn_AssetFile_GetList(); }, Outcome::Dropped, 0},
        {"stream status", [] { return qvn_Livestreaming_GetStatus(); }, Outcome::Dropped, 0},
        {"pause", [] { return qvn_Livestreaming_PauseStream(); }, Outcome::Dropped, 0},
        {"resume", [] { return qvn_Livestreaming_ResumeStream(); }, Outcome::Dropped, 0},
        {"allowed", [] { return qvn_Livestreaming_IsAllowedForApplication("pkg"); },
         Outcome::Dropped, 0},
        {"start",
         [] {
             return qvn_Livestreaming_StartStream(qvnLivestreamingAudience_Friends,
                                                  qvnLivestreamingMicrophoneStatus_MicrophoneOn);
         },
         Outcome::Dropped, 0},
        {"stop", [] { return qvn_Livestreaming_StopStream(); }, Outcome::Dropped, 0},
        {"start party", [] { return qvn_Livestreaming_StartPartyStream(); }, Outcome::Dropped, 0},
        {"stop party", [] { return qvn_Livestreaming_StopPartyStream(); }, Outcome::Dropped, 0},
        {"microphone",
         [] {
             return qvn_Livestreaming_UpdateMicStatus(
                 qvnLivestreamingMicrophoneStatus_MicrophoneOff);
         },
         Outcome::Dropped, 0},
        {"comments", [] { return qvn_Livestreaming_UpdateCommentsOverlayVisibility(true); },
         Outcome::Dropped, 0},
        {"share media",
         [] { return qvn_Media_ShareToZentrova("a", "b", qvnMediaContentType_Photo); },
         Outcome::Dropped, 0},
        {"permission", [] { return qvn_SystemPermissions_GetStatus(qvnPermissionType_Microphone); },
         Outcome::NotImplemented, qvnMessage_SystemPermissions_GetStatus},
        {"permission deeplink",
         [] { return qvn_SystemPermissions_LaunchDeeplink(qvnPermissionType_Microphone); },
         Outcome::Dropped, 0},
        {"map uuid", [] { return qvn_Colocation_GetCurrentMapUuid(); }, Outcome::Dropped, 0},
        {"share map", [] { return qvn_Colocation_ShareMap("m"); }, Outcome::Dropped, 0},
        {"request map", [] { return qvn_Colocation_RequestMap("m"); }, Outcome::Dropped, 0},
        {"suppress system voice", [] { return qvn_Voip_SetSystemVoipSuppressed(true); },
         Outcome::NotSupported, qvnMessage_Voip_SetSystemVoipSuppressed},
        {"set presence", [&] { return qvn_RichPresence_Set(presence.handle); }, Outcome::Answered,
         qvnMessage_RichPresence_Set},
        // Last: once its answer is there, every request above has run.
        {"clear presence", [] { return qvn_RichPresence_Clear(); }, Outcome::Answered,
         qvnMessage_RichPresence_Clear},
    };
    std::vector<qvnRequest> ids;
    // All requests are submitted before the first wait, so ids[i] belongs to rows[i] and the
    // single worker takes them in that order.
    for (const Row& row : rows) ids.push_back(row.call());
    // The map owns the popped messages, which keeps the handles read from them usable until the
    // test ends. A second message for the same id would replace the first.
    std::map<qvnRequest, std::unique_ptr<qvnMessage>> answers;
    ASSERT_TRUE(WaitUntil([&] {
        // Each attempt empties the queue before looking for the last id. A message that belongs to
        // a dropped row would be collected as well, and the loop below would then find it.
        while (qvnMessageHandle message = qvn_PopMessage()) {
            answers[qvn_Message_GetRequestID(message)].reset(message);
        }
        return answers.count(ids.back()) != 0;
    }));

    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        // A dropped request still gets a valid id; the missing message is the only difference the
        // host sees.
        ASSERT_NE(ids[i], 0u);
        auto found = answers.find(ids[i]);
        if (rows[i].outcome == Outcome::Dropped) {
            EXPECT_EQ(found, answers.end());
            continue;
        }
        ASSERT_NE(found, answers.end());
        qvnMessage* message = found->second.get();
        EXPECT_EQ(qvn_Message_GetType(message), rows[i].type);
        if (rows[i].outcome == Outcome::Answered) {
            // If the answer is an error after all, its text is added to the failure report.
            EXPECT_FALSE(qvn_Message_IsError(message)) << ErrorText(message);
            continue;
        }
        ASSERT_TRUE(qvn_Message_IsError(message));
        qvnErrorHandle error = qvn_Message_GetError(message);
        // These refusals stem from no HTTP reply, and the code and the HTTP code are both -1, with
        // an empty displayable message.
        EXPECT_EQ(qvn_Error_GetCode(error), -1);
        EXPECT_EQ(qvn_Error_GetHttpCode(error), -1);
        EXPECT_STREQ(qvn_Error_GetDisplayableMessage(error), "");
        EXPECT_EQ(ErrorText(message), rows[i].outcome == Outcome::NotSupported
                                          ? "Not supported on this Platform."
                                          : "Not implemented on this platform yet.");
    }
    // The fixed version text of the standalone back end.
    qvnApplicationVersionHandle version =
        qvn_Message_GetApplicationVersion(answers.at(ids[2]).get());
    // Answered does not mean filled in: the current name is empty and the latest code is 0, yet
    // the message is no error.
    EXPECT_STREQ(qvn_ApplicationVersion_GetCurrentName(version), "");
    EXPECT_EQ(qvn_ApplicationVersion_GetLatestCode(version), 0);
}

// The presence travels with the standalone heartbeat at once and the stand-in shows it on the
// user; clearing it reaches the server the same way.
TEST(PlatformRequestsOnStandalone, RichPresenceReachesTheServer) {
    RoomsTest::StandinServer server;
    GlobalContextScope scope;
    // Shared with the platform, so that the test can observe when the heartbeat loop starts to
    // wait. Real time would let further regular heartbeats slip in and upset the exact count at
    // the end.
    auto clock = std::make_shared<FakeHeartbeatClock>();
    // The number 9 is the application id: it goes to the platform and into the user agent, and
    // must come back as app_id_override in the heartbeat checked last.
    auto platform = std::make_unique<StandalonePlatform>(
        server.BaseUrl(), 9, RoomsTest::kToken, RoomsTest::kToken,
        MakeStandaloneUserAgent(9, "Unknown"), clock);
    StandalonePlatform* standalone = platform.get();
    auto http = std::make_unique<CurlHttpClient>(platform->GetUserAgent());
    // Two workers are enough of a guarantee here, unlike in the test above, because each request
    // is awaited before the next one is made.
    Context* context = Context::CreateAndInitialize(
        std::make_unique<ThreadPoolRequestProcessors>(2, 1),
        BackendComponents(RoomsTest::kSelf, std::move(platform), std::move(http)));
    standalone->OnContextInitialized(context);
    // Waiting here fixes the order of the calls: the regular heartbeat is number 0, the set 1 and
    // the clear 2. Without it, the first presence request could overtake the regular heartbeat.
    ASSERT_TRUE(clock->WaitForDeadlines(1));  // the first regular heartbeat went out

    Options presence;
    qvn_RichPresenceOptions_SetApiName(presence.handle, "arena");
    qvn_RichPresenceOptions_SetDeeplinkMessageOverride(presence.handle, "join:arena");
    qvn_RichPresenceOptions_SetIsJoinable(presence.handle, true);
    auto set = WaitForAnswer(qvn_RichPresence_Set(presence.handle));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(qvn_Message_GetType(set.get()), qvnMessage_RichPresence_Set);
    EXPECT_FALSE(qvn_Message_IsError(set.get()));
    // No extra wait is needed: the answer arrives only once the server has the text. The options
    // are unchanged since the export, so building the document again must give the same text,
    // including its line feed.
    EXPECT_EQ(server.RichPresence(), MakeRichPresenceDocument(*presence.handle));
    // Reading the user back closes the circle: api_name returns as the destination, and the
    // deeplink override as the deeplink message.
    auto me = WaitForAnswer(qvn_User_Get(RoomsTest::kSelf));
    ASSERT_NE(me, nullptr);
    EXPECT_STREQ(qvn_User_GetPresenceDestinationApiName(qvn_Message_GetUser(me.get())), "arena");
    EXPECT_STREQ(qvn_User_GetPresenceDeeplinkMessage(qvn_Message_GetUser(me.get())), "join:arena");

    auto cleared = WaitForAnswer(qvn_RichPresence_Clear());
    ASSERT_NE(cleared, nullptr);
    EXPECT_FALSE(qvn_Message_IsError(cleared.get()));
    EXPECT_EQ(server.RichPresence(), "");
    auto heartbeats = server.CallsTo("/user_heartbeat");
    // One regular heartbeat, one for the set and one for the clear. Fetching the user in between
    // adds none.
    ASSERT_EQ(heartbeats.size(), 3u);
    EXPECT_EQ(heartbeats[1].form.at("app_id_override"), "9");
}
