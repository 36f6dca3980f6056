// Pushes of the stand-in service reaching the local-service back end: messages for the host,
// launch details kept, audio and system-VoIP settings handed to the voice stack.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/preferredmicrophone.h"
#include "ipc/wexclient.h"
#include "localservice/localservicefixture.h"
#include "localservice/windowsplatform.h"
#include "models/launch.h"
#include "qvn_AssetFiles.h"
#include "qvn_Error.h"
#include "qvn_Message.h"
#include "qvn_MessageType.h"

using namespace QVNTest;

namespace {

// The service sends `pushes` when asked for "/test/push", then answers that request.
constexpr const char kTrigger[] = "/test/push";

// The answer is appended last, after the pushes, and Trigger relies on that order. Further
// requests can be scripted on the result, but another On for the trigger name would replace this
// whole list.
Script PushOnTrigger(std::vector<Json::Value> pushes) {
    pushes.push_back(Response(Json::Value(Json::objectValue)));
    return Script().On(kTrigger, std::move(pushes));
}

Json::Value RoomUpdate(const std::string& appId, const std::string& roomId) {
    Json::Value payload(Json::objectValue);
    payload["appId"] = appId;
    payload["roomId"] = roomId;
    return payload;
}

// The deeplink text is derived from the type, for example "DEEPLINK" gives "msg-DEEPLINK", so a
// test can tell from the text which push a stored record came from.
Json::Value LaunchDetailsUpdate(const std::string& type) {
    Json::Value payload(Json::objectValue);
    payload["appId"] = kAppId;
    payload["launch_details"]["type"] = type;
    payload["launch_details"]["deeplink_message"] = "msg-" + type;
    return payload;
}

}  // namespace

// Each test scripts the service, starts it and then calls StartContext, which sets `platform_`;
// Trigger needs that pointer. Pushes scripted with OnConnect are handled before the Context
// exists, those sent by Trigger after it, which is how the tests compare the two phases.
// StartContext does not run the back end's OnContextInitialized, so a test that wants the start-up
// requests calls it itself.
class LocalServicePushes : public LocalServiceTest {
protected:
    // Asks the service for its pushes and waits for its answer, which comes after them: every
    // push has been handled once this returns.
    void Trigger() {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(platform_->GetWexClient().SendRequestSync(kTrigger, Json::Value()).ok());
    }
};

TEST_F(LocalServicePushes, RoomInvitationIsPostedAndThenCleared) {
    // The foreign app id "12345" begins with the own id "1234", so a comparison by prefix would
    // wrongly let the second invitation through.
    Script script = PushOnTrigger({Push("ROOM_UPDATE", RoomUpdate(kAppId, "555")),
                                   Push("ROOM_UPDATE", RoomUpdate("12345", "666"))});
    // The answer to the clearing request names the room again: it posts nothing more.
    script.Answer("/rooms/get_and_clear_room_id", RoomUpdate(kAppId, "555"));
    StartService(script);
    StartContext();
    Trigger();
    PoppedMessage message{PopOneMessage()};
    ASSERT_NE(message.handle, nullptr);
    EXPECT_EQ(qvn_Message_GetType(message.handle), qvnMessage_Notification_Room_InviteAccepted);
    EXPECT_STREQ(qvn_Message_GetString(message.handle), "555");
    // The wait is an ASSERT because the next check indexes the first received request.
    ASSERT_TRUE(
        QVNTest::WaitUntil([&] { return Received("/rooms/get_and_clear_room_id").size() == 1; }));
    EXPECT_EQ(Received("/rooms/get_and_clear_room_id")[0]["requestData"],
              Json::Value(Json::objectValue));
    // The answer to this request comes after the clearing answer, so the empty queue checked next
    // is not just a queue read too early.
    Settle();
    // The other application's invitation and the clearing answer posted nothing.
    EXPECT_EQ(qvn_PopMessage(), nullptr);
}

TEST_F(LocalServicePushes, InvitationBeforeInitializationIsFetchedOnceTheContextIsReady) {
    Script script;
    script.OnConnect(Push("ROOM_UPDATE", RoomUpdate(kAppId, "555")));
    script.Answer("/rooms/get_and_clear_room_id", RoomUpdate(kAppId, "777"));
    StartService(script);
    QVN::Platform::Context* context = StartContext();
    Settle();
    EXPECT_EQ(qvn_PopMessage(), nullptr);
    // The room pushed on connecting was dropped and nothing was fetched, because
    // OnContextInitialized has not run yet.
    EXPECT_TRUE(Received("/rooms/get_and_clear_room_id").empty());

    platform_->OnContextInitialized(context);
    PoppedMessage message{PopOneMessage()};
    ASSERT_NE(message.handle, nullptr);
    EXPECT_EQ(qvn_Message_GetType(message.handle), qvnMessage_Notification_Room_InviteAccepted);
    // The push named room 555 and the answer to the clearing request names 777. Getting 777 shows
    // that the room is fetched anew and the early push is not replayed.
    EXPECT_STREQ(qvn_Message_GetString(message.handle), "777");
    // The start-up's other requests.
    EXPECT_EQ(Received("/life_cycle/request_launch_details_update").size(), 1u);
    EXPECT_EQ(OnlyData("/hardware/request_audio_settings")["app_id"].asString(), kAppId);
}

TEST_F(LocalServicePushes, StartUpRequestFailuresAreSaid) {
    StartService(Script()
                     .On("/rooms/get_and_clear_room_id", {ErrorResponse(1, "no room")})
                     .On("/life_cycle/request_launch_details_update", {ErrorResponse(1, "none")}));
    DiagnosticCapture diagnostics;
    QVN::Platform::Context* context = StartContext();
    platform_->OnContextInitialized(context);
    ASSERT_TRUE(QVNTest::WaitUntil([&] {
        // Contains compares whole lines, so the service's error text must follow the prefix
        // exactly. The two answers are handled independently of this thread, hence the wait for
        // both.
        return diagnostics.Contains("requestWexRoomUpdate response error: no room") &&
               diagnostics.Contains("requestWexLaunchDetailsUpdate response error: none");
    }));
}

TEST_F(LocalServicePushes, LaunchDetailsAreKeptBeforeInitializationAndAnnouncedAfter) {
    Script script = PushOnTrigger({Push("LAUNCH_DETAILS_UPDATE", LaunchDetailsUpdate("DEEPLINK")),
                                   Push("LAUNCH_DETAILS_UPDATE", [] {
                                       // This push comes after the matching one, so if the app id
                                       // were not compared, the kept record would end up with the
                                       // "INVITE" details.
                                       Json::Value other = LaunchDetailsUpdate("INVITE");
                                       other["appId"] = "1";
                                       return other;
                                   }())});
    script.OnConnect(Push("LAUNCH_DETAILS_UPDATE", LaunchDetailsUpdate("NORMAL")));
    StartService(script);
    LogCapture log;
    StartContext();
    ASSERT_TRUE(QVNTest::WaitUntil([&] { return platform_->GetLaunchDetails() != nullptr; }));
    // The raw pointer is held across Trigger, which makes the back end store a newer record. The
    // read near the end needs the replaced record to stay alive: a back end that freed it on
    // replacement would leave this pointer dangling.
    QVN::Platform::LaunchDetails* first = platform_->GetLaunchDetails();
    EXPECT_EQ(first->launch_type_, qvnLaunchType_Normal);
    EXPECT_EQ(qvn_PopMessage(), nullptr);

    Trigger();
    PoppedMessage message{PopOneMessage()};
    ASSERT_NE(message.handle, nullptr);
    EXPECT_EQ(qvn_Message_GetType(message.handle),
              qvnMessage_Notification_ApplicationLifecycle_LaunchIntentChanged);
    EXPECT_STREQ(qvn_Message_GetString(message.handle), "DEEPLINK");
    EXPECT_EQ(platform_->GetLaunchDetails()->deeplink_message_, "msg-DEEPLINK");
    // The record handed out earlier is still readable; the other application's push changed
    // nothing.
    EXPECT_EQ(first->deeplink_message_, "msg-NORMAL");
    EXPECT_EQ(qvn_PopMessage(), nullptr);
}

TEST_F(LocalServicePushes, UnreadableLaunchDetailsChangeNothing) {
    Json::Value bad = LaunchDetailsUpdate("NORMAL");
    // Without "type" the details cannot be read. The expected outcome is no record at all rather
    // than a half-filled one, one log line and no message for the host.
    bad["launch_details"].removeMember("type");
    StartService(PushOnTrigger({Push("LAUNCH_DETAILS_UPDATE", bad)}));
    LogCapture log;
    StartContext();
    Trigger();
    EXPECT_EQ(platform_->GetLaunchDetails(), nullptr);
    EXPECT_TRUE(log.Contains("Result LaunchDetails failed to deserialize"));
    EXPECT_EQ(qvn_PopMessage(), nullptr);
}

TEST_F(LocalServicePushes, AudioSettingsSelectTheDevices) {
    const Json::Value settings = Parsed(R"({"value": {
        "input": {"useDefaultDevice": true, "deviceId": "ignored"},
        "output": {"useDefaultDevice": false, "deviceId": "abc"}}})");
    // "useDefaultDevice" is left out on both sides and the output has no "deviceId" either, so
    // this one value covers the defaults of both members.
    const Json::Value chosenMicrophone =
        Parsed(R"({"value": {"input": {"deviceId": "mic-1"}, "output": {}}})");
    Script script =
        PushOnTrigger({Push("AUDIO_SETTINGS", settings), Push("AUDIO_SETTINGS", chosenMicrophone)});
    script.OnConnect(Push("AUDIO_SETTINGS", chosenMicrophone));
    StartService(script);
    // The preferred microphone lives outside the fixture and survives the test. "before" is a
    // marker that shows whether the early push changed it, and the last line of the test resets it
    // for the tests that follow.
    QVN::Platform::SetPreferredMicrophoneDeviceId("before");
    RecordingVoip voip;
    StartContext(&voip);
    Settle();
    // Before the Context was ready nothing was applied.
    EXPECT_TRUE(voip.Devices().empty());
    EXPECT_EQ(QVN::Platform::GetPreferredMicrophoneDeviceId(), "before");

    Trigger();
    const auto devices = voip.Devices();
    ASSERT_EQ(devices.size(), 2u);
    // Each entry is a pair of input and output device. A default device is passed as an empty id
    // even when the push names one, so "ignored" is lost and the first pair is ("", "abc").
    EXPECT_EQ(devices[0], std::make_pair(std::string(), std::string("abc")));
    // A missing "useDefaultDevice" reads as false.
    EXPECT_EQ(devices[1], std::make_pair(std::string("mic-1"), std::string()));
    EXPECT_EQ(QVN::Platform::GetPreferredMicrophoneDeviceId(), "mic-1");
    QVN::Platform::SetPreferredMicrophoneDeviceId("");
}

TEST_F(LocalServicePushes, SystemVoipState) {
    Json::Value good(Json::objectValue);
    // The state is JSON text inside a JSON string and is parsed in a second step. "{nope" below is
    // a valid string for the outer message and fails only in that second step.
    good["system_voip_state"] =
        R"({"microphone_muted":"UNMUTED","passthrough":false,"status":"SUPPRESSED"})";
    Json::Value bad(Json::objectValue);
    bad["system_voip_state"] = "{nope";
    Script script =
        PushOnTrigger({Push("SYSTEM_VOIP_STATE", good), Push("SYSTEM_VOIP_STATE", bad)});
    script.OnConnect(Push("SYSTEM_VOIP_STATE", good));
    StartService(script);
    LogCapture log;
    RecordingVoip voip;
    StartContext(&voip);
    Settle();
    EXPECT_TRUE(
        log.Contains("handleWexSystemVoipStateUpdate called before context initialized. Voip "
                     "state may be out-of-date."));
    EXPECT_TRUE(voip.States().empty());

    Trigger();
    // Three pushes were sent and one state arrived: the one sent on connecting came too early, and
    // the unreadable one is logged without being handed over.
    ASSERT_EQ(voip.States().size(), 1u);
    EXPECT_EQ(voip.States()[0].status_, qvnSystemVoipStatus_Suppressed);
    EXPECT_TRUE(log.Contains("Broadcast SystemVoipState failed to deserialize"));
}

TEST_F(LocalServicePushes, AssetFileDownloadProgressGetsAnIdOfTheSharedSequence) {
    const Json::Value progress = Parsed(R"({"data": {"asset_file_id": "5", "asset_id": "6",
        "bytes_total": 100, "bytes_transferred": 40, "completed": false}})");
    Script script = PushOnTrigger({Push("ASSET_FILE_DOWNLOAD_UPDATE", progress),
                                   Push("ASSET_FILE_DOWNLOAD_UPDATE", Parsed(R"({"data": 1})"))});
    script.OnConnect(Push("ASSET_FILE_DOWNLOAD_UPDATE", progress));
    StartService(script);
    QVN::Platform::Context* context = StartContext();
    Settle();
    EXPECT_EQ(qvn_PopMessage(), nullptr);

    // This takes one id from the Context's sequence as a reference. The two pushes must then get
    // the next two, which also shows that the request sent by Trigger does not draw from this
    // sequence.
    const qvnRequest before = context->NextRequestId();
    Trigger();
    PoppedMessage first{PopOneMessage()};
    ASSERT_NE(first.handle, nullptr);
    EXPECT_EQ(qvn_Message_GetType(first.handle), qvnMessage_Notification_AssetFile_DownloadUpdate);
    EXPECT_EQ(qvn_Message_GetRequestID(first.handle), before + 1);
    qvnAssetFileDownloadUpdateHandle update = qvn_Message_GetAssetFileDownloadUpdate(first.handle);
    ASSERT_NE(update, nullptr);
    // The ids are strings in the push and the byte counts are numbers; "6" has to come out as the
    // number 6.
    EXPECT_EQ(qvn_AssetFileDownloadUpdate_GetAssetId(update), 6u);
    EXPECT_EQ(qvn_AssetFileDownloadUpdate_GetBytesTransferred(update), 40);
    // Data that does not read is still posted, as an error of the same type.
    PoppedMessage second{PopOneMessage()};
    ASSERT_NE(second.handle, nullptr);
    EXPECT_EQ(qvn_Message_GetType(second.handle), qvnMessage_Notification_AssetFile_DownloadUpdate);
    EXPECT_TRUE(qvn_Message_IsError(second.handle));
    EXPECT_EQ(qvn_Message_GetRequestID(second.handle), before + 2);
}
