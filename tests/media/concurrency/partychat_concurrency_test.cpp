// Party chat driven from several host threads at once while session callbacks arrive on the
// party-chat thread and the audio manager's listeners run on yet another thread.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "audio/audiomanager.h"
#include "http/curlhttpclient.h"
#include "media/partychat.h"
#include "media/tandrelsender.h"
#include "p2p/rtcbase.h"
#include "runtime/threadpoolfunctioncallprocessor.h"
#include "support/fakeplatform.h"
#include "webapi/skeinapiaccess.h"

using namespace QVN::Platform;

namespace {

// Supplies a fixed loopback address and a dummy token, so the chat can be built without real
// credentials.
class NoAccess : public SkeinApiAccessInterface {
public:
    std::string GetBaseUrl() override { return "https://127.0.0.1:1"; }
    std::string GetAccessToken() override { return "t"; }
};

// The using declarations make the base's session callbacks callable from the test, which can then
// play the session's part itself; the last one inherits the constructors.
class Probe : public PartyChatTandrelConnection {
public:
    using PartyChatTandrelConnection::OnRemoteAudio;
    using PartyChatTandrelConnection::OnRemoteStreamAdded;
    using PartyChatTandrelConnection::OnRemoteStreamRemoved;
    using PartyChatTandrelConnection::PartyChatTandrelConnection;
};

// Nothing is asserted while the threads run: a race shows up as a crash, a hang or a sanitizer
// report, and only the state after the stop is checked.
TEST(PartyChatConcurrency, HostCallsCallbacksAndListenersRunTogether) {
    ThreadPoolFunctionCallProcessor executor(1);
    CurlHttpClient client(kTandrelUserAgent);
    std::shared_ptr<RtcBase> rtc = RtcBase::Create(nullptr, false, "");
    FakePlatform platform;
    NoAccess access;
    AudioManager audio(false, true);
    auto chat = std::make_unique<PartyChat>(&client, &executor, &access, rtc, &audio, &platform);
    chat->SetPassthrough(true);
    auto sender = std::make_shared<CastingTandrelSender>("https://127.0.0.1:1/", "t",
                                                         kTandrelUserAgent, &executor);
    auto probe = std::make_shared<Probe>(chat->AliveTokenForTesting(), rtc, sender, "1",
                                         chat->GenerationForTesting());

    constexpr int kRounds = 200;
    // 480 zeroed 16-bit samples, 960 bytes, which is 10 ms of mono silence at 48000 Hz.
    std::vector<uint8_t> block(480 * sizeof(int16_t));
    std::vector<std::thread> threads;
    // The session's callbacks, posted to the party-chat thread as the library's would be.
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            // The round number is captured by value because the task may run after the loop has
            // moved on.
            rtc->GetNetworkThread()->Post(
                [&, i] {
                    probe->OnRemoteStreamAdded("11:a");
                    probe->OnRemoteAudio("11:a", block, 48000, 1, 480, 100 + i);
                    // Only odd rounds remove the stream, so round 1 adds one that round 0 left in
                    // place, while round 2 adds it afresh.
                    if (i % 2) probe->OnRemoteStreamRemoved("11:a");
                },
                0);
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            // The two periods, 2 and 3, go through all four on/off combinations every six rounds.
            audio.SetHeadphoneStatus(i % 2);
            audio.SetTuneInMode(i % 3 == 0);
        }
    });
    threads.emplace_back([&] {
        int16_t pcm[480];
        uint64_t peers[4];
        for (int i = 0; i < kRounds; ++i) {
            chat->SetVoipVolume(i / 100.0);
            // Even rounds suppress and unmute, odd rounds do the reverse.
            chat->SetSuppressed(i % 2 == 0);
            chat->SetMicrophoneUserMuteState(i % 2 ? qvnVoipMuteState_Muted
                                                   : qvnVoipMuteState_Unmuted);
            chat->GetPCMWithTimestamp(11, pcm, 480, nullptr);
            chat->GetSystemVoipPeers(peers, 4);
            chat->IsParticipantConnectedToTRS(11);
        }
    });
    threads.emplace_back([&] {
        int16_t microphone[480];
        for (int i = 0; i < kRounds; ++i) {
            // Every byte is 1, so each sample is 257 rather than silence.
            std::memset(microphone, 1, sizeof(microphone));
            chat->ProcessMicrophoneData(microphone, 480, 48000, 1);
            // Takes effect for the next round's microphone data: round 0 turns passthrough off,
            // and round 1 is processed without it unless something else changes it.
            chat->SetPassthrough(i % 4 != 0);
            chat->GetVoipStatus();
            chat->SetGameAudioMuted(i % 2 == 0);
        }
    });
    // The threads use the chat by reference, so they must end before it is destroyed.
    for (auto& t : threads) t.join();
    chat->StopVoip();
    uint64_t peers[4];
    EXPECT_EQ(chat->GetSystemVoipPeers(peers, 4), 0u);
    // The chat was given a plain pointer to the executor, so it goes before the executor stops.
    chat.reset();
    probe.reset();
    executor.Stop();
}

}  // namespace
