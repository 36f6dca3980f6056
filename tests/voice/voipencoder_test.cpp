// The encoder: frames counted across calls, the record layout, whole reads only, and what a
// frame size the codec refuses does to the stream.

#include "voice/voipencoder.h"

#include <gtest/gtest.h>
#include <opus.h>

#include <string>
#include <vector>

#include "support/logcapture.h"
#include "voicetestsupport.h"

using namespace QVN::Platform;
using VoiceTest::Record;
using VoiceTest::Records;
using VoiceTest::Tone;

namespace {

// The buffer is sized from the encoder's own count because a shorter one is refused, and the
// returned length must match that count. Reading empties the encoder, so a second call gives only
// the records made since the first. With nothing waiting, the result is an empty vector.
std::vector<uint8_t> Drain(VoipEncoder& encoder) {
    std::vector<uint8_t> bytes(encoder.GetCompressedDataSize());
    EXPECT_EQ(encoder.GetCompressedData(bytes.data(), bytes.size()), bytes.size());
    return bytes;
}

}  // namespace

TEST(VoipEncoder, FramesAreCountedAcrossCallsAndRecordsCarryOneOpusFrameEach) {
    VoipEncoder encoder;
    // 1440 samples are exactly three frames of 480, fed below in uneven pieces of 1000, 439 and 1,
    // so that no call ends on a frame boundary until the last one.
    const std::vector<float> tone = Tone(1440, 440);
    encoder.AddPCM(tone.data(), 1000);  // two frames and 40 samples waiting
    std::vector<Record> records = Records(Drain(encoder));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].frame, 0u);
    EXPECT_EQ(records[1].frame, 1u);
    EXPECT_EQ(encoder.GetCompressedDataSize(), 0u);

    // The 40 samples left from the first call and these 439 make 479, so the encoder has to hold
    // them over and give out nothing yet.
    encoder.AddPCM(tone.data() + 1000, 439);
    EXPECT_EQ(encoder.GetCompressedDataSize(), 0u) << "one sample short of frame 2";
    encoder.AddPCM(tone.data() + 1439, 1);
    const std::vector<uint8_t> third = Drain(encoder);
    records = Records(third);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].frame, 2u);
    // A record is eight bytes of header followed by its packet, so the drained size must be 8 plus
    // the size named in the header.
    EXPECT_EQ(third.size(), 8u + records[0].size) << "nothing but the one record";

    for (const Record& r : Records(third)) {
        EXPECT_GT(r.size, 0u);
        EXPECT_LE(r.size, 255u);
        EXPECT_EQ(r.reserved[0], 0);
        EXPECT_EQ(r.reserved[1], 0);
        // The packet itself says how long it lasts: 480 samples at 48000 Hz, which is 10 ms.
        EXPECT_EQ(opus_packet_get_nb_samples(r.packet.data(), r.size, 48000), 480);
    }
}

TEST(VoipEncoder, OnlyWholeReadsAndNullBuffersTakeNothing) {
    VoipEncoder encoder;
    const std::vector<float> tone = Tone(960, 300);
    encoder.AddPCM(tone.data(), 960);
    const size_t waiting = encoder.GetCompressedDataSize();
    // Two headers alone take 16 bytes, so a larger count shows that packet bytes are waiting too.
    // The check ends the test early, since the sizes below are derived from this count.
    ASSERT_GT(waiting, 16u);
    std::vector<uint8_t> buffer(waiting);

    LogCapture capture;
    EXPECT_EQ(encoder.GetCompressedData(buffer.data(), waiting - 1), 0u);
    // The size is right here, so only the null pointer can be the reason for the refusal. The log
    // lines are compared in call order, one for each refused read.
    EXPECT_EQ(encoder.GetCompressedData(nullptr, waiting), 0u);
    EXPECT_EQ(capture.Texts(),
              (std::vector<std::string>{
                  "voipencoder: outputBufferSize too small; only full reads are permitted in "
                  "this api.",
                  "voipencoder: outputBuffer must not be NULL"}));
    EXPECT_EQ(encoder.GetCompressedDataSize(), waiting) << "nothing was taken";

    // The fill value makes a write past the waiting bytes visible. A buffer that is too big is
    // accepted, and the return value is the number of bytes written, not the size of the buffer.
    std::vector<uint8_t> bigger(waiting + 100, 0xEE);
    EXPECT_EQ(encoder.GetCompressedData(bigger.data(), bigger.size()), waiting);
    EXPECT_EQ(bigger[waiting], 0xEE) << "no byte past the waiting ones";
    EXPECT_EQ(encoder.GetCompressedDataSize(), 0u);
    EXPECT_EQ(encoder.GetCompressedData(nullptr, 0), 0u);
    // The spare bytes are cut off first, because the parser would otherwise take the fill for
    // further records.
    EXPECT_EQ(Records(std::vector<uint8_t>(bigger.begin(), bigger.begin() + waiting)).size(), 2u);
}

TEST(VoipEncoder, AFrameSizeTheCodecRefusesGivesHeaderOnlyRecordsThatUseUpTheirNumbers) {
    // Capturing starts before the encoder is built, so the exact comparison at the end also shows
    // that setting it up logged nothing.
    LogCapture capture;
    // 500 samples at 48 kHz last about 10.4 ms, which is not an Opus frame length, so each encode
    // call fails. The 1000 samples below still fill two frames, numbered 0 and 1.
    VoipEncoder encoder(VoipEncoderConfig{500, 32000, 30});
    const std::vector<float> tone = Tone(1000, 440);
    encoder.AddPCM(tone.data(), 1000);
    const std::vector<Record> records = Records(Drain(encoder));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].frame, 0u);
    EXPECT_EQ(records[1].frame, 1u);
    EXPECT_EQ(records[0].size, 0u);
    EXPECT_EQ(records[1].size, 0u);
    const std::string failed =
        std::string("voipencoder: Encode failed: ") + opus_strerror(OPUS_BAD_ARG);
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{failed, failed}));
}

TEST(VoipEncoder, ConfigurationAndSetUpFailures) {
    struct Case {
        VoipEncoderConfig config;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {{480, 32000, 30}, {}},
        {{960, 64000, 7}, {}},
        // The codec refuses a bit rate of -5; the encoder still works at its own rate.
        {{480, -5, 30},
         {std::string("voipencoder: Failed to set bitrate: ") + opus_strerror(OPUS_BAD_ARG)}},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps the lines of one encoder out of the next comparison.
        LogCapture capture;
        VoipEncoder encoder(c.config);
        EXPECT_EQ(capture.Texts(), c.lines);
        EXPECT_EQ(encoder.Config().reserved, c.config.reserved);
        // One frame's worth of input, whatever the frame size, must give exactly one record. Its
        // size above zero shows that encoding works even after the refused bit rate.
        const std::vector<float> tone = Tone(c.config.frameSize, 500);
        encoder.AddPCM(tone.data(), static_cast<uint32_t>(tone.size()));
        const std::vector<Record> records = Records(Drain(encoder));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_GT(records[0].size, 0u);
    }
}

TEST(VoipEncoder, NoFrameToFillTakesNoInputAndNullSamplesAreNoInput) {
    // A frame of 0 samples would be full without using up any input, so a loop that runs while
    // input remains would not end. The negative size must make no frames either.
    for (int32_t frameSize : {0, -480}) {
        VoipEncoder encoder(VoipEncoderConfig{frameSize, 32000, 30});
        const std::vector<float> tone = Tone(960, 440);
        encoder.AddPCM(tone.data(), 960);  // must return, with nothing made
        EXPECT_EQ(encoder.GetCompressedDataSize(), 0u);
    }
    VoipEncoder encoder;
    // The count claims ten frames of 480, but without samples neither a record nor a frame number
    // may be used up.
    encoder.AddPCM(nullptr, 4800);
    EXPECT_EQ(encoder.GetCompressedDataSize(), 0u);
    EXPECT_EQ(encoder.NextFrameNumber(), 0u);
}
