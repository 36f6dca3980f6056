// The receive ring of a remote speaker: segments with timestamps, overwriting the oldest whole
// segments, and rate conversion.

#include "voice/voicering.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using QVN::Platform::VoiceReceiveRing;

namespace {

// Each sample is its index plus `first`, so a value read back tells which block and position it
// came from.
std::vector<int16_t> Ramp(size_t count, int16_t first) {
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>(first + i);
    return out;
}

TEST(VoiceReceiveRing, TimestampedReadsWalkOneSegmentAtATime) {
    VoiceReceiveRing ring;
    // The vector from Ramp dies at the end of this statement, so the later reads work only because
    // Insert copies the samples.
    ring.Insert(Ramp(480, 0).data(), 1, 480, 1000);
    // 5000 does not follow on from 1000 + 480, so a timestamp counted on across segments would
    // fail the checks below.
    ring.Insert(Ramp(480, 1000).data(), 1, 480, 5000);
    int16_t out[1000];
    uint32_t timestamp = 0;
    EXPECT_EQ(ring.ReadWithTimestamp(out, 100, &timestamp), 100u);
    EXPECT_EQ(timestamp, 1000u);
    EXPECT_EQ(ring.ReadWithTimestamp(out, 1000, &timestamp), 380u);
    EXPECT_EQ(timestamp, 1100u);
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(ring.ReadWithTimestamp(out, 1000, &timestamp), 480u);
    EXPECT_EQ(timestamp, 5000u);
    EXPECT_EQ(out[479], 1479);
    EXPECT_EQ(ring.ReadWithTimestamp(out, 1000, &timestamp), 0u);
    EXPECT_EQ(ring.ReadWithTimestamp(nullptr, 10, &timestamp), 0u);
}

TEST(VoiceReceiveRing, ANewBlockDropsTheOldestWholeSegmentsItOverwrites) {
    VoiceReceiveRing ring;
    // 15 blocks of 480 fill the ring exactly; the 16th overwrites the first block only.
    for (int i = 0; i < 16; ++i)
        ring.Insert(Ramp(480, static_cast<int16_t>(i * 480)).data(), 1, 480, 1 + i);
    // 16 * 480 = 7680 were inserted, and dropping the first block alone brings that back to 7200.
    EXPECT_EQ(ring.Buffered(), 7200u);
    int16_t out[480];
    uint32_t timestamp = 0;
    EXPECT_EQ(ring.ReadWithTimestamp(out, 480, &timestamp), 480u);
    // Block i has timestamp 1 + i and starts at value i * 480, so 2 and 480 both point to block 1
    // as the oldest.
    EXPECT_EQ(timestamp, 2u);
    EXPECT_EQ(out[0], 480);

    // A block longer than the ring keeps its first 7200 samples and drops everything older.
    ring.Insert(Ramp(9000, 0).data(), 1, 9000, 77);
    EXPECT_EQ(ring.Buffered(), 7200u);
    std::vector<int16_t> all(8000);
    EXPECT_EQ(ring.ReadWithTimestamp(all.data(), all.size(), &timestamp), 7200u);
    EXPECT_EQ(timestamp, 77u);
    // The ramp makes the kept part visible: the last 7200 samples would end in 8999.
    EXPECT_EQ(all[7199], 7199);
}

TEST(VoiceReceiveRing, KeepsTheFirstChannelConvertsRatesAndIgnoresTimestampZero) {
    VoiceReceiveRing ring;
    const int16_t stereo[] = {1, -1, 2, -2, 3, -3};
    ring.Insert(stereo, 2, 3, 10);
    ring.Insert(stereo, 2, 3, 0);
    int16_t out[8] = {};
    // 3 and not 6: the second insert, with timestamp 0, left nothing behind.
    EXPECT_EQ(ring.Read(out, 8), 3u);
    EXPECT_EQ(std::vector<int16_t>(out, out + 3), (std::vector<int16_t>{1, 2, 3}));

    // The last argument is the output rate: at 24000 every second sample is kept, so sample 1 is
    // input sample 2.
    ring.Insert(Ramp(480, 0).data(), 1, 480, 20, 24000);
    EXPECT_EQ(ring.Buffered(), 240u);
    std::vector<int16_t> half(240);
    EXPECT_EQ(ring.Read(half.data(), half.size()), 240u);
    EXPECT_EQ(half[1], 2);
}

}  // namespace
