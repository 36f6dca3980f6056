// The voice exports: voice chat reaches the networking object's VoIP face with the host's
// arguments and returns its answers; the system-VoIP exports reach the back end; the codec
// factories and accessors work end to end and answer null handles with the usual line. Every
// failure is a log line and the zero value.

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qvn_Platform.h"
#include "runtime/context.h"
#include "support/fakeplatform.h"
#include "support/largestallocation.h"
#include "support/logcapture.h"
#include "support/runtimefakes.h"

using namespace QVN::Platform;

namespace {

// This is the text the exports log after "caught an QVNPlatformException: " when there is no
// Context. It is compared word for word.
const std::string kNoContext = "Context::Get: Called before context was initialized";

// Keeps the lines logged under one tag, in order and without the tag. LogCapture's own Texts()
// puts "tag: " in front and includes the other tags, so expected lists written for one do not fit
// the other.
std::vector<std::string> Texts(const LogCapture& capture, const std::string& tag) {
    std::vector<std::string> texts;
    for (const auto& line : capture.Lines()) {
        if (line.tag == tag) texts.push_back(line.text);
    }
    return texts;
}

// An initialized global Context with `platform` and `networking` (either may be null).
Context* Publish(std::unique_ptr<FakePlatform> platform,
                 std::unique_ptr<NetworkTransport> networking) {
    ContextComponents components = BackendComponents(7, std::move(platform));
    // A null pointer leaves the networking slot empty, which is how a test gets the "networking_
    // not set up" failure. Both arguments are moved from, so a test that wants to reach its fakes
    // later must take raw pointers before calling Publish.
    components.networking = std::move(networking);
    return Context::CreateAndInitialize(std::make_unique<ManualRequestProcessor>(),
                                        std::move(components));
}

// The body is empty because the tests check just that a callback was passed on; the fake records
// it as "set".
void Filter(int16_t*, size_t, int, int) {}

// Every voice-chat export once, with the arguments the fake's calls show.
void CallEveryVoiceChatExport() {
    // The buffers hold 8 samples, the same count the calls below pass. The user IDs run from 11 to
    // 22 without repeats, so a call that reached the face with another call's argument shows up in
    // the record.
    int16_t pcm[8] = {};
    float pcmFloat[8] = {};
    uint32_t stamp = 0;
    qvn_Voip_Start(11);
    qvn_Voip_Stop(12);
    qvn_Voip_Accept(13);
    qvn_Voip_GetPCM(14, pcm, 8);
    qvn_Voip_GetPCMFloat(15, pcmFloat, 8);
    qvn_Voip_GetPCMSize(16);
    qvn_Voip_SetOutputSampleRate(qvnVoipSampleRate_Hz24000);
    qvn_Voip_SetMicrophoneFilterCallback(&Filter);
    qvn_Voip_SetMicrophoneFilterCallbackWithFixedSizeBuffer(&Filter, 480);
    qvn_Voip_SetMicrophoneMuted(qvnVoipMuteState_Muted);
    qvn_Voip_GetSyncTimestamp(17);
    qvn_Voip_GetPCMWithTimestamp(18, pcm, 8, &stamp);
    qvn_Voip_GetPCMWithTimestampFloat(19, pcmFloat, 8, &stamp);
    qvn_Voip_GetIsConnectionUsingDtx(20);
    qvn_Voip_GetLocalBitrate(21);
    qvn_Voip_GetRemoteBitrate(22);
    // The options functions have no entry in kVoiceChatExports, so a "capi" line from one of them
    // would break the comparisons.
    qvnVoipOptionsHandle options = qvn_VoipOptions_Create();
    qvn_VoipOptions_SetBitrateForNewConnections(options, qvnVoipBitrate_B64000);
    qvn_Voip_SetNewConnectionOptions(options);
    qvn_VoipOptions_Destroy(options);
}

// One name for each of the 17 exports called above, in the same order. CaughtLines turns this list
// into the expected log, so a call added or moved above needs the same change here.
const std::vector<std::string> kVoiceChatExports = {
    "qvn_Voip_Start",
    "qvn_Voip_Stop",
    "qvn_Voip_Accept",
    "qvn_Voip_GetPCM",
    "qvn_Voip_GetPCMFloat",
    "qvn_Voip_GetPCMSize",
    "qvn_Voip_SetOutputSampleRate",
    "qvn_Voip_SetMicrophoneFilterCallback",
    "qvn_Voip_SetMicrophoneFilterCallbackWithFixedSizeBuffer",
    "qvn_Voip_SetMicrophoneMuted",
    "qvn_Voip_GetSyncTimestamp",
    "qvn_Voip_GetPCMWithTimestamp",
    "qvn_Voip_GetPCMWithTimestampFloat",
    "qvn_Voip_GetIsConnectionUsingDtx",
    "qvn_Voip_GetLocalBitrate",
    "qvn_Voip_GetRemoteBitrate",
    "qvn_Voip_SetNewConnectionOptions"};

// Builds the log expected when the exports all fail for the same reason, one line per name, such
// as "qvn_Voip_Start: caught an QVNPlatformException: Context::networking_ not set up".
std::vector<std::string> CaughtLines(const std::string& text) {
    std::vector<std::string> lines;
    for (const auto& name : kVoiceChatExports) {
        lines.push_back(name + ": caught an QVNPlatformException: " + text);
    }
    return lines;
}

}  // namespace

TEST(VoipExports, ComputedValuesNeedNoContext) {
    GlobalContextScope scope;
    EXPECT_EQ(qvn_Voip_GetOutputBufferMaxSize(), 7200);
    // Two timestamps and the expected value of a minus b in microseconds.
    struct Case {
        uint32_t a, b;
        int64_t us;
    };
    // The difference is taken as a signed 32-bit value, so it survives the counter's wrap: 0 -
    // 4294967295 counts as 1 tick. At 48000 ticks a second that is 20.83 microseconds, cut to 20.
    // Negative results are also cut towards zero, giving -20 and not -21. Exactly half the range,
    // 0x80000000, counts as negative, and its product with 1000000 needs 64 bits.
    for (const Case& c : std::vector<Case>{{48000, 0, 1000000},
                                           {0, 48000, -1000000},
                                           {0, 4294967295u, 20},
                                           {4294967295u, 0, -20},
                                           {47, 0, 979},
                                           {0, 47, -979},
                                           {0x80000000u, 0, -44739242666}}) {
        EXPECT_EQ(qvn_Voip_GetSyncTimestampDifference(c.a, c.b), c.us) << c.a << " - " << c.b;
    }
}

// Goes through the three ways the face can be out of reach, from the outside in: no Context, a
// Context without networking, and networking without a VoIP face. Each has its own text.
TEST(VoipExports, WithoutAnUsableVoipFaceEveryVoiceChatExportLogsAndAnswersZero) {
    GlobalContextScope scope;
    {
        LogCapture capture;
        CallEveryVoiceChatExport();
        EXPECT_EQ(Texts(capture, "capi"), CaughtLines(kNoContext));
    }
    Publish(std::make_unique<FakePlatform>(), nullptr);
    {
        LogCapture capture;
        CallEveryVoiceChatExport();
        EXPECT_EQ(Texts(capture, "capi"), CaughtLines("Context::networking_ not set up"));
    }
    // The first global Context is taken down before another is published, so the calls below meet
    // the new one.
    Context::TeardownGlobal(std::chrono::milliseconds(0));
    // Passing false gives a transport with no VoIP face, so the failure moves one step further in.
    Publish(std::make_unique<FakePlatform>(), std::make_unique<FakeNetworkTransport>(false));
    LogCapture capture;
    CallEveryVoiceChatExport();
    EXPECT_EQ(Texts(capture, "capi"), CaughtLines("Context::networking_->voip_ not set up"));
    // The buffer is filled with 9 beforehand, so the check below can tell an untouched first
    // sample from one overwritten with zero.
    int16_t pcm[4] = {9, 9, 9, 9};
    EXPECT_EQ(qvn_Voip_GetPCM(1, pcm, 4), 0u);
    EXPECT_EQ(pcm[0], 9);
}

TEST(VoipExports, VoiceChatReachesTheVoipFaceWithTheHostsArguments) {
    GlobalContextScope scope;
    auto transport = std::make_unique<FakeNetworkTransport>(true);
    // The pointer is taken while the test still owns the transport. Moving the unique_ptr later
    // hands over ownership but does not move the object, so `voip` stays valid after Publish.
    auto* voip = static_cast<FakeVoip*>(transport->GetVoip());
    // Canned answers for the getters. The values differ from zero so that they cannot be confused
    // with the value a failed export returns.
    voip->pcmAvailable = 3;
    voip->timestamp = 4242;
    voip->dtx = qvnVoipDtxState_Disabled;
    voip->localBitrate = qvnVoipBitrate_B24000;
    voip->remoteBitrate = qvnVoipBitrate_B128000;
    Publish(std::make_unique<FakePlatform>(), std::move(transport));

    LogCapture capture;
    CallEveryVoiceChatExport();
    // A call that succeeds logs nothing under any tag.
    EXPECT_TRUE(capture.Texts().empty());
    // The record is compared before the calls further down add to it. Enums appear as their
    // numbers, so the 24000 Hz rate and the muted state both show as 1.
    EXPECT_EQ(voip->Calls(),
              (std::vector<std::string>{
                  "StartVoip 11", "StopVoip 12", "AcceptVoip 13", "GetPCM 14 8", "GetPCMFloat 15 8",
                  "GetPCMSize 16", "SetOutputSampleRate 1", "SetMicrophoneFilterCallback set",
                  "SetMicrophoneFilterCallbackWithFixedSizeBuffer set 480", "SetMicrophoneMuted 1",
                  "GetSyncTimestamp 17", "GetPCMWithTimestamp 18 8",
                  "GetPCMWithTimestampFloat 19 8", "GetIsConnectionUsingDtx 20",
                  "GetLocalBitrate 21", "GetRemoteBitrate 22", "SetNewConnectionOptions 4 1"}));

    int16_t pcm[8] = {};
    float pcmFloat[8] = {};
    uint32_t stamp = 0;
    // The face has 3 samples, so asking for 8 gives 3. Asking for 2 on the next read gives 2: the
    // count is the smaller of what is wanted and what is there.
    EXPECT_EQ(qvn_Voip_GetPCM(1, pcm, 8), 3u);
    EXPECT_EQ(pcm[2], 3);
    EXPECT_EQ(qvn_Voip_GetPCMFloat(1, pcmFloat, 2), 2u);
    // Still 3 after two reads, so the fake does not use up its samples and the later reads can
    // expect 3 as well.
    EXPECT_EQ(qvn_Voip_GetPCMSize(1), 3u);
    EXPECT_EQ(qvn_Voip_GetSyncTimestamp(1), 4242u);
    EXPECT_EQ(qvn_Voip_GetPCMWithTimestamp(1, pcm, 8, &stamp), 3u);
    EXPECT_EQ(stamp, 4242u);
    // Cleared so that the next check cannot pass on the 4242 left by the call before.
    stamp = 0;
    EXPECT_EQ(qvn_Voip_GetPCMWithTimestampFloat(1, pcmFloat, 8, &stamp), 3u);
    EXPECT_EQ(stamp, 4242u);
    EXPECT_EQ(qvn_Voip_GetIsConnectionUsingDtx(1), qvnVoipDtxState_Disabled);
    EXPECT_EQ(qvn_Voip_GetLocalBitrate(1), qvnVoipBitrate_B24000);
    EXPECT_EQ(qvn_Voip_GetRemoteBitrate(1), qvnVoipBitrate_B128000);

    // What the face raises is caught and logged by the export.
    qvn_Voip_SetOutputSampleRate(static_cast<qvnVoipSampleRate>(9));
    qvn_Voip_SetNewConnectionOptions(nullptr);
    // The capture has been running since before the first calls, so these two lines also show that
    // the getters above logged nothing under "capi".
    EXPECT_EQ(Texts(capture, "capi"),
              (std::vector<std::string>{
                  "qvn_Voip_SetOutputSampleRate: caught an QVNPlatformException: Unknown sample "
                  "rate",
                  "qvn_Voip_SetNewConnectionOptions: caught an QVNPlatformException: Voip "
                  "options must be passed in to set new connection options"}));
}

TEST(VoipExports, SystemVoipReachesTheBackEnd) {
    GlobalContextScope scope;
    {
        // Without a Context the setters still log their argument first and fail afterwards, giving
        // two lines each. The getters log the failure alone and return false or the Unknown value.
        LogCapture capture;
        qvn_Voip_SetSystemVoipPassthrough(true);
        qvn_Voip_SetSystemVoipMicrophoneMuted(qvnVoipMuteState_Muted);
        EXPECT_FALSE(qvn_Voip_GetSystemVoipPassthrough());
        EXPECT_EQ(qvn_Voip_GetSystemVoipStatus(), qvnSystemVoipStatus_Unknown);
        EXPECT_EQ(qvn_Voip_GetSystemVoipMicrophoneMuted(), qvnVoipMuteState_Unknown);
        EXPECT_EQ(
            Texts(capture, "capi"),
            (std::vector<std::string>{
                "qvn_Voip_SetSystemVoipPassthrough 1",
                "qvn_Voip_SetSystemVoipPassthrough: caught an QVNPlatformException: " + kNoContext,
                "qvn_Voip_SetSystemVoipMicrophoneMuted MUTED",
                "qvn_Voip_SetSystemVoipMicrophoneMuted: caught an QVNPlatformException: " +
                    kNoContext,
                "qvn_Voip_GetSystemVoipPassthrough: caught an QVNPlatformException: " + kNoContext,
                "qvn_Voip_GetSystemVoipStatus: caught an QVNPlatformException: " + kNoContext,
                "qvn_Voip_GetSystemVoipMicrophoneMuted: caught an QVNPlatformException: " +
                    kNoContext}));
    }
    auto platform = std::make_unique<FakePlatform>();
    // Taken before the platform is moved into the Context, so that the recorded calls can be read
    // at the end.
    FakePlatform* backEnd = platform.get();
    // The raw enum value 3 must come out of the export as qvnSystemVoipStatus_Active.
    backEnd->SetResultAnswer("GetSystemVoipStatus", FakePlatform::ResultAnswer::Enum(3));
    backEnd->SetResultAnswer("SetSystemVoipMicrophoneMuted",
                             FakePlatform::ResultAnswer::Flag(true));
    Publish(std::move(platform), std::make_unique<FakeNetworkTransport>(true));

    LogCapture capture;
    qvn_Voip_SetSystemVoipPassthrough(false);
    qvn_Voip_SetSystemVoipMicrophoneMuted(qvnVoipMuteState_Unmuted);
    EXPECT_FALSE(qvn_Voip_GetSystemVoipPassthrough());
    EXPECT_EQ(qvn_Voip_GetSystemVoipStatus(), qvnSystemVoipStatus_Active);
    // The state set three lines up is not remembered: this getter raises, and the export turns
    // that into Unknown.
    EXPECT_EQ(qvn_Voip_GetSystemVoipMicrophoneMuted(), qvnVoipMuteState_Unknown);
    const std::string notImplemented = "Not implemented on this platform yet.";
    EXPECT_EQ(
        Texts(capture, "capi"),
        (std::vector<std::string>{
            "qvn_Voip_SetSystemVoipPassthrough 0",
            "qvn_Voip_SetSystemVoipPassthrough: Not supported on this Platform.",
            "qvn_Voip_SetSystemVoipMicrophoneMuted UNMUTED", notImplemented,
            "qvn_Voip_GetSystemVoipPassthrough: caught an QVNPlatformException: " + notImplemented,
            notImplemented,
            "qvn_Voip_GetSystemVoipMicrophoneMuted: caught an QVNPlatformException: " +
                notImplemented}));
    ASSERT_EQ(backEnd->CallsOf("SetSystemVoipPassthrough").size(), 1u);
    // The call reaches the back end with its argument even though the log says that passthrough is
    // not supported.
    EXPECT_EQ(backEnd->CallsOf("SetSystemVoipPassthrough")[0].args,
              (std::vector<std::string>{"false"}));
    ASSERT_EQ(backEnd->CallsOf("SetSystemVoipMicrophoneMuted").size(), 1u);
    // The unmuted state travels as the number 2.
    EXPECT_EQ(backEnd->CallsOf("SetSystemVoipMicrophoneMuted")[0].args,
              (std::vector<std::string>{"2"}));
}

TEST(VoipExports, CodecNullHandlesAndFactories) {
    LogCapture capture;
    unsigned char bytes[16] = {};
    float pcm[480] = {};
    qvn_VoipEncoder_AddPCM(nullptr, pcm, 480);
    EXPECT_EQ(qvn_VoipEncoder_GetCompressedDataSize(nullptr), 0u);
    EXPECT_EQ(qvn_VoipEncoder_GetCompressedData(nullptr, bytes, 16), 0u);
    qvn_VoipDecoder_Decode(nullptr, bytes, 16);
    EXPECT_EQ(qvn_VoipDecoder_GetDecodedPCM(nullptr, pcm, 480), 0u);
    EXPECT_EQ(qvn_Voip_CreateEncoderWithOptions(nullptr), nullptr);
    // Destroying a null handle is a silent no-op, so eight calls here give just six lines in the
    // list below.
    qvn_Voip_DestroyEncoder(nullptr);
    qvn_Voip_DestroyDecoder(nullptr);
    const std::string nullLine = ": got a null handle, returning a zero value";
    // The tag depends on the kind of export: encoder accessors, decoder accessors and the factory
    // each log under their own, which is why the full texts are compared here.
    EXPECT_EQ(capture.Texts(),
              (std::vector<std::string>{
                  "qvn_voipencoder: qvn_VoipEncoder_AddPCM" + nullLine,
                  "qvn_voipencoder: qvn_VoipEncoder_GetCompressedDataSize" + nullLine,
                  "qvn_voipencoder: qvn_VoipEncoder_GetCompressedData" + nullLine,
                  "qvn_voipdecoder: qvn_VoipDecoder_Decode" + nullLine,
                  "qvn_voipdecoder: qvn_VoipDecoder_GetDecodedPCM" + nullLine,
                  "capi: qvn_Voip_CreateEncoderWithOptions" + nullLine}));
}

TEST(VoipExports, EncoderToDecoderThroughTheExports) {
    const qvnVoipEncoderConfig config = {960, 24000, 30};
    qvnVoipEncoderHandle encoder = qvn_Voip_CreateEncoderWithOptions(&config);
    qvnVoipDecoderHandle decoder = qvn_Voip_CreateDecoder();
    ASSERT_NE(encoder, nullptr);
    ASSERT_NE(decoder, nullptr);
    // Exactly five frames of 960 samples, so the encoder is left with no partial frame.
    std::vector<float> tone(960 * 5);
    // A square wave of 48 samples up and 48 down, which gives the codec a real signal instead of
    // silence.
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = (i % 96) < 48 ? 0.3f : -0.3f;
    qvn_VoipEncoder_AddPCM(encoder, tone.data(), static_cast<uint32_t>(tone.size()));
    const size_t waiting = qvn_VoipEncoder_GetCompressedDataSize(encoder);
    // Each record starts with an 8-byte header, so five headers alone make 40 bytes. More than
    // that means encoded data is there too.
    ASSERT_GT(waiting, 5 * 8u);
    std::vector<unsigned char> bytes(waiting);

    LogCapture capture;
    // One byte too few refuses the whole read. The unchanged size on the next line shows that
    // nothing was consumed, so the host can try again with a larger buffer.
    EXPECT_EQ(qvn_VoipEncoder_GetCompressedData(encoder, bytes.data(), waiting - 1), 0u);
    EXPECT_EQ(qvn_VoipEncoder_GetCompressedDataSize(encoder), waiting);
    EXPECT_EQ(qvn_VoipEncoder_GetCompressedData(encoder, bytes.data(), waiting), waiting);
    EXPECT_EQ(qvn_VoipEncoder_GetCompressedDataSize(encoder), 0u);

    qvn_VoipDecoder_Decode(decoder, bytes.data(), bytes.size());
    std::vector<float> out(960 * 8);
    // 961 is not a multiple of the 960-sample frame, so the call returns 0. It leaves two lines,
    // one from the decoder and one from the export that catches the exception.
    EXPECT_EQ(qvn_VoipDecoder_GetDecodedPCM(decoder, out.data(), 961), 0u);
    size_t got = 0;
    // Decoded samples may not be ready at once, so this polls up to 200 times with pauses of 5 ms,
    // about a second in total, and stops at the first samples. The output size is 8 * 960, a
    // multiple the decoder accepts.
    for (int i = 0; i < 200 && got == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        got = qvn_VoipDecoder_GetDecodedPCM(decoder, out.data(), out.size());
    }
    EXPECT_GT(got, 0u);
    // Samples are handed out in whole frames, even when the buffer has room for more than was
    // decoded.
    EXPECT_EQ(got % 960, 0u);
    // The comparison is exact, so polls that found nothing yet must not have logged anything.
    EXPECT_EQ(capture.Texts(),
              (std::vector<std::string>{
                  "voipencoder: outputBufferSize too small; only full reads are permitted in "
                  "this api.",
                  "voipdecoder: outputBufferSize must be a multiple of voip frame size (960)",
                  "qvn_voipdecoder: qvn_VoipDecoder_GetDecodedPCM: caught an "
                  "QVNPlatformException: outputBufferSize must be a multiple of voip frame size "
                  "(960)"}));
    qvn_Voip_DestroyEncoder(encoder);
    qvn_Voip_DestroyDecoder(decoder);
}

// The frame sizes the codec encodes: 2.5 to 120 ms at 48000 Hz.
constexpr int32_t kCodecFrameSizes[] = {120, 240, 480, 960, 1920, 2880, 3840, 4800, 5760};

// The encoder factory takes only the frame sizes the codec encodes; any other is refused with
// one line before anything is allocated for it.
TEST(VoipExports, EncoderFactoryRefusesFrameSizesTheCodecDoesNotTake) {
    for (int32_t frameSize : kCodecFrameSizes) {
        SCOPED_TRACE(frameSize);
        const qvnVoipEncoderConfig config = {frameSize, 32000, 30};
        qvnVoipEncoderHandle encoder = qvn_Voip_CreateEncoderWithOptions(&config);
        ASSERT_NE(encoder, nullptr);
        // One frame's worth of samples, so exactly one record is expected.
        std::vector<float> tone(static_cast<size_t>(frameSize));
        for (size_t i = 0; i < tone.size(); ++i) tone[i] = (i % 96) < 48 ? 0.3f : -0.3f;
        qvn_VoipEncoder_AddPCM(encoder, tone.data(), static_cast<uint32_t>(tone.size()));
        // One record whose frame was encoded: more than the 8-byte record header.
        EXPECT_GT(qvn_VoipEncoder_GetCompressedDataSize(encoder), 8u);
        qvn_Voip_DestroyEncoder(encoder);
    }
    // Near misses as well as extremes: -480 has a valid magnitude, 481 is one past a valid size,
    // and 7680 is 8 * 960 but above the largest size, 5760. A test for multiples or for a range
    // alone would let some of these through.
    for (int32_t frameSize : {0, -480, 60, 481, 1000, 7680, INT_MAX}) {
        SCOPED_TRACE(frameSize);
        const qvnVoipEncoderConfig config = {frameSize, 32000, 30};
        // Created before the factory call so that the call's allocations are measured.
        LargestAllocation largest;
        LogCapture capture;
        EXPECT_EQ(qvn_Voip_CreateEncoderWithOptions(&config), nullptr);
        EXPECT_EQ(capture.Texts(),
                  std::vector<std::string>{"capi: qvn_Voip_CreateEncoderWithOptions: frame size " +
                                           std::to_string(frameSize) +
                                           " is not one the codec takes, returning a null "
                                           "handle"});
        // The measurement is not available in every build, so the limit is checked just where it
        // is.
        if (LargestAllocation::Available()) {
            // The limit is 1 MiB and not zero, because building the log line allocates a little. A
            // buffer sized from INT_MAX samples would go far beyond it.
            EXPECT_LT(largest.Bytes(), size_t{1} << 20);
        }
    }
}

// The configuration record's comment, which a host reads before it picks a frame size, names
// the sizes the factory takes and what any other gets.
TEST(VoipExports, HeaderNamesTheFrameSizesTheFactoryTakes) {
    // If the header cannot be opened, the text stays empty and the first ASSERT below stops the
    // test.
    std::ifstream in(std::string(QVN_TEST_SOURCE_DIR) + "/include/qvn_Voip.h");
    std::stringstream text;
    text << in.rdbuf();
    const std::string header = text.str();
    // The search is for this exact text, so renaming the field or changing its spacing in the
    // header means changing it here too.
    const size_t field = header.find("int32_t frameSize;");
    ASSERT_NE(field, std::string::npos);
    // Searching backwards from the field finds the nearest comment opening before it, not the
    // first one in the header.
    const size_t start = header.rfind("/*", field);
    ASSERT_NE(start, std::string::npos);
    const std::string comment = header.substr(start, field - start);
    // Whole runs of digits are collected, so 480 is not taken as present merely because 4800 is.
    std::set<std::string> numbers;
    std::string digits;
    // The added space ends a number that stands at the very end of the text, which would otherwise
    // never be stored.
    for (char c : comment + " ") {
        if (c >= '0' && c <= '9') {
            digits += c;
        } else if (!digits.empty()) {
            numbers.insert(digits);
            digits.clear();
        }
    }
    // The check runs one way: each accepted size must be named, while other numbers in the
    // comment, such as a rate, do no harm.
    for (int32_t frameSize : kCodecFrameSizes) {
        EXPECT_EQ(numbers.count(std::to_string(frameSize)), 1u) << frameSize << "\n" << comment;
    }
    // The word "null" must appear as well, since a null handle is what a refused size gets.
    EXPECT_NE(comment.find("null"), std::string::npos) << comment;
}
