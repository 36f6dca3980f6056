// The transport's VoIP face against a scripted library connection: output rate and options, the
// microphone filter, mute and the system VoIP, and the voice connection's life and reads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/log.h"
#include "messages/message.h"
#include "models/networking.h"
#include "models/systemstate.h"
#include "netfixture.h"
#include "networking/voipconnection.h"
#include "runtime/optionsrecords.h"
#include "support/largestallocation.h"
#include "support/logcapture.h"

using namespace NetTest;

namespace {

// Further peers are written as kPeer + n, and the passthrough test matches the text "No peer for
// 102", so changing kPeer means changing that text too.
constexpr uint64_t kSelf = 5;
constexpr uint64_t kPeer = 100;
constexpr ConnectionId kRemote{7000, 3};

// The tests call the VoIP face directly and play the library's part through the fake connection's
// callbacks. Results come back as host messages from net->Next, as blobs posted to the local
// server, or as values recorded by the fake.
struct VoipFaceTest : SingleTransportTest {
    VoipFaceTest() : SingleTransportTest(kSelf) { voip = net->context->GetNetworkingVoip(); }
    // Looks the connection up afresh on each call, so a null result shows that the transport no
    // longer holds it. The static cast relies on the lookup being by kConnectionTypeVoice; a null
    // pointer stays null through it.
    std::shared_ptr<VoipConnection> Voice(uint64_t peer = kPeer) {
        return std::static_pointer_cast<VoipConnection>(
            net->transport->FindConnection(peer, kConnectionTypeVoice));
    }
    // The library connection is made on the transport's thread some time after StartVoip or
    // AcceptVoip returns, so this polls for up to 10 s. It returns null if none appeared, which
    // callers must check before using the pointer.
    FakePeerConnection* WaitForLibraryConnection() {
        FakePeerConnection* made = nullptr;
        WaitUntil([&] { return (made = library->Last()) != nullptr; }, 10s);
        return made;
    }
    // Builds a complete state for each call, with the microphone unmuted, so two calls with the
    // same arguments present the same state. The repeated-state check in the system VoIP test
    // depends on that.
    void SetSystemVoip(bool passthrough, qvnSystemVoipStatus status, int32_t handle = -1) {
        SystemVoipState state;
        state.passthrough_ = passthrough;
        state.status_ = status;
        state.shared_memory_handle_ = handle;
        state.microphone_muted_ = qvnVoipMuteState_Unmuted;
        voip->OnSystemVoipStateChanged(state);
    }

    VoipInterface* voip = nullptr;
};

// Returns a marker text when nothing is thrown, so a missing exception fails the caller's
// comparison with a readable message. An exception not derived from std::exception passes through.
std::string ThrownText(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

TEST_F(VoipFaceTest, OutputRateAndNewConnectionOptions) {
    // 48000 is the rate before the host has set one; other tests here rely on it when they read
    // audio back without choosing a rate.
    EXPECT_EQ(net->transport->GetOutputSampleRate(), 48000);
    const std::pair<qvnVoipSampleRate, int32_t> rates[] = {{qvnVoipSampleRate_Hz24000, 24000},
                                                           {qvnVoipSampleRate_Hz44100, 44100},
                                                           {qvnVoipSampleRate_Hz48000, 48000}};
    // The loop ends on 48000, which is the value the check after the two refused rates expects to
    // find unchanged.
    for (auto [rate, hz] : rates) {
        voip->SetOutputSampleRate(rate);
        EXPECT_EQ(net->transport->GetOutputSampleRate(), hz);
    }
    for (int bad : {0, 4}) {
        EXPECT_EQ(
            ThrownText([&] { voip->SetOutputSampleRate(static_cast<qvnVoipSampleRate>(bad)); }),
            "Unknown sample rate");
    }
    EXPECT_EQ(net->transport->GetOutputSampleRate(), 48000);

    EXPECT_EQ(ThrownText([&] { voip->SetNewConnectionOptions(nullptr); }),
              "Voip options must be passed in to set new connection options");
    // Pairs of option number and bits per second. 0 and 42 are not refused like a bad sample rate:
    // both fall back to 32000.
    const std::pair<int, int64_t> bitrates[] = {{1, 16000}, {2, 24000},  {3, 32000}, {4, 64000},
                                                {5, 96000}, {6, 128000}, {0, 32000}, {42, 32000}};
    for (auto [option, bits] : bitrates) {
        SCOPED_TRACE(option);
        qvnVoipOptions options;
        options.bitrateForNewConnections = static_cast<qvnVoipBitrate>(option);
        voip->SetNewConnectionOptions(&options);
        EXPECT_EQ(net->transport->GetConnectionOptions().audioBitrate, bits);
    }
    // A library connection made afterwards gets it.
    qvnVoipOptions options;
    // The table's last entry left the bitrate at 32000, so finding 64000 on the library connection
    // proves that this later setting was the one used.
    options.bitrateForNewConnections = qvnVoipBitrate_B64000;
    voip->SetNewConnectionOptions(&options);
    voip->StartVoip(kPeer);
    ASSERT_NE(WaitForLibraryConnection(), nullptr);
    EXPECT_EQ(library->lastAudioBitrate.load(), 64000);
}

// What the filter saw, call by call.
std::vector<std::vector<int16_t>> g_filterCalls;
// Copies the samples before adding 1, so g_filterCalls holds what went in while the caller's
// buffer shows what came out. The filter is a plain function pointer and cannot capture, hence the
// global, which tests clear before they count calls.
void RecordingFilter(int16_t* samples, size_t count, int rate, int channels) {
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(channels, 1);
    g_filterCalls.emplace_back(samples, samples + count);
    for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(samples[i] + 1);
}

TEST_F(VoipFaceTest, MicrophoneFilterRunsOnWholeOrFixedSizeBlocksInPlace) {
    std::vector<int16_t> block(960);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>(i);
    struct Case {
        const char* name;
        bool fixed;
        size_t size;
        std::vector<size_t> calls;
    };
    // The last column gives the expected block lengths. A fixed size that does not divide the
    // input leaves a shorter last call: 960 samples at 700 give 700 and then 260, without padding
    // or holding samples back.
    const Case cases[] = {
        {"whole block", false, 0, {960}},       {"fixed 480", true, 480, {480, 480}},
        {"fixed 700", true, 700, {700, 260}},   {"fixed size equal to the block", true, 960, {960}},
        {"fixed 0 runs whole", true, 0, {960}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_filterCalls.clear();
        if (c.fixed)
            voip->SetMicrophoneFilterCallbackWithFixedSizeBuffer(&RecordingFilter, c.size);
        else
            voip->SetMicrophoneFilterCallback(&RecordingFilter);
        // A fresh copy for each case, because the filter changes the samples in place and the
        // checks below compare with the untouched input.
        std::vector<int16_t> samples = block;
        net->transport->ProcessMicrophoneData(samples.data(), samples.size(), 48000, 1);
        ASSERT_EQ(g_filterCalls.size(), c.calls.size());
        size_t offset = 0;
        for (size_t k = 0; k < c.calls.size(); ++k) {
            ASSERT_EQ(g_filterCalls[k].size(), c.calls[k]);
            // Since block[i] equals i, the first sample tells where a call began: with a fixed
            // size of 480 the second call must start with 480. This catches a skipped or repeated
            // stretch.
            EXPECT_EQ(g_filterCalls[k].front(), block[offset]);
            offset += c.calls[k];
        }
        // A difference of exactly 1 everywhere means each sample went through the filter once and
        // the result was written back to the caller's buffer.
        for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(samples[i], block[i] + 1) << i;
    }
    g_filterCalls.clear();
    // A null callback removes the filter, so the next block must come out unchanged.
    voip->SetMicrophoneFilterCallback(nullptr);
    std::vector<int16_t> samples = block;
    net->transport->ProcessMicrophoneData(samples.data(), samples.size(), 48000, 1);
    EXPECT_TRUE(g_filterCalls.empty());
    EXPECT_EQ(samples, block);
}

// The host's filter may set another filter from inside itself (the audio thread holds the
// filter's lock and walks its buffer there): the change takes over from the next block.
VoipInterface* g_voip = nullptr;
int g_replacedCalls = 0;

void ReplacementFilter(int16_t*, size_t, int, int) {
    ++g_replacedCalls;
}

// Records first and then asks for the replacement, so the call that makes the change is itself
// counted. It runs for both halves of the block and so sets the replacement twice.
void SelfReplacingFilter(int16_t* samples, size_t count, int rate, int channels) {
    RecordingFilter(samples, count, rate, channels);
    g_voip->SetMicrophoneFilterCallbackWithFixedSizeBuffer(&ReplacementFilter, 960);
}

TEST_F(VoipFaceTest, AFilterSetFromInsideTheFilterTakesOverFromTheNextBlock) {
    g_filterCalls.clear();
    g_replacedCalls = 0;
    g_voip = voip;
    // The size of 480 splits the 960 samples into two calls. The first asks for the change, and
    // the second shows whether the old filter still finishes the block.
    voip->SetMicrophoneFilterCallbackWithFixedSizeBuffer(&SelfReplacingFilter, 480);
    std::vector<int16_t> samples(960, 7);
    net->transport->ProcessMicrophoneData(samples.data(), samples.size(), 48000, 1);
    // The block in progress ends with the filter it started with.
    EXPECT_EQ(g_filterCalls.size(), 2u);
    EXPECT_EQ(g_replacedCalls, 0);
    // 7 became 8 throughout, so the second half also went through the old filter; the replacement
    // would have left it at 7.
    EXPECT_EQ(samples, std::vector<int16_t>(960, 8));
    // The replacement was set with a block size of 960, so this input reaches it in one call and
    // the recorded count stays at 2.
    net->transport->ProcessMicrophoneData(samples.data(), samples.size(), 48000, 1);
    EXPECT_EQ(g_filterCalls.size(), 2u);
    EXPECT_EQ(g_replacedCalls, 1);
    voip->SetMicrophoneFilterCallback(nullptr);
}

// The host's log function may ask for the system VoIP state on the line a state change logs.
std::atomic<int> g_stateReads{0};

// Reacts to one line only, so other log output does not disturb the count. It calls back into the
// VoIP face while the state change is still logging, so a lock held across the logging and also
// needed by the getter could hang the test here.
void StateReadingLogFunction(const char*, const char* text) {
    if (std::strstr(text, "shared memory handle is -1") == nullptr) return;
    g_voip->GetSystemVoipState();
    ++g_stateReads;
}

TEST_F(VoipFaceTest, TheLogFunctionMayReadTheSystemVoipStateOnItsChangeLine) {
    g_voip = voip;
    g_stateReads = 0;
    const qvnLogFunction previous = GetLogFunction();
    SetLogFunction(&StateReadingLogFunction);
    SetSystemVoip(true, qvnSystemVoipStatus_Active, -1);
    // Put back right after the single state change, so that later lines do not reach g_voip
    // through this function.
    SetLogFunction(previous);
    EXPECT_EQ(g_stateReads.load(), 1);
    EXPECT_TRUE(voip->GetSystemVoipState().passthrough_);
}

// A block longer than the microphone ever delivers at once (more than a second of 48 kHz mono
// audio) is refused with a line before a buffer is made for it; the filter set before stays.
TEST_F(VoipFaceTest, FixedSizeFilterRefusesBlocksLongerThanTheMicrophoneDelivers) {
    std::vector<int16_t> block(960);
    voip->SetMicrophoneFilterCallbackWithFixedSizeBuffer(&RecordingFilter, 480);
    // The first size is one sample past the limit; the other two would ask for enormous buffers if
    // the check came after the allocation.
    for (size_t size : {size_t{48001}, size_t{1} << 31, SIZE_MAX}) {
        SCOPED_TRACE(size);
        // Both recorders are created before the call, so they cover what it allocates and logs.
        LargestAllocation largest;
        LogCapture log;
        voip->SetMicrophoneFilterCallbackWithFixedSizeBuffer(&RecordingFilter, size);
        EXPECT_EQ(log.Texts(),
                  std::vector<std::string>{
                      "p2pnetworktransport: SetMicrophoneFilterCallbackWithFixedSizeBuffer: a "
                      "block of " +
                      std::to_string(size) +
                      " samples is longer than the microphone ever delivers (48000 at most); "
                      "ignoring it"});
        if (LargestAllocation::Available()) {
            // 1 MiB leaves room for building the log line, yet is far below the 4 GiB that 2^31
            // samples of 16 bits would take.
            EXPECT_LT(largest.Bytes(), size_t{1} << 20);
        }
        g_filterCalls.clear();
        net->transport->ProcessMicrophoneData(block.data(), block.size(), 48000, 1);
        // Two calls of 480 show that the filter set before the loop is still in place with its own
        // block size.
        ASSERT_EQ(g_filterCalls.size(), 2u);
        EXPECT_EQ(g_filterCalls[0].size(), 480u);
    }
    // The longest block there can be is taken.
    voip->SetMicrophoneFilterCallbackWithFixedSizeBuffer(&RecordingFilter, 48000);
    g_filterCalls.clear();
    net->transport->ProcessMicrophoneData(block.data(), block.size(), 48000, 1);
    // A block size larger than the input does not wait for more audio: the 960 samples are passed
    // at once, as one short block.
    ASSERT_EQ(g_filterCalls.size(), 1u);
    EXPECT_EQ(g_filterCalls[0].size(), 960u);
    voip->SetMicrophoneFilterCallback(nullptr);
}

TEST_F(VoipFaceTest, VoiceConnectionStartsAudioMutesReadsAndStops) {
    voip->StartVoip(kPeer);
    FakePeerConnection* pc = WaitForLibraryConnection();
    ASSERT_NE(pc, nullptr);
    ASSERT_NE(Voice(), nullptr);
    // The audio is started on the transport's thread after the connection exists, so the count has
    // to be waited for.
    EXPECT_TRUE(WaitUntil([&] { return pc->audioStarts.load() == 1; }, 10s));
    EXPECT_FALSE(pc->muted.load());
    EXPECT_EQ(pc->Sent().size(), 0u);
    EXPECT_TRUE(pc->channels.empty());  // no data channels on a voice connection

    // Stands in for the library reporting a state change; the host's Connected message must follow
    // from it.
    pc->callbacks->OnIceConnectionStateChange(2);
    auto connected = net->Next(qvnMessage_Notification_Voip_StateChange);
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(connected->GetNetworkingPeer()->id_, kPeer);
    EXPECT_EQ(connected->GetNetworkingPeer()->state_, qvnPeerConnectionState_Connected);

    voip->SetMicrophoneMuted(qvnVoipMuteState_Muted);
    EXPECT_TRUE(pc->muted.load());
    voip->SetMicrophoneMuted(qvnVoipMuteState_Unmuted);
    EXPECT_FALSE(pc->muted.load());

    // Decoded audio at 48000 Hz, read at 24000 Hz.
    voip->SetOutputSampleRate(qvnVoipSampleRate_Hz24000);
    // A ramp with sample i equal to 2i makes it visible which input samples survive the conversion
    // to 24000 Hz.
    std::vector<int16_t> tone(960);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(i * 2);
    pc->callbacks->OnAudioData("audio", tone.data(), 16, 48000, 1, tone.size(), 4800);
    // This block is labelled 16000 Hz and adds nothing: the 480 samples counted next are the first
    // block's 960 halved by the conversion from 48000 to 24000.
    pc->callbacks->OnAudioData("audio", tone.data(), 16, 16000, 1, tone.size(), 5760);
    EXPECT_EQ(voip->GetPCMSize(kPeer), 480u);
    std::vector<int16_t> out(1000);
    uint32_t timestamp = 0;
    // A partial read returns the timestamp of the block it came from. Output sample 1 is input
    // sample 2, as every second sample is kept at half the rate.
    EXPECT_EQ(voip->GetPCMWithTimestamp(kPeer, out.data(), 100, &timestamp), 100u);
    EXPECT_EQ(timestamp, 4800u);
    EXPECT_EQ(out[1], tone[2]);
    // Asking for 1000 returns just what is left, 480 - 100 = 380. A peer without a voice
    // connection gives 0 rather than an error.
    EXPECT_EQ(voip->GetPCM(kPeer, out.data(), out.size()), 380u);
    EXPECT_EQ(voip->GetPCM(kPeer + 1, out.data(), out.size()), 0u);

    // The library's view of the connection.
    {
        LogCapture log;
        // The fake has no RTP timestamp yet, so the result is 0 with a log line. The line tells
        // this failure apart from a connection whose library side was never created, which logs
        // another text.
        EXPECT_EQ(voip->GetSyncTimestamp(kPeer), 0u);
        EXPECT_TRUE(log.Contains("GetAudioRtpTimestamp() failed."));
    }
    pc->rtpTimestamp = 123456;
    EXPECT_EQ(voip->GetSyncTimestamp(kPeer), 123456u);
    EXPECT_EQ(voip->GetIsConnectionUsingDtx(kPeer), qvnVoipDtxState_Disabled);
    EXPECT_EQ(voip->GetIsConnectionUsingDtx(kPeer + 1), qvnVoipDtxState_Unknown);
    EXPECT_EQ(voip->GetLocalBitrate(kPeer), qvnVoipBitrate_Unknown);

    // Stop: the host hears Closed, the peer gets a close message, the unread audio goes.
    pc->callbacks->OnAudioData("audio", tone.data(), 16, 48000, 1, tone.size(), 6720);
    // A block was delivered just before and not read, so the size of 0 checked afterwards shows
    // that stopping discards stored audio.
    voip->StopVoip(kPeer);
    auto closed = net->Next(qvnMessage_Notification_Voip_StateChange);
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(closed->GetNetworkingPeer()->state_, qvnPeerConnectionState_Closed);
    EXPECT_EQ(Voice(), nullptr);
    EXPECT_EQ(voip->GetPCMSize(kPeer), 0u);
    // The close message is posted in the background, so its arrival at the server is waited for.
    ASSERT_TRUE(WaitUntil([&] { return server.BlobsOfType(3).size() == 1; }, 10s));
    EXPECT_EQ(server.BlobsOfType(3).front().json["connection_type"].asInt(), 2);
}

TEST_F(VoipFaceTest, IncomingVoiceWaitsForAcceptAndNeverTimesOutBeforeIt) {
    // Made but untouched: INITIALIZED never times out, and a voice connection is never idle.
    auto made = net->transport->GetOrCreateConnection(kPeer + 1, kConnectionTypeVoice, nullptr);
    ASSERT_NE(made, nullptr);
    // Moves the fake clock ten time-outs ahead without waiting. The connection is still
    // INITIALIZED, so neither time-out nor idleness may apply.
    FakeClockNow() += 10 * BaseConnection::kTimeoutMs;
    EXPECT_FALSE(made->IsTimedOut());
    EXPECT_FALSE(made->IsIdle());
    {
        LogCapture log;
        EXPECT_EQ(voip->GetSyncTimestamp(kPeer + 1), 0u);
        EXPECT_TRUE(log.Contains("GetSyncTimestamp() called before the connection was created."));
    }

    WebRtcSignalMessage offer;
    offer.connectionType = kConnectionTypeVoice;
    offer.connectionId = kRemote;
    offer.id = 1;
    offer.webrtcType = 1;
    offer.payload = "{\"sdp\":\"v=0\"}";
    offer.peer = kSelf;
    // The sender is the first argument, while offer.peer names the receiver; the connection is
    // therefore filed under kPeer.
    net->transport->OnSignalMessage(kPeer, WriteJsonCompact(offer.Write()));
    auto request = net->Next(qvnMessage_Notification_Voip_ConnectRequest);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->GetNetworkingPeer()->id_, kPeer);
    EXPECT_EQ(request->GetNetworkingPeer()->state_, qvnPeerConnectionState_Unknown);
    ASSERT_NE(Voice(), nullptr);
    EXPECT_EQ(Voice()->GetState(), kStateWaitAccept);
    // Until the host accepts, the offer is only held, and no library connection may exist.
    EXPECT_EQ(library->Made(), 0u);

    voip->AcceptVoip(kPeer);
    FakePeerConnection* pc = WaitForLibraryConnection();
    ASSERT_NE(pc, nullptr);
    // The audio is switched on right after the library connection is made, on the transport's
    // thread.
    EXPECT_TRUE(WaitUntil([&] { return pc->audioStarts.load() == 1; }, 10s));
    // The held offer must be applied once the connection is made, without the peer sending it
    // again; the 1 matches the offer's webrtcType.
    ASSERT_TRUE(WaitUntil([&] { return !pc->Applied().empty(); }, 10s));
    EXPECT_EQ(pc->Applied().front().first, 1);

    // Past INITIALIZED the base rule holds: not connected in time is a time-out.
    FakeClockNow() += BaseConnection::kTimeoutMs + 1;
    EXPECT_TRUE(Voice()->IsTimedOut());
    // Timing out is just a condition until the sweep acts on it: the sweep removes the connection
    // and tells the host.
    net->transport->SweepStaleConnections();
    auto timedOut = net->Next(qvnMessage_Notification_Voip_StateChange);
    ASSERT_NE(timedOut, nullptr);
    EXPECT_EQ(timedOut->GetNetworkingPeer()->state_, qvnPeerConnectionState_Timeout);
    EXPECT_EQ(Voice(), nullptr);
}

TEST_F(VoipFaceTest, SystemVoipActiveSilencesReadsAndMutesTheMicrophone) {
    voip->StartVoip(kPeer);
    FakePeerConnection* pc = WaitForLibraryConnection();
    ASSERT_NE(pc, nullptr);
    std::vector<int16_t> block(480, 7);
    // Stored before the system VoIP becomes active, so the test can tell audio that is hidden from
    // audio that is thrown away.
    pc->callbacks->OnAudioData("audio", block.data(), 16, 48000, 1, block.size(), 99);

    SetSystemVoip(false, qvnSystemVoipStatus_Active);
    auto notice = net->Next(qvnMessage_Notification_Voip_SystemVoipState);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->GetSystemVoipState()->status_, qvnSystemVoipStatus_Active);
    EXPECT_TRUE(voip->IsSystemVoipActive());
    // The host never asked for a mute here; the active system VoIP alone mutes the library
    // connection.
    EXPECT_TRUE(pc->muted.load());
    std::vector<int16_t> out(480);
    EXPECT_EQ(voip->GetPCMSize(kPeer), 0u);
    EXPECT_EQ(voip->GetPCM(kPeer, out.data(), out.size()), 0u);
    // The same state again changes nothing and tells nobody.
    SetSystemVoip(false, qvnSystemVoipStatus_Active);
    // Proving that no message comes takes a real wait, kept short at 200 ms.
    EXPECT_EQ(net->Next(qvnMessage_Notification_Voip_SystemVoipState, 200ms), nullptr);

    SetSystemVoip(false, qvnSystemVoipStatus_Suppressed);
    EXPECT_FALSE(pc->muted.load());
    // All 480 samples stored before the activation can be read again, so the silence withheld them
    // without discarding them.
    EXPECT_EQ(voip->GetPCM(kPeer, out.data(), out.size()), 480u);
    EXPECT_EQ(out[0], 7);
}

TEST_F(VoipFaceTest, PassthroughSendsTheMuteToThePlatformAndCarriesSystemAudio) {
    LogCapture capture;
    SetSystemVoip(true, qvnSystemVoipStatus_Active);
    EXPECT_TRUE(capture.Contains("passthrough enabled but shared memory handle is -1"));
    EXPECT_TRUE(voip->IsSystemVoipPassthrough());
    // With passthrough on, the same Active status does not count as active, so reads are not
    // silenced as in the test above.
    EXPECT_FALSE(voip->IsSystemVoipActive());
    EXPECT_EQ(voip->GetSystemVoipState().shared_memory_handle_, -1);
    EXPECT_FALSE(voip->HasSystemVoipAudio());

    voip->SetMicrophoneMuted(qvnVoipMuteState_Muted);
    // The transport's own mute state stays Unmuted because the request went to the platform
    // instead, with "1" as its argument.
    EXPECT_EQ(net->transport->GetMicrophoneMuteState(), qvnVoipMuteState_Unmuted);
    bool handed = false;
    for (const auto& call : net->platform->Calls())
        if (call.operation == "SetSystemVoipMicrophoneMuted") {
            handed = true;
            EXPECT_EQ(call.args, std::vector<std::string>{"1"});
        }
    EXPECT_TRUE(handed);

    // The system's peers get voice connections; audio of an unknown peer makes one.
    const qvnID peers[] = {kPeer, kPeer + 1};
    voip->SetSystemVoipPeers(peers, 2);
    EXPECT_NE(Voice(kPeer), nullptr);
    EXPECT_NE(Voice(kPeer + 1), nullptr);
    std::vector<int16_t> block(480, 3);
    // 102 was not among the two peers just set, so its first audio must create the entry and still
    // be kept, not lost while adding it.
    voip->OnSystemVoipPCM(kPeer + 2, block.data(), block.size(), 1234);
    EXPECT_TRUE(capture.Contains("No peer for 102, adding, peers size 2"));
    std::vector<int16_t> out(480);
    uint32_t timestamp = 0;
    // The output rate is still 48000, so the 480 samples come back unconverted along with the
    // timestamp they were delivered with.
    EXPECT_EQ(voip->GetPCMWithTimestamp(kPeer + 2, out.data(), out.size(), &timestamp), 480u);
    EXPECT_EQ(timestamp, 1234u);
    EXPECT_EQ(out[479], 3);

    // Without passthrough the system's peers and audio are ignored.
    SetSystemVoip(false, qvnSystemVoipStatus_Unavailable);
    const qvnID other = kPeer + 3;
    voip->SetSystemVoipPeers(&other, 1);
    voip->OnSystemVoipPCM(other, block.data(), block.size(), 1);
    EXPECT_EQ(Voice(other), nullptr);
    // The same call as under passthrough now changes the transport's own mute state.
    voip->SetMicrophoneMuted(qvnVoipMuteState_Muted);
    EXPECT_EQ(net->transport->GetMicrophoneMuteState(), qvnVoipMuteState_Muted);
}

}  // namespace
