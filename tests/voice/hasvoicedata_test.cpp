// The receive ring of a voice connection: conversion to the output rate, segments with their RTP
// timestamps, overrun, and the two ways of reading.
#include "voice/hasvoicedata.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/logcapture.h"

using QVN::Platform::HasVoiceData;

namespace {

// The capacity in samples. It also sizes the buffer in ReadAll, so one read there can drain even a
// full ring.
constexpr size_t kRing = QVN::Platform::HasVoiceDataConstants::kRingSamples;

// `frames` frames of `channels` channels; channel c of frame i is i * 10 + c.
std::vector<int16_t> Ramp(size_t frames, size_t channels = 1) {
    // The step of 10 per frame and 1 per channel makes a sample from the wrong frame or channel
    // show up in its value. The modulo keeps values inside int16_t: frame 2999 gives 29990 and
    // frame 3000 starts again at 0.
    std::vector<int16_t> samples(frames * channels);
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels; ++c)
            samples[i * channels + c] = static_cast<int16_t>((i * 10 + c) % 30000);
    return samples;
}

std::vector<int16_t> ReadAll(HasVoiceData& ring) {
    std::vector<int16_t> out(kRing);
    // The return value is the number of samples taken, so trimming to it leaves only what the ring
    // really held; an empty ring gives an empty vector.
    out.resize(ring.ReadVoiceData(out.data(), out.size()));
    return out;
}

struct InsertCase {
    const char* name;
    int32_t outputRate;
    size_t frames;
    size_t channels;
    // Frames * outputRate / 48000, whatever the channel count: 480 frames at 44100 give 441
    // samples, 4 stereo frames at 24000 give 2.
    size_t stored;
    // Expected samples 0, 1 and the last.
    int16_t first, second, last;
};

TEST(VoiceRing, InsertConvertsToTheOutputRateFromChannelZero) {
    // At half rate sample i comes from frame 2 * i, so the last of 240 is frame 478 with value
    // 4780. In the stereo rows the right channel holds 1, 11, 21 and 31, so one sample of it would
    // break the expected values.
    const InsertCase cases[] = {
        {"same rate", 48000, 480, 1, 480, 0, 10, 4790},
        {"half rate", 24000, 480, 1, 240, 0, 20, 4780},
        // p = i * 48000 / 44100: sample 1 lies 0.088 past frame 1 (10.88 -> 10); sample 440
        // at 478.91 (4789.1 -> 4789).
        {"44100", 44100, 480, 1, 441, 0, 10, 4789},
        {"stereo keeps the left channel", 48000, 4, 2, 4, 0, 10, 30},
        {"stereo at half rate", 24000, 4, 2, 2, 0, 20, 20},
    };
    for (const InsertCase& c : cases) {
        SCOPED_TRACE(c.name);
        HasVoiceData ring;
        const std::vector<int16_t> in = Ramp(c.frames, c.channels);
        // The timestamp must not be 0 here, since a block with timestamp 0 is dropped.
        ring.InsertVoiceData(in.data(), 48000, c.channels, c.frames, 777, c.outputRate);
        ASSERT_EQ(ring.Segments().size(), 1u);
        EXPECT_EQ(ring.Segments().front().count, c.stored);
        EXPECT_EQ(ring.BufferedSamples(), c.stored);
        const std::vector<int16_t> out = ReadAll(ring);
        ASSERT_EQ(out.size(), c.stored);
        EXPECT_EQ(out[0], c.first);
        EXPECT_EQ(out[1], c.second);
        EXPECT_EQ(out.back(), c.last);
        // Reading the last sample of a segment also removes the segment; no empty one stays at the
        // front.
        EXPECT_EQ(ring.BufferedSamples(), 0u);
        EXPECT_TRUE(ring.Segments().empty());
    }
}

TEST(VoiceRing, BlocksWithoutTimestampOrAtAnotherRateAreDropped) {
    LogCapture capture;
    HasVoiceData ring;
    const std::vector<int16_t> in = Ramp(480);
    ring.InsertVoiceData(in.data(), 48000, 1, 480, 0, 48000);
    ring.InsertVoiceData(in.data(), 44100, 1, 480, 5, 48000);
    // One frame at 24000 is less than one sample.
    ring.InsertVoiceData(in.data(), 48000, 1, 1, 5, 24000);
    EXPECT_EQ(ring.BufferedSamples(), 0u);
    // A dropped block does not reach the counters either, so TotalWritten stays at 0 and not only
    // the buffered count.
    EXPECT_EQ(ring.TotalWritten(), 0u);
    EXPECT_TRUE(
        capture.Contains("InsertVoiceData() called with sample rate 44100, expected 48000"));
}

TEST(VoiceRing, OverrunDropsTheOldestWholeSegments) {
    HasVoiceData ring;
    const std::vector<int16_t> block = Ramp(3000);
    // 3000 + 3000 + 3000: the third write reaches into the first segment, which goes whole.
    ring.InsertVoiceData(block.data(), 48000, 1, 3000, 100, 48000);
    ring.InsertVoiceData(block.data(), 48000, 1, 3000, 200, 48000);
    ring.InsertVoiceData(block.data(), 48000, 1, 3000, 300, 48000);
    // After two blocks 1200 samples are free. The third needs 1800 more, yet all 3000 of the
    // oldest segment go, which leaves 6000 buffered instead of 7200.
    ASSERT_EQ(ring.Segments().size(), 2u);
    EXPECT_EQ(ring.Segments().front().rtpTimestamp, 200u);
    EXPECT_EQ(ring.BufferedSamples(), 6000u);
    // Nothing was read so far: samples dropped by an overrun count as read, which keeps TotalRead
    // + BufferedSamples equal to TotalWritten.
    EXPECT_EQ(ring.TotalRead(), 3000u);

    // A block larger than the ring keeps its first 7200 samples and drops everything else.
    const std::vector<int16_t> big = Ramp(9000);
    ring.InsertVoiceData(big.data(), 48000, 1, 9000, 400, 48000);
    ASSERT_EQ(ring.Segments().size(), 1u);
    EXPECT_EQ(ring.Segments().front().rtpTimestamp, 400u);
    EXPECT_EQ(ring.BufferedSamples(), kRing);
    const std::vector<int16_t> out = ReadAll(ring);
    ASSERT_EQ(out.size(), kRing);
    EXPECT_EQ(out[0], big[0]);
    // The tail of an oversized block is cut, not its start: the last sample is big[7199], 71990 %
    // 30000 = 11990.
    EXPECT_EQ(out.back(), big[kRing - 1]);
    EXPECT_EQ(ring.TotalRead(), ring.TotalWritten());
}

TEST(VoiceRing, PartlyReadSegmentIsDroppedWithItsUnreadRest) {
    HasVoiceData ring;
    const std::vector<int16_t> block = Ramp(4000);
    ring.InsertVoiceData(block.data(), 48000, 1, 4000, 10, 48000);
    std::vector<int16_t> out(1000);
    ASSERT_EQ(ring.ReadVoiceData(out.data(), out.size()), 1000u);
    // 3000 unread of the first: 4000 more fit beside them, 1000 after that reach into them.
    ring.InsertVoiceData(block.data(), 48000, 1, 4000, 20, 48000);
    EXPECT_EQ(ring.BufferedSamples(), 7000u);
    ring.InsertVoiceData(block.data(), 48000, 1, 1000, 30, 48000);
    // 7000 + 1000 is only 800 over the capacity, but the 3000 unread samples of the first segment
    // go together: 4000 + 1000 remain.
    ASSERT_EQ(ring.Segments().size(), 2u);
    EXPECT_EQ(ring.Segments().front().rtpTimestamp, 20u);
    EXPECT_EQ(ring.BufferedSamples(), 5000u);
    // 1000 read plus 3000 dropped make TotalRead 4000; with 5000 buffered that is the 9000
    // written.
    EXPECT_EQ(ring.TotalRead() + ring.BufferedSamples(), ring.TotalWritten());
    const std::vector<int16_t> rest = ReadAll(ring);
    ASSERT_EQ(rest.size(), 5000u);
    EXPECT_EQ(rest[0], block[0]);
    // Sample 4000 is the first of the third block, directly behind the 4000 of the second.
    EXPECT_EQ(rest[4000], block[0]);
}

TEST(VoiceRing, TimestampedReadsTakeTheOldestSegmentOnly) {
    HasVoiceData ring;
    const std::vector<int16_t> block = Ramp(480);
    ring.InsertVoiceData(block.data(), 48000, 1, 480, 1000, 48000);
    ring.InsertVoiceData(block.data(), 48000, 1, 480, 1480, 48000);

    std::vector<int16_t> out(1000);
    uint32_t timestamp = 0;
    // 100 of the first segment, then its rest (timestamp moved on by 100), then the second.
    EXPECT_EQ(ring.ReadVoiceDataWithTimestamp(out.data(), 100, &timestamp), 100u);
    EXPECT_EQ(timestamp, 1000u);
    EXPECT_EQ(out[99], block[99]);
    // Room for 1000 does not make the read run on into the next segment, because one timestamp can
    // describe only one segment: it stops after the 380 left.
    EXPECT_EQ(ring.ReadVoiceDataWithTimestamp(out.data(), 1000, &timestamp), 380u);
    EXPECT_EQ(timestamp, 1100u);
    EXPECT_EQ(out[0], block[100]);
    std::vector<float> floats(1000);
    EXPECT_EQ(ring.ReadVoiceDataWithTimestamp(floats.data(), 1000, &timestamp), 480u);
    EXPECT_EQ(timestamp, 1480u);
    // Float reads scale by 1 / 32767, so the stored 10 comes back as 10 / 32767.
    EXPECT_FLOAT_EQ(floats[1], block[1] / 32767.0f);
    EXPECT_EQ(ring.ReadVoiceDataWithTimestamp(out.data(), 1000, &timestamp), 0u);
}

TEST(VoiceRing, PlainReadsCrossSegmentsAndNullBuffersTakeNothing) {
    HasVoiceData ring;
    const std::vector<int16_t> block = Ramp(480);
    // The timestamps start at 1 because 0 would be dropped, and step by 480, one per sample.
    for (uint32_t ts : {1u, 481u, 961u})
        ring.InsertVoiceData(block.data(), 48000, 1, 480, ts, 48000);
    // The cast picks the overload, since a bare nullptr would fit both the int16_t and the float
    // version.
    EXPECT_EQ(ring.ReadVoiceData(static_cast<int16_t*>(nullptr), 100), 0u);
    EXPECT_EQ(ring.ReadVoiceDataWithTimestamp(static_cast<float*>(nullptr), 100, nullptr), 0u);
    EXPECT_EQ(ring.BufferedSamples(), 1440u);

    std::vector<float> out(1000);
    ASSERT_EQ(ring.ReadVoiceData(out.data(), 1000), 1000u);
    // 1000 samples are 480 + 480 + 40: index 480 opens the second segment and index 999 is sample
    // 39 of the third.
    EXPECT_FLOAT_EQ(out[480], block[0] / 32767.0f);
    EXPECT_FLOAT_EQ(out[999], block[39] / 32767.0f);
    ASSERT_EQ(ring.Segments().size(), 1u);
    // A plain read moves the timestamp of a partly read segment as well: 961 + 40 = 1001, with 440
    // samples left.
    EXPECT_EQ(ring.Segments().front().rtpTimestamp, 1001u);
    EXPECT_EQ(ring.BufferedSamples(), 440u);
    uint32_t timestamp = 0;
    std::vector<int16_t> rest(500);
    EXPECT_EQ(ring.ReadVoiceDataWithTimestamp(rest.data(), 500, &timestamp), 440u);
    EXPECT_EQ(timestamp, 1001u);
}

}  // namespace
