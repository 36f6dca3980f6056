// The decoder: the playout clock, the jitter window, the per-frame concealment (own frame,
// the next packet's forward error correction for exactly one frame, the previous frame again,
// silence), the output-size rules and malformed streams. Reference samples come from a bare
// libopus decoder fed the same packets in the same order.

#include "voice/voipdecoder.h"

#include <gtest/gtest.h>
#include <opus.h>

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "support/logcapture.h"
#include "voice/voipencoder.h"
#include "voicetestsupport.h"

using namespace QVN::Platform;
using VoiceTest::Energy;
using VoiceTest::ManualClock;
using VoiceTest::Record;
using VoiceTest::RecordBytes;
using VoiceTest::Records;
using VoiceTest::Tone;

namespace {

constexpr size_t kFrame = 480;

// `frames` records of a tone whose pitch changes per frame.
std::vector<Record> EncodeFrames(size_t frames, int32_t frameSize = 480) {
    VoipEncoder encoder(VoipEncoderConfig{frameSize, 32000, 30});
    for (size_t f = 0; f < frames; ++f) {
        const std::vector<float> tone = Tone(frameSize, 200 + 40 * f, f * frameSize);
        encoder.AddPCM(tone.data(), static_cast<uint32_t>(tone.size()));
    }
    std::vector<uint8_t> bytes(encoder.GetCompressedDataSize());
    encoder.GetCompressedData(bytes.data(), bytes.size());
    return Records(bytes);
}

std::vector<uint8_t> Stream(const std::vector<Record>& records, const std::vector<int>& which) {
    std::vector<uint8_t> out;
    for (int i : which) {
        const std::vector<uint8_t> r = RecordBytes(records[i].frame, records[i].packet);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// A bare libopus decoder, for reference samples.
class BareDecoder {
public:
    BareDecoder() : decoder_(opus_decoder_create(48000, 1, &error_)) {}
    ~BareDecoder() { opus_decoder_destroy(decoder_); }
    std::vector<float> Decode(const Record& r) {
        std::vector<float> out(2880);
        const int n = opus_decode_float(decoder_, r.packet.data(), r.size, out.data(), 2880, 0);
        out.resize(n > 0 ? n : 0);
        return out;
    }
    std::vector<float> Fec(const Record& next, int frame) {
        std::vector<float> out(frame);
        const int n =
            opus_decode_float(decoder_, next.packet.data(), next.size, out.data(), frame, 1);
        out.resize(n > 0 ? n : 0);
        return out;
    }

private:
    int error_ = 0;
    OpusDecoder* decoder_;
};

std::vector<float> Slice(const std::vector<float>& v, size_t frame) {
    return std::vector<float>(v.begin() + frame * kFrame, v.begin() + (frame + 1) * kFrame);
}

}  // namespace

TEST(VoipDecoder, PlayoutStartsThirtyMillisecondsAfterTheFirstFrameAndAdvancesPerFrame) {
    const std::vector<Record> records = EncodeFrames(6);
    ManualClock clock;
    VoipDecoder decoder(&clock);
    std::vector<float> out(4800);
    EXPECT_EQ(decoder.GetDecodedPCM(out.data(), 481), 0u) << "nothing decoded yet: any size";
    EXPECT_EQ(decoder.GetDecodedPCM(nullptr, 0), 0u);

    const std::vector<uint8_t> stream = Stream(records, {0, 1, 2, 3, 4, 5});
    decoder.Decode(stream.data(), stream.size());
    EXPECT_EQ(decoder.FrameSize(), 480);
    EXPECT_EQ(decoder.GetDecodedPCM(out.data(), out.size()), 0u);
    clock.AdvanceMs(29);
    EXPECT_EQ(decoder.GetDecodedPCM(out.data(), out.size()), 0u);
    clock.AdvanceMs(1);
    ASSERT_EQ(decoder.GetDecodedPCM(out.data(), out.size()), kFrame);

    BareDecoder bare;
    std::vector<float> expected;
    for (const Record& r : records) {
        const std::vector<float> d = bare.Decode(r);
        expected.insert(expected.end(), d.begin(), d.end());
    }
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + kFrame), Slice(expected, 0));
    clock.AdvanceMs(9);
    EXPECT_EQ(decoder.GetDecodedPCM(out.data(), out.size()), 0u);
    clock.AdvanceMs(31);  // frames 1 to 4 due
    ASSERT_EQ(decoder.GetDecodedPCM(out.data(), out.size()), 4 * kFrame);
    for (size_t f = 0; f < 4; ++f) EXPECT_EQ(Slice(out, f), Slice(expected, f + 1)) << f;
}

TEST(VoipDecoder, MissingFramesAreConcealedOneFrameEach) {
    // Frames 0, 4 and 5 arrive. Frame 1 repeats frame 0, frame 2 has no neighbour and is
    // silence, frame 3 comes out of frame 4's forward error correction, exactly one frame long.
    const std::vector<Record> records = EncodeFrames(6);
    ManualClock clock;
    VoipDecoder decoder(&clock);
    const std::vector<uint8_t> stream = Stream(records, {0, 4, 5});
    decoder.Decode(stream.data(), stream.size());
    clock.AdvanceMs(80);  // frames 0 to 5 due
    std::vector<float> out(9600, 7.0f);
    ASSERT_EQ(decoder.GetDecodedPCM(out.data(), out.size()), 6 * kFrame);
    EXPECT_EQ(out[6 * kFrame], 7.0f) << "nothing written past the frames due";

    BareDecoder bare;
    const std::vector<float> own0 = bare.Decode(records[0]);
    const std::vector<float> own4 = bare.Decode(records[4]);
    const std::vector<float> own5 = bare.Decode(records[5]);
    const std::vector<float> fec3 = bare.Fec(records[4], kFrame);
    ASSERT_EQ(fec3.size(), kFrame);
    EXPECT_EQ(Slice(out, 0), own0);
    EXPECT_EQ(Slice(out, 1), own0) << "repeat";
    EXPECT_EQ(Slice(out, 2), std::vector<float>(kFrame, 0.0f)) << "silence";
    EXPECT_EQ(Slice(out, 3), fec3) << "forward error correction";
    EXPECT_GT(Energy(fec3.data(), fec3.size()), 0.0);
    EXPECT_EQ(Slice(out, 4), own4);
    EXPECT_EQ(Slice(out, 5), own5);
}

TEST(VoipDecoder, OutputSizeRules) {
    const std::vector<Record> records = EncodeFrames(3);
    ManualClock clock;
    VoipDecoder decoder(&clock);
    const std::vector<uint8_t> stream = Stream(records, {0, 1, 2});
    decoder.Decode(stream.data(), stream.size());
    clock.AdvanceMs(50);  // frames 0 to 2 due
    std::vector<float> out(960);
    struct Case {
        float* buffer;
        size_t size;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {out.data(), 481, "outputBufferSize must be a multiple of voip frame size (480)"},
             {out.data(), 479, "outputBufferSize must be a multiple of voip frame size (480)"},
             {out.data(), 0, "outputBufferSize must be a multiple of voip frame size (480)"},
             {nullptr, 960, "outputBuffer should not be null"}}) {
        try {
            decoder.GetDecodedPCM(c.buffer, c.size);
            ADD_FAILURE() << "no exception for " << c.size;
        } catch (const QVNPlatformException& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
    // Room for one frame of the three due: logged, and the rest comes with the next call.
    LogCapture capture;
    EXPECT_EQ(decoder.GetDecodedPCM(out.data(), 480), kFrame);
    EXPECT_EQ(capture.Texts(),
              (std::vector<std::string>{"voipdecoder: Insufficient space in outputBuffer, wanted "
                                        "1440, got 480"}));
    EXPECT_EQ(decoder.GetDecodedPCM(out.data(), 960), 2 * kFrame);
}

TEST(VoipDecoder, TheWindowKeepsSixtyFourFramesAndPlayoutResyncs) {
    // Frame 0 starts the clock; frame 100 makes frame 36 too old to keep and 37 recent enough.
    // The cursor (0) has fallen out of the window: the next read resyncs, and the next accepted
    // frame (37, not 36) restarts the clock. Frame 36 is silence and 37 a tone.
    std::vector<Record> tones = EncodeFrames(2);
    VoipEncoder quiet;
    const std::vector<float> silence(480, 0.0f);
    quiet.AddPCM(silence.data(), 480);
    std::vector<uint8_t> quietBytes(quiet.GetCompressedDataSize());
    quiet.GetCompressedData(quietBytes.data(), quietBytes.size());
    const Record silent = Records(quietBytes)[0];

    ManualClock clock;
    VoipDecoder decoder(&clock);
    std::vector<uint8_t> stream = RecordBytes(0, tones[0].packet);
    const std::vector<uint8_t> hundred = RecordBytes(100, silent.packet);
    stream.insert(stream.end(), hundred.begin(), hundred.end());
    decoder.Decode(stream.data(), stream.size());
    clock.AdvanceMs(40);
    std::vector<float> out(4800);
    EXPECT_EQ(decoder.GetDecodedPCM(out.data(), out.size()), 0u) << "resync";

    std::vector<uint8_t> late = RecordBytes(36, silent.packet);
    const std::vector<uint8_t> kept = RecordBytes(37, tones[1].packet);
    late.insert(late.end(), kept.begin(), kept.end());
    decoder.Decode(late.data(), late.size());
    clock.AdvanceMs(30);
    ASSERT_EQ(decoder.GetDecodedPCM(out.data(), out.size()), kFrame);
    EXPECT_GT(Energy(out.data(), kFrame), 1.0) << "frame 37 (a tone) played, not 36 (silence)";

    // Playout that runs more than one frame past the newest frame resyncs as well.
    clock.AdvanceMs(1000);
    EXPECT_EQ(decoder.GetDecodedPCM(out.data(), out.size()), 0u);
    const std::vector<uint8_t> next = RecordBytes(101, tones[0].packet);
    decoder.Decode(next.data(), next.size());
    clock.AdvanceMs(30);
    EXPECT_EQ(decoder.GetDecodedPCM(out.data(), out.size()), kFrame);
    EXPECT_GT(Energy(out.data(), kFrame), 1.0) << "the clock restarted at frame 101";
}

TEST(VoipDecoder, MalformedStreamsAreReadUpToTheFault) {
    const std::vector<Record> records = EncodeFrames(2);
    const std::vector<uint8_t> whole = Stream(records, {0, 1});
    const std::string bad = "voipdecoder: Bad voip frame size somewhere";
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        std::vector<std::string> lines;
        int32_t frameSize;  // after the call
    };
    std::vector<Case> cases;
    for (size_t stray = 1; stray <= 7; ++stray) {
        std::vector<uint8_t> b = whole;
        b.insert(b.end(), stray, 0x01);
        cases.push_back({"stray " + std::to_string(stray), b, {bad}, 480});
    }
    cases.push_back({"three bytes", {1, 2, 3}, {bad}, 0});
    cases.push_back({"empty", {}, {}, 0});
    {
        // The size field claims more bytes than there are: nothing of the record is read.
        std::vector<uint8_t> b = RecordBytes(0, records[0].packet);
        b.resize(b.size() - 1);
        cases.push_back({"truncated payload", b, {bad}, 0});
        std::vector<uint8_t> c = RecordBytes(0, records[0].packet);
        c[4] = 0xff;
        c[5] = 0xff;
        cases.push_back({"size 65535", c, {bad}, 0});
    }
    {
        // Garbage in the payload: the codec refuses it, nothing is kept.
        std::vector<uint8_t> b = RecordBytes(0, std::vector<uint8_t>(3, 0xff));
        cases.push_back({"invalid packet",
                         b,
                         {std::string("voipdecoder: failed to decode packet: ") +
                          opus_strerror(OPUS_INVALID_PACKET)},
                         0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        VoipDecoder decoder;
        decoder.Decode(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(capture.Texts(), c.lines);
        EXPECT_EQ(decoder.FrameSize(), c.frameSize);
    }
    VoipDecoder decoder;
    decoder.Decode(nullptr, 100);
    EXPECT_EQ(decoder.FrameSize(), 0);
}

TEST(VoipDecoder, FrameSizeChangesAreRefusedAndFailedFramesAreConcealed) {
    const std::vector<Record> small = EncodeFrames(3);
    const std::vector<Record> large = EncodeFrames(1, 960);
    ManualClock clock;
    VoipDecoder decoder(&clock);
    LogCapture capture;

    // A header-only record (the encoder could not encode that frame) before any frame is known
    // has nothing to be concealed against: not kept.
    std::vector<uint8_t> stream = RecordBytes(0, {});
    decoder.Decode(stream.data(), stream.size());
    EXPECT_EQ(decoder.FrameSize(), 0);

    stream = RecordBytes(1, small[0].packet);
    const std::vector<uint8_t> changed = RecordBytes(2, large[0].packet);
    const std::vector<uint8_t> failed = RecordBytes(3, {});
    const std::vector<uint8_t> last = RecordBytes(4, small[2].packet);
    for (const auto* part : {&changed, &failed, &last}) {
        stream.insert(stream.end(), part->begin(), part->end());
    }
    decoder.Decode(stream.data(), stream.size());
    EXPECT_EQ(decoder.FrameSize(), 480);
    EXPECT_EQ(capture.Texts(),
              (std::vector<std::string>{"voipdecoder: Unsupported feature: trying to change frame "
                                        "size without recreating decoder"}))
        << "the failed frame 3 is concealed at the known frame size";
    clock.AdvanceMs(60);  // frames 1 to 4 due
    std::vector<float> out(4 * kFrame);
    EXPECT_EQ(decoder.GetDecodedPCM(out.data(), out.size()), 4 * kFrame);
}
