/*
 * Drives CapturedAudioRenderer through its path: StorePCM mixes stereo down, converts to 48000 Hz
 * and appends to the track's ring of 48000 samples, one second. RetrievePCM and Mix then add the
 * pending samples to the caller's buffer and consume them. The tests check the sample arithmetic,
 * what a full ring discards and what survives between blocks. Store and Drain wrap the two ends
 * for tests that need neither the caller's buffer nor several tracks.
 */
#include "audio/capturedaudiorenderer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "support/logcapture.h"

using namespace QVN::Platform;

namespace {

std::vector<int16_t> Ramp(size_t n, int16_t first = 0) {
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(first + static_cast<int16_t>(i));
    return v;
}

// Stores a copy of `block` (the renderer may down-mix the caller's buffer).
void Store(CapturedAudioRenderer& r, std::vector<int16_t> block, int32_t rate, int64_t track,
           int32_t channels = 1) {
    r.StorePCM(block.data(), block.size(), rate, channels, 0, track);
}

// Everything pending on a one-track renderer, in order.
std::vector<int16_t> Drain(CapturedAudioRenderer& r, size_t max = 100000) {
    // Zeroed because RetrievePCM adds to the buffer. The default size exceeds the ring, so one
    // call empties the track. With more tracks it would stop at the shortest one.
    std::vector<int16_t> out(max, 0);
    out.resize(r.RetrievePCM(out.data(), out.size()));
    return out;
}

}  // namespace

TEST(CapturedAudioRenderer, FirstBlockOfATrackCreatesItsRingOnce) {
    LogCapture capture;
    CapturedAudioRenderer r;
    Store(r, {1, 2}, 48000, 7);
    Store(r, {3}, 48000, 7);
    // The id is logged as an unsigned 64-bit number, so -2 appears as 2^64 - 2. The second block
    // of track 7 adds no line.
    Store(r, {4}, 48000, -2);
    std::vector<std::string> lazy;
    for (const auto& line : capture.Lines()) {
        if (line.text.rfind("Lazy create", 0) == 0) {
            EXPECT_EQ(line.tag, "capturedaudiorenderer");
            lazy.push_back(line.text);
        }
    }
    EXPECT_EQ(lazy, (std::vector<std::string>{"Lazy create buffer trackID 7, size 48000",
                                              "Lazy create buffer trackID 18446744073709551614, "
                                              "size 48000"}));
}

TEST(CapturedAudioRenderer, StereoIsMixedDownInTheCallersBufferAndAnOddSampleDropped) {
    CapturedAudioRenderer r;
    std::vector<int16_t> block = {10, 20, -1, -2, 99};
    // Called directly rather than through Store, whose copy would hide the mix written into the
    // caller's buffer. 10 and 20 give 15; 99 has no partner and is dropped.
    r.StorePCM(block.data(), block.size(), 48000, 2, 0, 1);
    EXPECT_EQ(block[0], 15);
    EXPECT_EQ(block[1], -1) << "-3 / 2 truncates toward zero";
    EXPECT_EQ(Drain(r), (std::vector<int16_t>{15, -1}));
}

TEST(CapturedAudioRenderer, BlocksAreConvertedTo48000Hz) {
    // Each block is 10 ms long, so each must give 480 samples: 441 * 48000 / 44100 = 480.
    struct Case {
        const char* name;
        int32_t rate;
        size_t in;
        size_t out;
    } cases[] = {
        {"48000 copies", 48000, 480, 480}, {"44100", 44100, 441, 480},
        {"96000 halves", 96000, 960, 480}, {"24000 doubles", 24000, 240, 480},
        {"16000", 16000, 160, 480},
    };
    for (const auto& c : cases) {
        CapturedAudioRenderer r;
        Store(r, Ramp(c.in), c.rate, 1);
        EXPECT_EQ(Drain(r).size(), c.out) << c.name;
    }
}

TEST(CapturedAudioRenderer, ResamplingInterpolatesFromThePreviousBlock) {
    CapturedAudioRenderer r;
    Store(r, {300, 200}, 24000, 1);
    // Empties the ring but not the track's memory of its last input sample, 200, which the next
    // block starts from.
    Drain(r);
    // Each input yields the midpoint from its predecessor and then itself: (200 + 0) / 2 = 100, 0,
    // (0 + 100) / 2 = 50, 100.
    Store(r, {0, 100}, 24000, 1);
    EXPECT_EQ(Drain(r), (std::vector<int16_t>{100, 0, 50, 100}));

    // Downsampling takes every second sample, ending on the block's last one.
    Store(r, {1, 2, 3, 4, 5, 6}, 96000, 2);
    std::vector<int16_t> out(3, 0);
    r.Mix(out.data(), out.size());
    EXPECT_EQ(out, (std::vector<int16_t>{2, 4, 6}));
}

TEST(CapturedAudioRenderer, ASampleRateOfZeroOrBelowIsRefusedWithALine) {
    for (int32_t rate : {0, -44100}) {
        LogCapture capture;
        CapturedAudioRenderer r;
        std::vector<int16_t> block = {1, 2, 3, 4};
        // Two channels are passed on purpose: an unchanged block shows that the rate is checked
        // before the mix-down writes to it.
        r.StorePCM(block.data(), block.size(), rate, 2, 0, 5);
        EXPECT_EQ(block, (std::vector<int16_t>{1, 2, 3, 4})) << "nothing is touched";
        ASSERT_EQ(capture.Lines().size(), 1u);
        EXPECT_EQ(capture.Lines()[0].text,
                  "StorePCM: sample rate " + std::to_string(rate) + " refused for trackID 5");
        int16_t out[4] = {};
        EXPECT_EQ(r.RetrievePCM(out, 4), 0u) << "no track was made";
    }
}

TEST(CapturedAudioRenderer, ABlockLongerThanTheRingKeepsItsLastSecond) {
    CapturedAudioRenderer r;
    std::vector<int16_t> block(60000);
    // The values wrap past 32767, which does not matter: the output is compared with the block
    // itself, shifted by 60000 - 48000 = 12000.
    std::iota(block.begin(), block.end(), int16_t{0});
    Store(r, block, 48000, 1);
    std::vector<int16_t> out(48000, 0);
    ASSERT_EQ(r.RetrievePCM(out.data(), out.size()), 48000u);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], block[12000 + i]) << i;
}

TEST(CapturedAudioRenderer, MoreThanASecondPendingLosesTheOldestAcrossTheWrap) {
    CapturedAudioRenderer r;
    // 30000 + 30000 samples: the second block wraps around the ring's end.
    std::vector<int16_t> a(30000), b(30000);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<int16_t>(i % 1000);
        b[i] = static_cast<int16_t>(1000 + i % 1000);
    }
    Store(r, a, 48000, 1);
    Store(r, b, 48000, 1);
    EXPECT_EQ(r.PendingSamples(1), 48000u);
    std::vector<int16_t> out(48000, 0);
    ASSERT_EQ(r.RetrievePCM(out.data(), out.size()), 48000u);
    // Of 60000 samples the oldest 12000 are lost, leaving the last 18000 of `a` ahead of all 30000
    // of `b`.
    for (size_t i = 0; i < 18000; ++i) ASSERT_EQ(out[i], a[12000 + i]) << i;
    for (size_t i = 0; i < 30000; ++i) ASSERT_EQ(out[18000 + i], b[i]) << i;
    EXPECT_EQ(r.PendingSamples(1), 0u);
}

TEST(CapturedAudioRenderer, RetrieveTakesTheShortestNonEmptyTrackAndAddsWithWrapAround) {
    CapturedAudioRenderer r;
    Store(r, std::vector<int16_t>(100, 30000), 48000, 1);  // A
    Store(r, std::vector<int16_t>(30, 30000), 48000, 2);   // B
    Store(r, {}, 48000, 3);                                // C: a ring, nothing pending
    std::vector<int16_t> out(480, 1);
    // min(100, 30) = 30. Track 3 must not count as the shortest, or nothing would be read.
    EXPECT_EQ(r.RetrievePCM(out.data(), out.size()), 30u);
    // 60001 - 65536 = -5535: the sum wraps and is not clamped.
    for (size_t i = 0; i < 30; ++i) ASSERT_EQ(out[i], -5535) << "1 + 30000 + 30000 wraps";
    for (size_t i = 30; i < 480; ++i) ASSERT_EQ(out[i], 1) << "added to, not replaced";
    EXPECT_EQ(r.PendingSamples(1), 70u);
    EXPECT_EQ(r.PendingSamples(2), 0u);

    // Mix lets each track add what it has: A its 70.
    std::vector<int16_t> mixed(480, 0);
    // Mix returns an index, not a count: 70 samples written give 69.
    EXPECT_EQ(r.Mix(mixed.data(), mixed.size()), 69u) << "the largest index written";
    EXPECT_EQ(mixed[69], 30000);
    EXPECT_EQ(mixed[70], 0);
}

TEST(CapturedAudioRenderer, EmptyRendererAndClearedTracksAddNothing) {
    CapturedAudioRenderer r;
    int16_t out[4] = {5, 5, 5, 5};
    EXPECT_EQ(r.RetrievePCM(out, 4), 0u);
    EXPECT_EQ(r.Mix(out, 4), 0u);
    Store(r, {100, 200}, 24000, 1);
    r.ClearTracks();
    EXPECT_EQ(r.RetrievePCM(out, 4), 0u);
    EXPECT_EQ(out[0], 5);
    // The last sample went with the track: the next block starts from 0.
    Store(r, {0, 100}, 24000, 1);
    // Had the 200 survived ClearTracks, the first output would be 100 instead of 0.
    EXPECT_EQ(Drain(r), (std::vector<int16_t>{0, 0, 50, 100}));
}

TEST(CapturedAudioRenderer, AVeryLowRateKeepsTheLastSecondWithoutComputingTheRest) {
    CapturedAudioRenderer r;
    // 20000 samples at 1 Hz are 960 million output samples; only the last 48000 can be read.
    std::vector<int16_t> block(20000);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>(i);
    Store(r, block, 1, 1);
    EXPECT_EQ(r.PendingSamples(1), 48000u);
    std::vector<int16_t> out(48000, 0);
    ASSERT_EQ(r.RetrievePCM(out.data(), out.size()), 48000u);
    EXPECT_EQ(out.back(), 19999) << "the last output falls on the last input sample";
    // At 1 Hz a step between two inputs spans 48000 outputs, so the ring holds just the step from
    // 19998 to 19999. Its first output is 19998 + 1/48000, truncated to 19998.
    EXPECT_EQ(out.front(), 19998) << "the second before it starts on the one before";
}
