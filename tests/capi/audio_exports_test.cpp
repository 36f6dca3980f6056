// The audio-manager exports and game audio for live video, against a published Context.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/audiomanager.h"
#include "media/livevideo.h"
#include "qvn_Audio.h"
#include "runtime/context.h"
#include "services/contextservices.h"
#include "standin/rtc/rtcstandin.h"
#include "support/fakeplatform.h"
#include "support/logcapture.h"
#include "support/runtimefakes.h"

using namespace QVN::Platform;

namespace {

// The text that follows an export's own prefix when there is no Context. The expectations append
// it to the export name, so a changed wording has to be changed here once.
const std::string kNoContext = "Context::Get: Called before context was initialized";

// An initialized global Context with a back end, the given audio manager (may be null) and,
// when asked, the services (live video among them).
Context* PublishContext(Owned<AudioManager> audioManager, bool withServices) {
    // The recorder goes in before the Context is created, so it is already in place when the
    // services are made.
    if (withServices) QVN::Standin::InstallRtcRecorder();
    ContextComponents components = BackendComponents(7, std::make_unique<FakePlatform>());
    // Ownership moves into the Context here. A test that wants to look at the manager later must
    // take its raw pointer before this call, and a null manager simply stays null.
    components.audioManager = std::move(audioManager);
    components.makeServices = withServices ? &MakeContextServices : nullptr;
    return Context::CreateAndInitialize(std::make_unique<ManualRequestProcessor>(),
                                        std::move(components));
}

// Keeps only the lines of one tag, in the order they were logged. One export call can log under
// several tags, so exact comparisons need each tag on its own.
std::vector<std::string> Texts(const LogCapture& capture, const std::string& tag) {
    std::vector<std::string> texts;
    for (const auto& line : capture.Lines()) {
        if (line.tag == tag) texts.push_back(line.text);
    }
    return texts;
}

}  // namespace

// The exports return nothing, so the log is the evidence. Five calls give six lines, because the
// deprecated headphone export first logs its own notice and then fails under the name of the
// export it forwards to.
TEST(AudioExports, BeforeInitializationEveryExportLogsAndChangesNothing) {
    GlobalContextScope scope;
    LogCapture capture;
    int16_t block[4] = {1, 2, 3, 4};
    qvn_AudioManager_SetCurrentHeadphoneStatus(1);
    qvn_AudioManager_SetCurrentMountStatus(false);
    qvn_AudioManager_SetTuneInMode(true);
    qvn_Livestream_SetHeadphoneStatus(1);
    qvn_Livestream_AddGameAudioToInput(block, 4, 48000, 2, 0, 1);
    EXPECT_EQ(
        Texts(capture, "capi"),
        (std::vector<std::string>{
            "qvn_AudioManager_SetCurrentHeadphoneStatus: caught an QVNPlatformException: " +
                kNoContext,
            "qvn_AudioManager_SetCurrentMountStatus: caught an QVNPlatformException: " + kNoContext,
            "qvn_AudioManager_SetTuneInMode: caught an QVNPlatformException: " + kNoContext,
            "qvn_Livestream_SetHeadphoneStatus is deprecated. Use "
            "qvn_AudioManager_SetCurrentHeadphoneStatus",
            "qvn_AudioManager_SetCurrentHeadphoneStatus: caught an QVNPlatformException: " +
                kNoContext,
            "qvn_Livestream_AddGameAudioToInput: caught an QVNPlatformException: " + kNoContext}));
    EXPECT_EQ(block[0], 1) << "the block is not touched";
}

// Here a Context exists, so looking it up succeeds and only the component is missing. Three
// exports report that directly, while the tune-in export reports it through an exception caught at
// the barrier, hence the different wording of its line.
TEST(AudioExports, AContextWithoutAnAudioManagerOrLiveVideoSaysCalledBeforeInit) {
    GlobalContextScope scope;
    PublishContext(nullptr, false);
    LogCapture capture;
    int16_t block[4] = {1, 2, 3, 4};
    qvn_AudioManager_SetCurrentHeadphoneStatus(1);
    qvn_AudioManager_SetCurrentMountStatus(false);
    qvn_AudioManager_SetTuneInMode(true);
    qvn_Livestream_AddGameAudioToInput(block, 4, 48000, 2, 0, 1);
    EXPECT_EQ(
        Texts(capture, "capi"),
        (std::vector<std::string>{"qvn_AudioManager_SetCurrentHeadphoneStatus: Called before init",
                                  "qvn_AudioManager_SetCurrentMountStatus: Called before init",
                                  "qvn_AudioManager_SetTuneInMode: caught an QVNPlatformException: "
                                  "Context::audioManager_ not set up",
                                  "qvn_Livestream_AddGameAudioToInput: Called before init"}));
}

TEST(AudioExports, ReachTheContextsAudioManagerAndLiveVideo) {
    GlobalContextScope scope;
    // The raw pointer is taken before ownership moves into the Context. It stays usable while that
    // Context lives, and the first assertion confirms that the Context holds this same object.
    auto owned = MakeOwned<AudioManager>(false, true);
    AudioManager* manager = owned.get();
    std::vector<int32_t> heard;
    // The listener receives no arguments and reads the headphone status back. It therefore records
    // that status for every notification, even when the mount state or the tune-in mode was what
    // changed.
    manager->AddListener([&] { heard.push_back(manager->GetHeadphoneStatus()); });
    Context* context = PublishContext(std::move(owned), true);
    ASSERT_EQ(context->FindAudioManager(), manager);
    EXPECT_TRUE(manager->IsHeadsetMounted());
    EXPECT_EQ(manager->GetHeadphoneStatus(), 0);
    EXPECT_FALSE(manager->IsTuneInMode());
    EXPECT_FALSE(manager->GetFirstFlag());

    // The deprecated export is the current one after its line.
    for (auto set :
         {&qvn_AudioManager_SetCurrentHeadphoneStatus, &qvn_Livestream_SetHeadphoneStatus}) {
        // A fresh capture for each pass lets both exports be compared with the same three manager
        // lines, without lines left over from the other pass.
        LogCapture capture;
        set(7);
        // A value without a name is stored as it is: 7 reads back as 7 and is only printed as
        // UNKNOWN.
        EXPECT_EQ(manager->GetHeadphoneStatus(), 7);
        EXPECT_EQ(
            Texts(capture, "audiomanager"),
            (std::vector<std::string>{"SetHeadphoneStatus: UNKNOWN", "Current headsetMounted_ true",
                                      "Current headphoneStatus_: UNKNOWN"}));
        const bool deprecated = set == &qvn_Livestream_SetHeadphoneStatus;
        EXPECT_EQ(Texts(capture, "capi").size(), deprecated ? 1u : 0u);
    }
    qvn_AudioManager_SetCurrentMountStatus(false);
    qvn_AudioManager_SetTuneInMode(true);
    EXPECT_FALSE(manager->IsHeadsetMounted());
    EXPECT_TRUE(manager->IsTuneInMode());
    // Four notifications: two headphone calls, one mount change and one tune-in change. The second
    // headphone call sets 7 again and still notifies, so listeners must cope with unchanged
    // values.
    EXPECT_EQ(heard, (std::vector<int32_t>{7, 7, 7, 7}));

    // Game audio reaches live video's capturer and is mixed into the next microphone block:
    // headphones UNKNOWN mix it, an unmounted headset silences the microphone.
    LiveVideo* liveVideo = context->GetLiveVideo();
    ASSERT_NE(liveVideo, nullptr);
    std::vector<int16_t> game = {500, 700, 500, 700};
    // The count covers the samples of both channels: four values are two stereo frames of 500 and
    // 700.
    qvn_Livestream_AddGameAudioToInput(game.data(), game.size(), 48000, 2, 0, 9);
    std::vector<int16_t> microphone(4, 1000);
    liveVideo->ProcessMicrophoneData(microphone.data(), microphone.size(), 48000, 1);
    // Each stereo frame becomes one mono sample, (500 + 700) / 2 = 600, so the game audio fills
    // two of the four places. The microphone's 1000 adds nothing because the headset was unmounted
    // above, which leaves 600, 600, 0, 0.
    EXPECT_EQ(microphone, (std::vector<int16_t>{600, 600, 0, 0}));
}
