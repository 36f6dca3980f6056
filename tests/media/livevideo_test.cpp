#include "media/livevideo.h"

#include <gtest/gtest.h>

#include "audio/audiomanager.h"
#include "base/log.h"

using namespace QVN::Platform;

TEST(LiveVideoAudio, DecisionsFollowTheMicStatusThenTheHeadsetAndHeadphones) {
    struct Case {
        int32_t micStatus;
        int32_t headphones;
        bool mounted;
        bool mix;
        bool keep;
    } cases[] = {
        {0, 0, true, false, true},   // the start: microphone alone
        {0, 1, true, true, true},    // headphones: game audio too
        {0, 7, false, true, false},  // UNKNOWN headphones mix; an unmounted headset silences
        {1, 0, true, true, false},   // status 1: game audio, no microphone
        {2, 0, true, true, true},    // any other status mixes and leaves the microphone
    };
    const qvnLogFunction previous = GetLogFunction();
    SetLogFunction(nullptr);
    for (const auto& c : cases) {
        AudioManager manager(false);
        manager.SetHeadphoneStatus(c.headphones);
        manager.SetHeadsetMounted(c.mounted);
        LiveVideo liveVideo(&manager, nullptr, nullptr, nullptr);
        liveVideo.ExchangeMicStatus(c.micStatus);
        EXPECT_EQ(liveVideo.ShouldMixGameAudio(), c.mix)
            << c.micStatus << "/" << c.headphones << "/" << c.mounted;
        EXPECT_EQ(liveVideo.ShouldKeepMicrophone(), c.keep)
            << c.micStatus << "/" << c.headphones << "/" << c.mounted;
    }
    SetLogFunction(previous);
}
