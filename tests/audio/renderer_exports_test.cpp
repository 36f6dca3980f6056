/*
 * Stores captured audio in a renderer created through the C exports, takes it back as mono and
 * deletes the renderer. It also pins how the exports treat a null handle: deleting null is silent,
 * while retrieving from null gives 0 and a log line.
 */
#include <gtest/gtest.h>

#include <vector>

#include "qvn_Audio.h"
#include "support/logcapture.h"

TEST(CapturedAudioRendererExports, AHostOwnedMixerStoresRetrievesAndIsDeleted) {
    qvnCapturedAudioRendererHandle renderer = qvn_CapturedAudioRenderer_New();
    ASSERT_NE(renderer, nullptr);
    int16_t out[8] = {};
    EXPECT_EQ(qvn_CapturedAudioRenderer_RetrievePCM(renderer, out, 8), 0u);

    std::vector<int16_t> stereo = {100, 300, -100, -300, 8, 8};
    // Six interleaved stereo samples become three mono ones by averaging each pair: (100 + 300) /
    // 2 = 200, (-100 - 300) / 2 = -200 and (8 + 8) / 2 = 8.
    qvn_CapturedAudioRenderer_StorePCM(renderer, stereo.data(), stereo.size(), 48000, 2, 0, 1);
    EXPECT_EQ(stereo[0], 200) << "the first half of the caller's block is the mono mix";
    EXPECT_EQ(qvn_CapturedAudioRenderer_RetrievePCM(renderer, out, 8), 3u);
    EXPECT_EQ(out[0], 200);
    EXPECT_EQ(out[1], -200);
    EXPECT_EQ(out[2], 8);
    qvn_CapturedAudioRenderer_Delete(renderer);

    LogCapture capture;
    qvn_CapturedAudioRenderer_Delete(nullptr);
    EXPECT_TRUE(capture.Lines().empty());
    qvn_CapturedAudioRenderer_StorePCM(nullptr, stereo.data(), stereo.size(), 48000, 2, 0, 1);
    EXPECT_EQ(qvn_CapturedAudioRenderer_RetrievePCM(nullptr, out, 8), 0u);
    EXPECT_TRUE(capture.Contains(
        "qvn_CapturedAudioRenderer_RetrievePCM: got a null handle, returning a zero value"));
}
