/*
 * Runs a block of microphone samples through GameAudioCapturer with game audio already stored, and
 * checks what is left in the block. Subclasses override the two virtual decisions, so the tests
 * choose whether the microphone is kept and whether game audio is mixed in. StoreGameAudio has to
 * run before ProcessMicrophoneData, which rewrites the caller's block in place.
 */
#include "audio/gameaudiocapturer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QVN::Platform;

namespace {

// Decides from two flags and records the order it was asked in.
class FixedCapturer : public GameAudioCapturer {
public:
    FixedCapturer(bool keep, bool mix) : GameAudioCapturer(nullptr), keep_(keep), mix_(mix) {}
    bool ShouldMixGameAudio() override {
        asked.push_back("mix");
        return mix_;
    }
    bool ShouldKeepMicrophone() override {
        asked.push_back("keep");
        return keep_;
    }
    std::vector<std::string> asked;

private:
    bool keep_;
    bool mix_;
};

}  // namespace

TEST(GameAudioCapturer, EachBlockLeavesAsTheTwoDecisionsSay) {
    struct Case {
        bool keep;
        bool mix;
        int16_t first;  // sample 0: microphone 1000, game audio 7
        int16_t after;  // sample 200: microphone only (the game audio had 100 samples)
    } cases[] = {
        {false, false, 0, 0},
        {false, true, 7, 0},
        {true, false, 1000, 1000},
        {true, true, 1007, 1000},
    };
    // With both flags set, sample 0 is 1000 + 7 = 1007, while sample 200 stays 1000 because the
    // stored audio ends after 100 samples.
    for (const auto& c : cases) {
        FixedCapturer capturer(c.keep, c.mix);
        std::vector<int16_t> game(100, 7);
        capturer.StoreGameAudio(game.data(), game.size(), 48000, 1, 0, 3);
        std::vector<int16_t> block(480, 1000);
        capturer.ProcessMicrophoneData(block.data(), block.size(), 48000, 1);
        const std::string which =
            std::string("keep=") + (c.keep ? "1" : "0") + " mix=" + (c.mix ? "1" : "0");
        EXPECT_EQ(block[0], c.first) << which;
        // Samples 99 and 200 lie on either side of the end of the game audio.
        EXPECT_EQ(block[99], c.first) << which;
        EXPECT_EQ(block[200], c.after) << which;
        EXPECT_EQ(block[479], c.after) << which;
        // Pins that each decision is asked once per block, keep before mix.
        EXPECT_EQ(capturer.asked, (std::vector<std::string>{"keep", "mix"})) << which;
    }
}

TEST(GameAudioCapturer, UnmixedGameAudioStaysPendingAndClearDropsIt) {
    struct Toggle : GameAudioCapturer {
        Toggle() : GameAudioCapturer(nullptr) {}
        bool ShouldMixGameAudio() override { return mix; }
        bool ShouldKeepMicrophone() override { return true; }
        bool mix = false;
    } capturer;
    std::vector<int16_t> game(100, 7);
    capturer.StoreGameAudio(game.data(), game.size(), 48000, 1, 0, 3);
    std::vector<int16_t> block(480, 0);
    capturer.ProcessMicrophoneData(block.data(), block.size(), 48000, 1);
    EXPECT_EQ(block[0], 0);
    capturer.mix = true;
    // The first pass left the block at zero, so a 7 here can only come from the stored audio.
    capturer.ProcessMicrophoneData(block.data(), block.size(), 48000, 1);
    EXPECT_EQ(block[0], 7) << "kept until a block mixes it";
    EXPECT_EQ(block[100], 0);

    capturer.StoreGameAudio(game.data(), game.size(), 48000, 1, 0, 3);
    capturer.ClearGameAudio();
    // Mixing is still on, so only the clearing explains a silent result.
    std::vector<int16_t> silent(480, 0);
    capturer.ProcessMicrophoneData(silent.data(), silent.size(), 48000, 1);
    EXPECT_EQ(silent[0], 0);
}
