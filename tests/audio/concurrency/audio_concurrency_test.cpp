/*
 * Runs the audio classes from several threads at once and checks results that hold for any
 * interleaving. One test counts listener runs while four threads call the setters. The other
 * stores game audio on two threads and flips the mount state on a third, while a fourth mixes and
 * checks the range of each sample. Failures in the mixer thread are passed on through an atomic
 * flag and asserted after the joins.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "audio/audiomanager.h"
#include "audio/gameaudiocapturer.h"
#include "base/log.h"
#include "media/livevideo.h"

using namespace QVN::Platform;

namespace {

// Silences logging for the test's length.
class QuietLog {
public:
    // The log function is global, so the previous one is kept and put back at the end of the test.
    QuietLog() : previous_(GetLogFunction()) { SetLogFunction(nullptr); }
    ~QuietLog() { SetLogFunction(previous_); }

private:
    qvnLogFunction previous_;
};

}  // namespace

TEST(AudioConcurrency, SettersFromSeveralThreadsRunEveryListenerEveryTime) {
    QuietLog quiet;
    AudioManager manager(false);
    // Atomic because listeners run on whichever thread called the setter, possibly several at
    // once.
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    manager.AddListener([&] { first.fetch_add(1); });
    manager.AddListener([&] {
        // A listener reads the state while other threads change it.
        (void)manager.IsHeadsetMounted();
        (void)manager.GetHeadphoneStatus();
        second.fetch_add(1);
    });
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                manager.SetHeadphoneStatus((t + i) % 3);
                manager.SetHeadsetMounted(i % 2 == 0);
                manager.SetTuneInMode(i % 3 == 0);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // 4 threads * 200 rounds * 3 setters = 2400 runs for each listener; a lost or doubled one
    // changes the sum.
    EXPECT_EQ(first.load(), kThreads * kRounds * 3);
    EXPECT_EQ(second.load(), kThreads * kRounds * 3);
    EXPECT_FALSE(manager.IsHeadsetMounted()) << "every thread ended on round 199: unmounted";
}

TEST(AudioConcurrency, GameAudioStoredWhileTheAudioThreadMixes) {
    QuietLog quiet;
    AudioManager manager(false);
    // Casting-like decisions through live video: the headphone state flips under the mixer.
    LiveVideo liveVideo(&manager, nullptr, nullptr);
    liveVideo.ExchangeMicStatus(1);  // microphone silenced, game audio always mixed

    constexpr int kBlocks = 300;
    std::atomic<bool> done{false};
    std::atomic<bool> bad{false};
    std::thread audioThread([&] {
        std::vector<int16_t> block(480);
        while (!done.load()) {
            // Refilled on each pass because the block is processed in place. Any 1000 that gets
            // through lies far above the limit of 3.
            std::fill(block.begin(), block.end(), int16_t{1000});
            liveVideo.ProcessMicrophoneData(block.data(), block.size(), 48000, 1);
            for (int16_t s : block) {
                // Silenced microphone plus track 1 (1) and track 2 (2) at most.
                if (s < 0 || s > 3) bad.store(true);
            }
        }
    });
    std::thread toggler([&] {
        for (int i = 0; i < kBlocks; ++i) manager.SetHeadsetMounted(i % 2 == 0);
    });
    std::vector<std::thread> hosts;
    for (int16_t track = 1; track <= 2; ++track) {
        // `track` is captured by value, since the loop changes it while the thread runs. It is
        // also the sample value, so both tracks together add 1 + 2 = 3.
        hosts.emplace_back([&, track] {
            for (int i = 0; i < kBlocks; ++i) {
                // Stereo at 44100 Hz: mixed down and resampled in the capturer.
                std::vector<int16_t> block(882, track);
                // 882 stereo samples are 441 frames, 10 ms, which become 480 samples at 48000 Hz.
                liveVideo.StoreGameAudio(block.data(), block.size(), 44100, 2, 0, track);
            }
        });
    }
    for (auto& host : hosts) host.join();
    toggler.join();
    // Set only after the writers have finished, so the mixer keeps running for as long as they
    // store and toggle.
    done.store(true);
    audioThread.join();
    EXPECT_FALSE(bad.load());
}
