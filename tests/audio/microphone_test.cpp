/*
 * Drives MicrophoneImpl and its C exports against a scripted audio endpoint that records calls,
 * hands out prepared packets and fails on demand. The fixture installs the script before a
 * microphone is built, since construction already opens the endpoint and negotiates the format.
 * Tests then queue packets, read them as floats and compare both the samples and the recorded call
 * order. The preferred device id and the installed script outlive a single microphone, so they are
 * reset around each fixture test. The last two tests remove the script and go through ALSA
 * instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/microphoneimpl.h"
#include "base/error.h"
#include "qvn_Microphone.h"
#include "scriptedendpoint.h"
#include "support/logcapture.h"

using namespace QVN::Platform;
using namespace QVN::AudioEndpoint;
using QVN::Standin::Int16Frames;
using QVN::Standin::ScriptedMicrophone;
using QVN::Standin::ScriptedPacket;

namespace {

// Gives each test a fresh script and no preferred device, so neither recorded calls nor a chosen
// device leak from one test into the next.
class MicrophoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        script = std::make_shared<ScriptedMicrophone>();
        QVN::Standin::InstallScriptedMicrophone(script);
        SetPreferredCaptureDeviceId(std::nullopt);
    }
    void TearDown() override {
        QVN::Standin::UninstallScriptedMicrophone();
        SetPreferredCaptureDeviceId(std::nullopt);
    }

    // The text construction fails with; empty when it succeeds.
    std::string CreateError() {
        try {
            // The object lives only inside the try block, so after this function returns, a live
            // object count of zero also covers whatever construction had opened.
            MicrophoneImpl microphone;
        } catch (const QVNPlatformException& e) {
            return e.what();
        }
        return {};
    }

    // Shared with the installed endpoint: changes a test makes here after SetUp take effect on the
    // next call the microphone makes. Replacing the pointer has no effect until the new script is
    // installed too.
    std::shared_ptr<ScriptedMicrophone> script;
};

WaveFormat Pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
    WaveFormat f;
    f.formatTag = kFormatPcm;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.bitsPerSample = bits;
    // One frame holds a sample for every channel: 2 channels of 16 bits give 2 * 16 / 8 = 4 bytes,
    // and at 48000 frames a second the next line gives 192000 bytes.
    f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.avgBytesPerSec = rate * f.blockAlign;
    return f;
}

// Starts from 32-bit PCM and replaces the tag, so the sample kind is told by the sub-format alone.
// The 22 extra bytes are the size of the extension that follows the basic wave format header.
WaveFormat Extensible(uint16_t channels, const SubFormat& sub) {
    WaveFormat f = Pcm(channels, 48000, 32);
    f.formatTag = kFormatExtensible;
    f.extraSize = 22;
    f.validBitsPerSample = 32;
    f.subFormat = sub;
    return f;
}

template <class T>
std::vector<uint8_t> Bytes(const std::vector<T>& values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    // Copies the values in the machine's own byte order, which is also how the samples are laid
    // out in a capture buffer.
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// The frame count is given apart from the bytes, so a packet can announce frames without carrying
// any data, as the silent packet below does.
ScriptedPacket Packet(uint32_t frames, std::vector<uint8_t> bytes, uint32_t flags = 0) {
    ScriptedPacket p;
    p.frames = frames;
    p.bytes = std::move(bytes);
    p.flags = flags;
    return p;
}

// A 2-channel 16-bit packet whose first channel counts up from `first`.
ScriptedPacket CountingPacket(uint32_t frames, int16_t first = 0) {
    std::vector<int16_t> samples;
    for (uint32_t i = 0; i < frames; ++i) {
        samples.push_back(static_cast<int16_t>(first + static_cast<int16_t>(i)));
        // The second channel is a constant -1, so a reader that took the wrong channel or stepped
        // by samples instead of frames would not see the counting values.
        samples.push_back(-1);
    }
    return Packet(frames, Int16Frames(samples));
}

}  // namespace

TEST_F(MicrophoneTest, TheWantedFormatServedAsAskedGivesSixteenBitStereo) {
    LogCapture capture;
    MicrophoneImpl microphone;
    EXPECT_EQ(microphone.GetSampleType(), MicrophoneImpl::kSampleInt16);
    EXPECT_EQ(microphone.GetFrameBytes(), 4u);
    const WaveFormat& f = microphone.GetFormat();
    EXPECT_EQ(f.formatTag, kFormatPcm);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.samplesPerSec, 48000u);
    EXPECT_EQ(f.avgBytesPerSec, 192000u);
    EXPECT_EQ(f.blockAlign, 4);
    EXPECT_EQ(f.bitsPerSample, 16);
    EXPECT_EQ(f.extraSize, 0);
    EXPECT_EQ(script->initializedFlags, kStreamFlagNoPersist);
    EXPECT_EQ(script->initializedDuration, 500000);
    // 2400 frames at 48000 a second last 50 ms, and at 4 bytes a frame they take 9600 bytes.
    EXPECT_TRUE(capture.Contains("AudioClient buffer size: 2400 frames/9600 bytes"));
    // The whole list is compared, so an added, dropped or reordered call during construction fails
    // here.
    EXPECT_EQ(script->calls,
              (std::vector<std::string>{"GetDefaultCaptureEndpoint", "Activate:scripted-default",
                                        "IsFormatSupported", "Initialize", "GetBufferSize",
                                        "GetCaptureClient"}));
}

// When the wanted format is not served as asked, the endpoint answers kFalse with its closest
// format. That format is used only if its layout can be converted: 16-bit PCM, 32-bit PCM or
// extensible float. Float under the plain tag and PCM under the extensible tag are refused, and so
// is a success code other than kFalse, even with a layout that would otherwise do.
TEST_F(MicrophoneTest, TheClosestFormatDecidesTheSampleLayoutOrIsRefused) {
    struct Case {
        const char* name;
        Status answer;
        WaveFormat closest;
        int32_t sampleType;  // -1: refused
        uint64_t frameBytes;
    } cases[] = {
        {"32-bit PCM", kFalse, Pcm(1, 44100, 32), MicrophoneImpl::kSampleInt32, 4},
        {"16-bit PCM mono", kFalse, Pcm(1, 16000, 16), MicrophoneImpl::kSampleInt16, 2},
        {"extensible float", kFalse, Extensible(2, kSubFormatIeeeFloat),
         MicrophoneImpl::kSampleFloat32, 8},
        {"plain float", kFalse,
         [] {
             WaveFormat f = Pcm(2, 48000, 32);
             f.formatTag = kFormatIeeeFloat;
             return f;
         }(),
         -1, 0},
        {"extensible PCM", kFalse, Extensible(2, kSubFormatPcm), -1, 0},
        {"24-bit PCM", kFalse, Pcm(2, 48000, 24), -1, 0},
        {"another success code", 2, Pcm(2, 48000, 16), -1, 0},
    };
    for (const auto& c : cases) {
        script->formatStatus = c.answer;
        script->closest = c.closest;
        // A refused format raises one general text that does not say which format it was, and
        // everything opened before the check has to be released again.
        if (c.sampleType < 0) {
            EXPECT_EQ(CreateError(), "Internal microphone error") << c.name;
            EXPECT_EQ(script->liveObjects, 0) << c.name;
            continue;
        }
        MicrophoneImpl microphone;
        EXPECT_EQ(microphone.GetSampleType(), c.sampleType) << c.name;
        EXPECT_EQ(microphone.GetFrameBytes(), c.frameBytes) << c.name;
        EXPECT_EQ(microphone.GetFormat().samplesPerSec, c.closest.samplesPerSec) << c.name;
        // The stream must be opened with the format the endpoint offered, not the one first
        // wanted, or the bytes would be read with the wrong layout.
        EXPECT_EQ(script->initializedFormat.formatTag, c.closest.formatTag) << c.name;
    }
}

// Each failing step has its own prefix, followed by a text for the status code. Codes without a
// fixed text fall back to a computed one: 0x80040205 is 5 above 0x80040200 and reads \"IDispatch
// error #5\", while 0x88890099 is printed in hex as unknown.
TEST_F(MicrophoneTest, EverySetUpFailureRaisesItsStepAndTheCodeText) {
    struct Case {
        const char* step;
        Status code;
        std::string text;
    } cases[] = {
        {"Activate", kDeviceInvalidated,
         "Unable to activate audio client: The audio endpoint device is gone or no longer "
         "usable."},
        {"Initialize", kDeviceInUse,
         "Microphone init failed: The audio endpoint device is in use."},
        {"GetBufferSize", static_cast<Status>(0x80040205u),
         "Unable to get audio client buffer: IDispatch error #5"},
        {"GetCaptureClient", static_cast<Status>(0x88890099u),
         "Unable to get new capture client: Unknown error 0x88890099"},
        {"format check", kUnsupportedFormat,
         "Checking supported audio formats failed: The audio endpoint device does not serve "
         "this format."},
        {"enumerator", kOutOfMemory,
         "Windows error: Not enough memory resources are available to complete this "
         "operation."},
    };
    for (const auto& c : cases) {
        // A new script for each case keeps the failure set for one step from stopping the next
        // case earlier. It must be installed again, because the endpoint still holds the previous
        // one.
        script = std::make_shared<ScriptedMicrophone>();
        QVN::Standin::InstallScriptedMicrophone(script);
        const std::string step = c.step;
        // The format check and the enumerator have status fields of their own; the other steps are
        // failed by the name of the call.
        if (step == "format check") {
            script->formatStatus = c.code;
        } else if (step == "enumerator") {
            script->enumeratorStatus = c.code;
        } else {
            script->failures[step] = c.code;
        }
        LogCapture capture;
        EXPECT_EQ(CreateError(), c.text) << c.step;
        // Must be fatal, since back() on an empty list is undefined.
        ASSERT_FALSE(capture.Lines().empty());
        EXPECT_EQ(capture.Lines().back().tag, "stdafx");
        EXPECT_EQ(script->liveObjects, 0) << c.step << ": everything made is released";
    }
}

// A preferred id is looked up first, and when it is not found the default endpoint is opened
// instead of failing. An empty string still counts as a preference and costs a lookup, whereas
// nullopt goes straight to the default.
TEST_F(MicrophoneTest, ThePreferredDeviceIsUsedWhenFoundOtherwiseTheDefault) {
    script->deviceIds = {"usb-mic"};
    struct Case {
        std::optional<std::string> preferred;
        std::vector<std::string> firstCalls;
    } cases[] = {
        {std::string("usb-mic"), {"GetDevice:usb-mic", "Activate:usb-mic"}},
        {std::string("unplugged"),
         {"GetDevice:unplugged", "GetDefaultCaptureEndpoint", "Activate:scripted-default"}},
        {std::string(""), {"GetDevice:", "GetDefaultCaptureEndpoint", "Activate:scripted-default"}},
        {std::nullopt, {"GetDefaultCaptureEndpoint", "Activate:scripted-default"}},
    };
    for (const auto& c : cases) {
        script->calls.clear();
        SetPreferredCaptureDeviceId(c.preferred);
        MicrophoneImpl microphone;
        // Only the opening calls are compared, as the format check and stream set-up that follow
        // are the same for every case.
        std::vector<std::string> first(script->calls.begin(),
                                       script->calls.begin() + c.firstCalls.size());
        EXPECT_EQ(first, c.firstCalls) << c.preferred.value_or("(none)");
    }
}

TEST_F(MicrophoneTest, NoCaptureEndpointMakesCreateAnswerNull) {
    // Without a default id the script has no endpoint to offer. Construction then throws, and the
    // export turns that into a null handle and a log line.
    script->defaultId.clear();
    LogCapture capture;
    EXPECT_EQ(qvn_Microphone_Create(), nullptr);
    // The factory's barrier logs under the interface's tag.
    const std::vector<std::string> lines = capture.Texts();
    // Matches a whole line, including the tag in front of it, where Contains is used elsewhere for
    // the text.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "capi: qvn_Microphone_Create: caught an QVNPlatformException: Microphone "
                        "create failed - No microphone attached?"),
              lines.end());
    EXPECT_EQ(script->liveObjects, 0);
}

// The three sample kinds are scaled differently. 16-bit values are divided by 32767, so 32767
// gives exactly 1. 32-bit values are divided by 2^31, so 1 << 30 gives 0.5 and INT32_MIN gives -1.
// Floats pass through unchanged, even 1.5, which lies outside the usual range.
TEST_F(MicrophoneTest, ReadDataConvertsTheFirstChannelOfEachFrame) {
    struct Case {
        const char* name;
        WaveFormat format;
        std::vector<uint8_t> bytes;  // 3 frames
        std::vector<float> expected;
    } cases[] = {
        {"16-bit",
         Pcm(2, 48000, 16),
         Bytes<int16_t>({32767, 1, -32768, 2, 0, 3}),
         {1.0f, -32768.0f / 32767.0f, 0.0f}},
        {"32-bit", Pcm(1, 48000, 32), Bytes<int32_t>({1 << 30, INT32_MIN, 0}), {0.5f, -1.0f, 0.0f}},
        {"float",
         Extensible(2, kSubFormatIeeeFloat),
         Bytes<float>({0.25f, 9.0f, -0.75f, 9.0f, 1.5f, 9.0f}),
         {0.25f, -0.75f, 1.5f}},
    };
    for (const auto& c : cases) {
        // Makes the endpoint offer the case's format, so that the packet bytes and the negotiated
        // layout agree.
        script->formatStatus = kFalse;
        script->closest = c.format;
        script->packets = {Packet(3, c.bytes)};
        MicrophoneImpl microphone;
        // 42 is a filler that no case produces; finding it still at index 3 shows that nothing is
        // written past the three frames.
        std::vector<float> out(10, 42.0f);
        ASSERT_EQ(microphone.ReadData(out.data(), out.size()), 3u) << c.name;
        for (size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(out[i], c.expected[i]) << c.name << i;
        EXPECT_EQ(out[3], 42.0f) << c.name;
    }
    // The most negative 16-bit sample ends slightly below -1 and is not clamped, so callers must
    // cope with that.
    EXPECT_NEAR(-32768.0f / 32767.0f, -1.00003f, 1e-5f);
}

// One read joins all waiting packets: 10 + 4 + 10 = 24 samples. The silent packet carries no bytes
// and must yield zeros from its flag alone. The loop ends on a get that returns no frames, and
// even that one is paired with a release of 0.
TEST_F(MicrophoneTest, ReadDataPullsPacketsUntilAnEmptyOne) {
    MicrophoneImpl microphone;
    // Drops the calls made by construction, so the list below holds those of the read only.
    script->calls.clear();
    script->packets = {CountingPacket(10, 0), Packet(4, {}, kBufferFlagSilent),
                       CountingPacket(10, 100)};
    std::vector<float> out(100, 42.0f);
    ASSERT_EQ(microphone.GetPCMFloat(out.data(), out.size()), 24u);
    EXPECT_FLOAT_EQ(out[9], 9.0f / 32767.0f);
    for (size_t i = 10; i < 14; ++i) EXPECT_EQ(out[i], 0.0f) << "silent, whatever its bytes";
    EXPECT_FLOAT_EQ(out[14], 100.0f / 32767.0f);
    EXPECT_EQ(script->calls, (std::vector<std::string>{
                                 "GetBuffer", "ReleaseBuffer:10", "GetBuffer", "ReleaseBuffer:4",
                                 "GetBuffer", "ReleaseBuffer:10", "GetBuffer", "ReleaseBuffer:0"}));
}

// A packet is released with its full frame count even when only part of it fits. Of 480 frames the
// first 100 are delivered and 380 are lost, with a warning. The read then stops because the output
// is full, and it reports the frames still held by the endpoint only when there are any.
TEST_F(MicrophoneTest, APacketLargerThanTheRoomIsTruncatedAndReleasedWhole) {
    for (uint32_t padding : {0u, 50u}) {
        MicrophoneImpl microphone;
        script->calls.clear();
        script->padding = padding;
        script->packets = {CountingPacket(480), CountingPacket(10)};
        LogCapture capture;
        std::vector<float> out(100);
        EXPECT_EQ(microphone.ReadData(out.data(), out.size()), 100u);
        EXPECT_TRUE(capture.Contains(
            "Truncating microphone packet from 480 to 100; data lost, increase micrphone output "
            "buffer size."));
        // With a padding of 0 this line must be absent, so the comparison checks both its presence
        // and its absence.
        EXPECT_EQ(capture.Contains("Exiting due to full output buffer, 50 frames remain in "
                                   "capture buffer."),
                  padding == 50);
        EXPECT_EQ(script->calls, (std::vector<std::string>{"GetBuffer", "ReleaseBuffer:480",
                                                           "GetCurrentPadding"}));
        EXPECT_EQ(script->packets.size(), 1u) << "the next packet waits for the next read";
        script->packets.clear();
    }
}

// A failed release is reported but its samples still count, while a failed get ends the read. That
// leaves 10 + 5 = 15 samples, and the packet behind the failure is not reached.
TEST_F(MicrophoneTest, AFailedReadKeepsWhatWasReadAndAFailedReleaseGoesOn) {
    MicrophoneImpl microphone;
    ScriptedPacket badRelease = CountingPacket(5, 10);
    badRelease.releaseStatus = kOutOfOrder;
    ScriptedPacket failed;
    failed.getStatus = kDeviceInvalidated;
    script->packets = {CountingPacket(10), badRelease, failed, CountingPacket(10)};
    LogCapture capture;
    // The release failure is printed to standard output and not found through the log capture, so
    // it has to be caught separately.
    testing::internal::CaptureStdout();
    std::vector<float> out(100);
    EXPECT_EQ(microphone.ReadData(out.data(), out.size()), 15u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Unable to release capture buffer: 88890007!\n");
    EXPECT_TRUE(capture.Contains("failed to read packet"));
    // Index 14 is the fifth sample of the packet whose release failed. That packet counts from 10,
    // so its value is 14.
    EXPECT_FLOAT_EQ(out[14], 14.0f / 32767.0f);
}

// Walks one handle through its life and then passes null. An exception raised behind an export
// must end there as a log line, and a null handle must give zero and a log line instead of a
// crash.
TEST_F(MicrophoneTest, ExportsForwardAndRefuseANullHandle) {
    qvnMicrophoneHandle handle = qvn_Microphone_Create();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(qvn_Microphone_GetOutputBufferMaxSize(handle), 2400u);
    // No packet has been queued yet, so there is nothing to count or to read.
    EXPECT_EQ(qvn_Microphone_GetNumSamplesAvailable(handle), 0u);
    int16_t pcm[8] = {};
    EXPECT_EQ(qvn_Microphone_GetPCM(handle, pcm, 8), 0u);
    // A null callback is accepted, and neither this call nor the delay hint below returns anything
    // to check.
    qvn_Microphone_SetAudioDataAvailableCallback(handle, nullptr, nullptr);
    qvn_Microphone_SetAcceptableRecordingDelayHint(handle, 20);

    script->packets = {CountingPacket(3, 7)};
    float samples[8] = {};
    qvn_Microphone_Start(handle);
    EXPECT_EQ(qvn_Microphone_ReadData(handle, samples, 8), 3u);
    EXPECT_FLOAT_EQ(samples[0], 7.0f / 32767.0f);

    LogCapture capture;
    // Makes the stream's Stop fail. The exception is expected in the log and must not reach the
    // caller.
    script->failures["Stop"] = kDeviceInvalidated;
    qvn_Microphone_Stop(handle);
    EXPECT_TRUE(capture.Contains(
        "qvn_Microphone_Stop: caught an QVNPlatformException: Failed to stop audio client: The "
        "audio endpoint device is gone or no longer usable."));
    // The failure is lifted and the call list emptied before destroying, so any Stop issued by the
    // destructor would show up in the list.
    script->failures.clear();
    script->calls.clear();
    qvn_Microphone_Destroy(handle);
    EXPECT_TRUE(script->calls.empty()) << "destroying does not stop the stream";
    EXPECT_EQ(script->liveObjects, 0);

    capture.Clear();
    qvn_Microphone_Start(nullptr);
    EXPECT_EQ(qvn_Microphone_ReadData(nullptr, samples, 8), 0u);
    EXPECT_EQ(qvn_Microphone_GetOutputBufferMaxSize(nullptr), 0u);
    qvn_Microphone_Destroy(nullptr);
    EXPECT_TRUE(
        capture.Contains("qvn_Microphone_Start: got a null handle, returning a zero value"));
    EXPECT_TRUE(
        capture.Contains("qvn_Microphone_ReadData: got a null handle, returning a zero value"));
}

// The started state follows the outcome and not the request: when Start throws, IsStarted stays
// false.
TEST_F(MicrophoneTest, StartAndStopFollowTheStream) {
    MicrophoneImpl microphone;
    EXPECT_FALSE(microphone.IsStarted());
    microphone.Start();
    EXPECT_TRUE(microphone.IsStarted());
    microphone.Stop();
    EXPECT_FALSE(microphone.IsStarted());
    script->failures["Start"] = kDeviceInUse;
    EXPECT_THROW(microphone.Start(), QVNPlatformException);
    EXPECT_FALSE(microphone.IsStarted());
}

// The machine's own devices: without a sound card (as on CI) there is no endpoint, and the
// create export fails cleanly.
TEST(MicrophoneAlsa, WithoutASoundCardThereIsNoEndpoint) {
    std::ifstream cards("/proc/asound/cards");
    std::string first;
    // A missing or unreadable file counts as having no card, so the test is skipped only when the
    // first line really names one.
    if (cards && std::getline(cards, first) && first.find("no soundcards") == std::string::npos) {
        GTEST_SKIP() << "this machine has a sound card";
    }
    // These tests do not use the fixture, so they remove the script themselves to reach the ALSA
    // code.
    QVN::Standin::UninstallScriptedMicrophone();
    LogCapture capture;
    EXPECT_EQ(qvn_Microphone_Create(), nullptr);
    EXPECT_TRUE(capture.Contains(
        "qvn_Microphone_Create: caught an QVNPlatformException: Microphone create failed - No "
        "microphone attached?"));
    SetPreferredCaptureDeviceId(std::string("hw:7,0"));
    EXPECT_EQ(qvn_Microphone_Create(), nullptr) << "an unknown preferred device falls back";
    SetPreferredCaptureDeviceId(std::nullopt);
}

// ALSA's "null" device is a real capture PCM without hardware: the whole ALSA road runs
// (open, format check, stream set-up, start, packets, stop) and reads silence.
TEST(MicrophoneAlsa, TheNullDeviceCapturesSilenceThroughTheWholeRoad) {
    QVN::Standin::UninstallScriptedMicrophone();
    // The preferred id is read while the microphone is created. It is therefore reset right
    // afterwards, before the skip below can leave the test with the setting still in place.
    SetPreferredCaptureDeviceId(std::string("null"));
    LogCapture capture;
    qvnMicrophoneHandle handle = qvn_Microphone_Create();
    SetPreferredCaptureDeviceId(std::nullopt);
    if (handle == nullptr) GTEST_SKIP() << "ALSA has no null device here";
    EXPECT_TRUE(capture.Contains("AudioClient buffer size: 2400 frames/9600 bytes"));
    // Filled with 42, so the zeros checked later must have been written by the read.
    std::vector<float> out(4800, 42.0f);
    EXPECT_EQ(qvn_Microphone_ReadData(handle, out.data(), out.size()), 0u) << "not started";
    qvn_Microphone_Start(handle);
    size_t got = 0;
    // Real capture needs time to fill a packet, so the read is retried up to 50 times with 10 ms
    // pauses, about half a second in all.
    for (int i = 0; i < 50 && got == 0; ++i) {
        got = qvn_Microphone_ReadData(handle, out.data(), out.size());
        if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(got, 0u);
    EXPECT_LE(got, out.size());
    for (size_t i = 0; i < got; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    qvn_Microphone_Stop(handle);
    qvn_Microphone_Destroy(handle);
    // The exports swallow exceptions, so a failure on the way would show only as a \"caught\" line
    // in the log.
    for (const auto& line : capture.Lines()) {
        EXPECT_EQ(line.text.find("caught"), std::string::npos) << line.text;
    }
}
