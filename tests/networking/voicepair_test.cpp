// Voice between two transports in two Contexts of one process over the real peer-to-peer
// library: each side's microphone is a tone source, each host reads the other's decoded voice at
// its output rate. Signalling goes through each user's local web API as in transportpair_test.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "messages/message.h"
#include "models/networking.h"
#include "netfixture.h"
#include "support/tonerecord.h"

using namespace NetTest;
using QVNTest::EstimateFrequency;
using QVNTest::IsQuiet;
using QVNTest::ToneAudioRecord;

namespace {

constexpr uint64_t kA = 31;
constexpr uint64_t kB = 42;
constexpr double kToneA = 1000.0;
constexpr double kToneB = 600.0;

// The next `count` samples of `peer`'s voice read by `net`, after dropping `skip` samples; fewer
// when the voice stops coming for 20 s.
std::vector<int16_t> Collect(NetContext& net, uint64_t peer, size_t count, size_t skip = 0) {
    std::vector<int16_t> out;
    std::vector<int16_t> chunk(960);
    size_t skipped = 0;
    WaitUntil(
        [&] {
            size_t n;
            while ((n = net.transport->GetPCM(peer, chunk.data(), chunk.size())) > 0) {
                size_t from = 0;
                if (skipped < skip) {
                    from = std::min(n, skip - skipped);
                    skipped += from;
                }
                out.insert(out.end(), chunk.begin() + from, chunk.begin() + n);
                if (out.size() >= count) {
                    out.resize(count);
                    return true;
                }
            }
            return false;
        },
        20s);
    return out;
}

// Waits (at most 20 s) for a stretch of `peer`'s voice of 100 ms that `accept` takes.
bool WaitForStretch(NetContext& net, uint64_t peer,
                    bool (*accept)(const std::vector<int16_t>&, int32_t rate)) {
    const int32_t rate = net.transport->GetOutputSampleRate();
    for (int i = 0; i < 200; ++i) {
        std::vector<int16_t> stretch = Collect(net, peer, rate / 10);
        if (stretch.size() < static_cast<size_t>(rate / 10)) return false;
        if (accept(stretch, rate)) return true;
    }
    return false;
}

bool Quiet(const std::vector<int16_t>& pcm, int32_t) {
    return IsQuiet(pcm);
}

bool ToneA(const std::vector<int16_t>& pcm, int32_t rate) {
    return std::abs(EstimateFrequency(pcm, rate) - kToneA) < kToneA * 0.05;
}

void SilenceFilter(int16_t* samples, size_t count, int, int) {
    std::fill(samples, samples + count, 0);
}

TEST(VoicePair, BothStartAndEachReadsTheOtherAtItsOutputRateThenMuteFilterAndStop) {
    setenv("QVN_STUN_HOST", "127.0.0.1", 1);
    SignalServer serverA, serverB;
    {
        NetContext a(kA, serverA.BaseUrl(), nullptr, false,
                     [] { return new ToneAudioRecord(kToneA); });
        NetContext b(kB, serverB.BaseUrl(), nullptr, false,
                     [] { return new ToneAudioRecord(kToneB); });
        serverA.SetDeliver(Route(kA, kB, b));
        serverB.SetDeliver(Route(kB, kA, a));
        VoipInterface* voipA = a.context->GetNetworkingVoip();
        VoipInterface* voipB = b.context->GetNetworkingVoip();

        voipA->StartVoip(kB);
        voipB->StartVoip(kA);
        auto connectedA = a.Next(qvnMessage_Notification_Voip_StateChange, 30s);
        auto connectedB = b.Next(qvnMessage_Notification_Voip_StateChange, 30s);
        ASSERT_NE(connectedA, nullptr);
        ASSERT_NE(connectedB, nullptr);
        EXPECT_EQ(connectedA->GetNetworkingPeer()->id_, kB);
        EXPECT_EQ(connectedA->GetNetworkingPeer()->state_, qvnPeerConnectionState_Connected);
        EXPECT_EQ(connectedB->GetNetworkingPeer()->id_, kA);
        EXPECT_EQ(connectedB->GetNetworkingPeer()->state_, qvnPeerConnectionState_Connected);

        // Each side hears the other's tone at whatever rate its host reads.
        const std::pair<qvnVoipSampleRate, int32_t> rates[] = {{qvnVoipSampleRate_Hz48000, 48000},
                                                               {qvnVoipSampleRate_Hz44100, 44100},
                                                               {qvnVoipSampleRate_Hz24000, 24000}};
        for (auto [rate, hz] : rates) {
            SCOPED_TRACE(hz);
            voipA->SetOutputSampleRate(rate);
            voipB->SetOutputSampleRate(rate);
            // 200 ms to settle (and to drop what was stored at the previous rate), then 500 ms.
            std::vector<int16_t> heardByB = Collect(b, kA, hz / 2, hz / 5 + 7200);
            std::vector<int16_t> heardByA = Collect(a, kB, hz / 2, hz / 5 + 7200);
            ASSERT_EQ(heardByB.size(), static_cast<size_t>(hz / 2));
            ASSERT_EQ(heardByA.size(), static_cast<size_t>(hz / 2));
            EXPECT_NEAR(EstimateFrequency(heardByB, hz), kToneA, kToneA * 0.05);
            EXPECT_NEAR(EstimateFrequency(heardByA, hz), kToneB, kToneB * 0.05);
        }
        EXPECT_NE(voipB->GetSyncTimestamp(kA), 0u);
        EXPECT_EQ(voipA->GetLocalBitrate(kB), qvnVoipBitrate_B32000);

        // A's mute and A's filter each silence what B hears; undone, the tone comes back.
        voipA->SetMicrophoneMuted(qvnVoipMuteState_Muted);
        EXPECT_TRUE(WaitForStretch(b, kA, &Quiet));
        voipA->SetMicrophoneMuted(qvnVoipMuteState_Unmuted);
        EXPECT_TRUE(WaitForStretch(b, kA, &ToneA));
        voipA->SetMicrophoneFilterCallback(&SilenceFilter);
        EXPECT_TRUE(WaitForStretch(b, kA, &Quiet));
        voipA->SetMicrophoneFilterCallback(nullptr);
        EXPECT_TRUE(WaitForStretch(b, kA, &ToneA));

        // A stops: A's host hears Closed at once; B's hears it from A's close message. That
        // message is sent once; when its one web-API call fails (a kept-alive connection the
        // server closes at that moment) B cannot know, and only A's side is checked.
        voipA->StopVoip(kB);
        auto closedA = a.Next(qvnMessage_Notification_Voip_StateChange, 10s);
        ASSERT_NE(closedA, nullptr);
        EXPECT_EQ(closedA->GetNetworkingPeer()->state_, qvnPeerConnectionState_Closed);
        EXPECT_EQ(a.transport->FindConnection(kB, kConnectionTypeVoice), nullptr);
        if (WaitUntil([&] { return !serverA.BlobsOfType(3).empty(); }, 10s)) {
            EXPECT_EQ(serverA.BlobsOfType(3).front().json["connection_type"].asInt(), 2);
            auto closedB = b.Next(qvnMessage_Notification_Voip_StateChange, 20s);
            ASSERT_NE(closedB, nullptr);
            EXPECT_EQ(closedB->GetNetworkingPeer()->state_, qvnPeerConnectionState_Closed);
            EXPECT_EQ(b.transport->FindConnection(kA, kConnectionTypeVoice), nullptr);
            std::vector<int16_t> chunk(960);
            EXPECT_EQ(voipB->GetPCM(kA, chunk.data(), chunk.size()), 0u);
        }

        serverA.SetDeliver(nullptr);
        serverB.SetDeliver(nullptr);
    }
}

}  // namespace
