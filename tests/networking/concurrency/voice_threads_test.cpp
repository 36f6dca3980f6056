// Voice connections under threads: host threads read PCM and change the output rate and mute
// while other threads start, accept and stop the connections and the library delivers decoded
// audio into them. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "../netfixture.h"
#include "networking/voipconnection.h"

using namespace NetTest;

namespace {

constexpr uint64_t kFirstPeer = 200;
// The readers, the controls and the library thread all pick from peers 200, 201 and 202.
constexpr int kPeers = 3;

// Six threads run at once: three readers, one for host controls, one delivering audio and one for
// sweeps and system VoIP state. During the run only the size of each read is checked, as the
// content depends on timing; exact values are checked after all have been joined.
TEST(VoiceThreads, ReadsWhileConnectionsStartStopAndReceive) {
    setenv("QVN_STUN_HOST", "127.0.0.1", 1);
    SignalServer server;
    auto library = std::make_shared<FakeLibrary>();
    {
        // The inner scope ends the context first, so that the count of live library connections
        // after it covers teardown as well.
        NetContext net(5, server.BaseUrl(), library);
        VoipInterface* voip = net.context->GetNetworkingVoip();
        P2PNetworkTransport* transport = net.transport;
        std::atomic<bool> stop{false};
        std::atomic<uint64_t> samplesRead{0};
        std::vector<std::thread> threads;

        // Host readers, every way of reading.
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([&, t] {
                // Each reader has its own buffers of 480 samples, which is 10 ms at 48000 Hz.
                std::vector<int16_t> pcm(480);
                std::vector<float> floats(480);
                uint32_t timestamp = 0;
                for (int i = 0; i < 3000 && !stop.load(); ++i) {
                    const uint64_t peer = kFirstPeer + (i + t) % kPeers;
                    size_t n = 0;
                    // The default case reads no samples and leaves n at 0, so the check below
                    // holds for it too.
                    switch (i % 4) {
                        case 0:
                            n = voip->GetPCM(peer, pcm.data(), pcm.size());
                            break;
                        case 1:
                            n = voip->GetPCMFloat(peer, floats.data(), floats.size());
                            break;
                        case 2:
                            n = voip->GetPCMWithTimestamp(peer, pcm.data(), pcm.size(), &timestamp);
                            break;
                        default:
                            voip->GetPCMSize(peer);
                            voip->GetSyncTimestamp(peer);
                            break;
                    }
                    // A read must not report more samples than the buffer it was given can hold;
                    // both buffers have the same size.
                    EXPECT_LE(n, pcm.size());
                    samplesRead += n;
                    if (i % 100 == 0) std::this_thread::yield();
                }
            });
        }
        // Host controls: start, accept, stop, rate, mute.
        threads.emplace_back([&] {
            const qvnVoipSampleRate rates[] = {qvnVoipSampleRate_Hz48000, qvnVoipSampleRate_Hz24000,
                                               qvnVoipSampleRate_Hz44100};
            for (int i = 0; i < 300; ++i) {
                // As kPeers is 3, the peer and the i % 3 tests below move together: starts fall on
                // 200 and accepts on 201, while 202 is only stopped. Changing kPeers changes that
                // mix.
                const uint64_t peer = kFirstPeer + i % kPeers;
                if (i % 3 == 0) voip->StartVoip(peer);
                if (i % 3 == 1) voip->AcceptVoip(peer);
                // 7 and 3 share no factor, so stops go round the peers: i = 0 stops 200, 7 stops
                // 201, 14 stops 202.
                if (i % 7 == 0) voip->StopVoip(peer);
                voip->SetOutputSampleRate(rates[i % 3]);
                voip->SetMicrophoneMuted(i % 2 ? qvnVoipMuteState_Muted : qvnVoipMuteState_Unmuted);
            }
        });
        // The library: decoded audio into whatever voice connection exists, and the
        // connections' state changes.
        threads.emplace_back([&] {
            // 960 samples are 20 ms at 48000 Hz, and the timestamp advances by the same 960 each
            // round.
            std::vector<int16_t> block(960, 100);
            uint32_t timestamp = 1;
            for (int round = 0; round < 600 && !stop.load(); ++round) {
                for (uint64_t peer = kFirstPeer; peer < kFirstPeer + kPeers; ++peer) {
                    // Holding the shared pointer keeps the connection valid if the control thread
                    // stops it during the callback.
                    auto connection = std::static_pointer_cast<VoipConnection>(
                        transport->FindConnection(peer, kConnectionTypeVoice));
                    if (!connection) continue;
                    // With one channel the number of frames equals the number of samples, so
                    // block.size() serves as the frame count.
                    connection->OnAudioData(block.data(), 16, 48000, 1, block.size(), timestamp);
                    if (round % 50 == 0) connection->OnIceConnectionStateChange(2);
                }
                timestamp += 960;
                if (round % 20 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        // The sweep and the system VoIP's state.
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                transport->SweepStaleConnections();
                SystemVoipState state;
                state.status_ = i % 2 ? qvnSystemVoipStatus_Active : qvnSystemVoipStatus_Suppressed;
                voip->OnSystemVoipStateChanged(state);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        // All threads use the context and the local variables by reference, so they must end
        // before this scope does.
        for (auto& thread : threads) thread.join();
        stop.store(true);

        // Still consistent: a fresh block reads back whole.
        voip->OnSystemVoipStateChanged(SystemVoipState());
        // The control thread ends at i = 299, which leaves rates[2], 44100 Hz. At that rate 480
        // samples delivered at 48000 Hz would come out as about 441, not 480.
        voip->SetOutputSampleRate(qvnVoipSampleRate_Hz48000);
        // The last stop or sweep may have removed this peer's connection, so it is started again
        // before the lookup.
        voip->StartVoip(kFirstPeer);
        auto connection = std::static_pointer_cast<VoipConnection>(
            transport->FindConnection(kFirstPeer, kConnectionTypeVoice));
        ASSERT_NE(connection, nullptr);
        std::vector<int16_t> pcm(7200);
        // Reads out audio left from the threads first; otherwise it would be counted with the
        // fresh block below.
        voip->GetPCM(kFirstPeer, pcm.data(), pcm.size());
        std::vector<int16_t> block(480, 9);
        connection->OnAudioData(block.data(), 16, 48000, 1, block.size(), 77);
        // The buffer has room for 7200 samples, so the count of 480 comes from what was delivered,
        // not from a full buffer.
        EXPECT_EQ(voip->GetPCM(kFirstPeer, pcm.data(), pcm.size()), 480u);
        // The earlier blocks were filled with 100, so a 9 in the last place shows that the new
        // block came through to its end.
        EXPECT_EQ(pcm[479], 9);
    }
    // Every library connection went back to the library.
    EXPECT_EQ(library->Live(), 0u);
}

}  // namespace
