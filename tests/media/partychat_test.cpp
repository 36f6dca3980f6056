// Party chat: a session with the web-API stand-in's real-time connection service and the real
// peer-to-peer library, reconnects against a scripted server with shortened back-off seconds,
// and the participants, mute and playback decisions driven through the session hooks.

#include "media/partychat.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/audiomanager.h"
#include "base/log.h"
#include "http/curlhttpclient.h"
#include "media/tandrelsender.h"
#include "p2p/rtcbase.h"
#include "runtime/threadpoolfunctioncallprocessor.h"
#include "support/fakeplatform.h"
#include "support/httpsserver.h"
#include "support/logcapture.h"
#include "support/runtimefakes.h"
#include "support/standinserver.h"
#include "support/testca.h"
#include "support/tonerecord.h"
#include "tandrel.h"
#include "webapi/skeinapiaccess.h"

using namespace QVN::Platform;
using namespace std::chrono_literals;

namespace {

constexpr uint64_t kNoParticipant = std::numeric_limits<uint64_t>::max();

class FixedAccess : public SkeinApiAccessInterface {
public:
    explicit FixedAccess(std::string baseUrl, std::string token = RoomsTest::kToken)
        : baseUrl_(std::move(baseUrl)), token_(std::move(token)) {}
    std::string GetBaseUrl() override { return baseUrl_; }
    std::string GetAccessToken() override { return token_; }

private:
    std::string baseUrl_;
    std::string token_;
};

// Stands in for the library's session callbacks: a connection of the party chat's current
// generation (or another) whose hooks the test calls on the party-chat thread.
class Probe : public PartyChatTandrelConnection {
public:
    using PartyChatTandrelConnection::OnIceState;
    using PartyChatTandrelConnection::OnPeerConnectionCreated;
    using PartyChatTandrelConnection::OnRemoteAudio;
    using PartyChatTandrelConnection::OnRemoteStreamAdded;
    using PartyChatTandrelConnection::OnRemoteStreamRemoved;
    using PartyChatTandrelConnection::OnRemoteStreamValue;
    using PartyChatTandrelConnection::OnStateChanged;
    using PartyChatTandrelConnection::PartyChatTandrelConnection;
};

// A library connection that records how the party chat sets it up.
class SetUpRecorder : public quiven::p2p::PeerConnection {
public:
    void AddIceServer(const char*, const char*, const char*) override {}
    void CreateOffer() override {}
    void CreateDataChannel(int32_t, int32_t) override {}
    void StartAudio() override { audioStarted = true; }
    void StartVideo() override { videoStarted = true; }
    void StopVideo() override { videoStarted = false; }
    void StartLiveVideo() override {}
    int64_t GetVideoStreamHandle() override { return videoStarted ? 4242 : 0; }
    bool SendData(int32_t, const uint8_t*, size_t) override { return false; }
    void ResolveOfferCollision(bool) override {}
    void ApplyRemoteSignal(int32_t, const char*) override {}
    void SetPlaybackMode(int32_t mode) override { playbackMode = mode; }
    void SetVolume(double) override {}
    void SetMuted(bool value) override { muted = value ? 1 : 0; }
    bool GetAudioRtpTimestamp(uint32_t*) override { return false; }
    bool IsUsingDtx() override { return false; }
    int64_t GetLocalBitrate() override { return 0; }
    int64_t GetRemoteBitrate() override { return 0; }
    void UpdateRemoteDescription(const char*) override {}
    void SetMicrophoneProcessor(quiven::p2p::MicrophoneProcessor*) override {}

    bool audioStarted = false;
    bool videoStarted = false;
    int32_t playbackMode = -1;  // -1: never set
    int muted = -1;             // -1: never set
};

QVNTest::HttpReply Reply(int status, std::string body) {
    QVNTest::HttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

// The direction attribute of an offer's video section ("" without one).
std::string VideoDirection(const std::string& sdp) {
    const size_t video = sdp.find("m=video");
    if (video == std::string::npos) return "";
    const size_t end = sdp.find("\nm=", video);
    const std::string section = sdp.substr(video, end == std::string::npos ? end : end - video);
    for (const char* direction : {"sendrecv", "sendonly", "recvonly", "inactive"})
        if (section.find(std::string("\na=") + direction) != std::string::npos) return direction;
    return "";
}

std::vector<uint8_t> Block(size_t samples, int16_t value) {
    std::vector<int16_t> pcm(samples, value);
    std::vector<uint8_t> bytes(samples * sizeof(int16_t));
    std::memcpy(bytes.data(), pcm.data(), bytes.size());
    return bytes;
}

class PartyChatTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("QVNP2P_LOCAL_ADDRESSES", "127.0.0.1", 1); }

    PartyChatTest()
        : executor_(2), client_(kTandrelUserAgent), rtc_(RtcBase::Create(nullptr, false, "")) {}
    ~PartyChatTest() override {
        chat_.reset();
        executor_.Stop();
    }

    PartyChat& Make(const std::string& baseUrl, bool headphonesConnected = false,
                    bool initialAudioFlag = false) {
        access_ = std::make_unique<FixedAccess>(baseUrl);
        audio_ = std::make_unique<AudioManager>(initialAudioFlag, true);
        if (headphonesConnected) audio_->SetHeadphoneStatus(AudioManager::kHeadphonesConnected);
        chat_ = std::make_unique<PartyChat>(&client_, &executor_, access_.get(), rtc_, audio_.get(),
                                            &platform_);
        return *chat_;
    }

    // A probe of the current generation (offset: an earlier one).
    std::shared_ptr<Probe> MakeProbe(int32_t generationOffset = 0) {
        auto sender = std::make_shared<CastingTandrelSender>("https://127.0.0.1:1/", "t",
                                                             kTandrelUserAgent, &executor_);
        return std::make_shared<Probe>(chat_->AliveTokenForTesting(), rtc_, sender, "1",
                                       chat_->GenerationForTesting() + generationOffset);
    }
    // Returns once the work posted to the party-chat thread before has run.
    void Sync() {
        OnChatThread([] {});
    }
    void OnChatThread(const std::function<void()>& work) {
        RunOnAndWait(rtc_->GetNetworkThread(), work);
    }

    // (state, code, retries) of every status report.
    std::vector<std::vector<std::string>> Reports() const {
        std::vector<std::vector<std::string>> out;
        for (const auto& call : platform_.CallsOf("NotifyPartyChatState")) out.push_back(call.args);
        return out;
    }
    size_t ReportsWithCode(const std::string& code) const {
        size_t n = 0;
        for (const auto& r : Reports()) n += r[1] == code ? 1 : 0;
        return n;
    }

    ThreadPoolFunctionCallProcessor executor_;
    CurlHttpClient client_;
    std::shared_ptr<RtcBase> rtc_;
    FakePlatform platform_;
    std::unique_ptr<FixedAccess> access_;
    std::unique_ptr<AudioManager> audio_;
    std::unique_ptr<PartyChat> chat_;
};

TEST_F(PartyChatTest, ASessionNegotiatesCarriesAudioBothWaysAndHangsUpOnStop) {
    ASSERT_NE(rtc_->GetFactory(), nullptr);
    RoomsTest::StandinServer service;
    WebApiStandin::Tandrel& remote = service.Api().Rtc();
    remote.SetRemoteStream("1234:party-audio");
    LogCapture log;
    PartyChat& chat = Make(service.BaseUrl());
    EXPECT_EQ(chat.SetPassthrough(true), -1);
    chat.StartVoip(77);

    ASSERT_TRUE(WaitUntil([&] { return remote.ConnectionIds().size() == 1; }, 20s));
    const std::string id = remote.ConnectionIds()[0];
    EXPECT_EQ(remote.Info(id).targetId, "77");
    ASSERT_TRUE(WaitUntil([&] { return chat.GetVoipStatus() == qvnSystemVoipStatus_Active; }, 20s));
    // The microphone (or the library's synthetic source) reaches the service.
    EXPECT_TRUE(WaitUntil([&] { return remote.Info(id).audioFrames > 4800; }, 20s));

    // The service's stream is the participant named before the ':' of its id; its voice is kept.
    uint64_t peers[4] = {};
    ASSERT_TRUE(WaitUntil([&] { return chat.GetSystemVoipPeers(peers, 4) == 1; }, 20s));
    EXPECT_EQ(peers[0], 1234u);
    EXPECT_TRUE(log.Contains("User 1234 joined the session"));
    int16_t pcm[1920];
    uint32_t timestamp = 0;
    ASSERT_TRUE(
        WaitUntil([&] { return chat.GetPCMWithTimestamp(1234, pcm, 1920, &timestamp) > 0; }, 20s));
    EXPECT_NE(timestamp, 0u);
    EXPECT_TRUE(chat.IsParticipantConnectedToTRS(1234));

    // The same party again keeps the session.
    chat.StartVoip(77);
    EXPECT_TRUE(WaitUntil([&] { return log.Contains("Party chat 77 already in progress"); }));
    EXPECT_EQ(remote.ConnectionIds().size(), 1u);
    EXPECT_EQ(ReportsWithCode("1"), 1u);  // the connect started by StartVoip
    EXPECT_GE(ReportsWithCode("0"), 2u);  // negotiating, answered, connected ...

    chat.StopVoip();
    ASSERT_TRUE(WaitUntil([&] { return remote.Info(id).hungUp; }, 20s));
    EXPECT_EQ(chat.GetSystemVoipPeers(peers, 4), 0u);
    EXPECT_EQ(chat.GetVoipStatus(), qvnSystemVoipStatus_Unavailable);
    EXPECT_EQ(Reports().back(), (std::vector<std::string>{"0", "4", "0"}));
}

// One party of three users, each a party chat of its own (its own library factory) sending a
// tone of its own pitch through the conference stand-in: each hears the two others, each at its
// pitch, and a leave reaches the two who stay.
// One user of a party, a party chat of its own (its own library factory) sending a tone of its
// own pitch through the conference stand-in and reading what it hears (passthrough).
struct Member {
    Member(const std::string& baseUrl, uint64_t userId, double tone, HttpClient* client,
           ThreadPoolFunctionCallProcessor* executor)
        : user(userId), pitch(tone) {
        rtc = RtcBase::Create(new QVNTest::ToneAudioRecord(tone), false, "");
        access = std::make_unique<FixedAccess>(baseUrl, "token-" + std::to_string(userId));
        audio = std::make_unique<AudioManager>(false, true);
        audio->SetHeadphoneStatus(AudioManager::kHeadphonesConnected);  // the microphone is sent
        chat = std::make_unique<PartyChat>(client, executor, access.get(), rtc, audio.get(),
                                           &platform);
        chat->SetTimingForTesting({1000ms, 300ms, nullptr});
        chat->SetPassthrough(true);
    }
    std::vector<uint64_t> Peers() {
        uint64_t peers[4] = {};
        const size_t n = chat->GetSystemVoipPeers(peers, 4);
        return std::vector<uint64_t>(peers, peers + n);
    }

    uint64_t user;
    double pitch;
    std::shared_ptr<RtcBase> rtc;
    std::unique_ptr<FixedAccess> access;
    std::unique_ptr<AudioManager> audio;
    FakePlatform platform;
    std::unique_ptr<PartyChat> chat;
};

// The stand-in with a user (token "token-<id>") for each id.
std::unique_ptr<RoomsTest::StandinServer> ServiceFor(const std::vector<uint64_t>& users) {
    return std::make_unique<RoomsTest::StandinServer>([&](WebApiStandin::Settings& settings) {
        for (uint64_t user : users) {
            WebApiStandin::TestUser other;
            other.id = user;
            other.token = "token-" + std::to_string(user);
            settings.otherUsers.push_back(other);
        }
    });
}

TEST_F(PartyChatTest, ThreeParticipantsHearEachOtherApartAndSeeALeave) {
    const std::vector<std::pair<uint64_t, double>> users{{11, 440.0}, {12, 660.0}, {13, 880.0}};
    auto service = ServiceFor({11, 12, 13});
    LogCapture log;
    std::vector<std::unique_ptr<Member>> members;
    for (const auto& user : users) {
        members.push_back(std::make_unique<Member>(service->BaseUrl(), user.first, user.second,
                                                   &client_, &executor_));
        ASSERT_NE(members.back()->rtc->GetFactory(), nullptr);
        members.back()->chat->StartVoip(77);
    }
    auto peersOf = [](Member& m) { return m.Peers(); };
    // What `listener` receives of `speaker`, about 0.2 s of it.
    auto heard = [](Member& listener, uint64_t speaker) {
        std::vector<int16_t> pcm;
        int16_t block[1920];
        uint32_t timestamp = 0;
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (pcm.size() < 9600 && std::chrono::steady_clock::now() < end) {
            const size_t n = listener.chat->GetPCMWithTimestamp(speaker, block, 1920, &timestamp);
            if (n == 0) std::this_thread::sleep_for(20ms);
            pcm.insert(pcm.end(), block, block + n);
        }
        return pcm;
    };

    for (auto& m : members) {
        ASSERT_TRUE(WaitUntil([&] { return peersOf(*m).size() == 2; }, 40s))
            << "user " << m->user << " hears " << peersOf(*m).size();
    }
    for (auto& listener : members) {
        for (auto& speaker : members) {
            if (speaker == listener) continue;
            const std::vector<int16_t> pcm = heard(*listener, speaker->user);
            ASSERT_GE(pcm.size(), 9600u) << listener->user << " from " << speaker->user;
            // Skip the first blocks (the decoder's start).
            const std::vector<int16_t> steady(pcm.begin() + 2400, pcm.end());
            EXPECT_NEAR(QVNTest::EstimateFrequency(steady, 48000), speaker->pitch,
                        speaker->pitch * 0.03)
                << listener->user << " from " << speaker->user;
        }
    }

    // The third leaves; the two others see it with their next session fetch.
    members[2]->chat->StopVoip();
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(WaitUntil([&] { return peersOf(*members[i]).size() == 1; }, 20s));
        EXPECT_EQ(peersOf(*members[i])[0], members[1 - i]->user);
    }
    size_t left = 0;
    for (const auto& text : log.Texts())
        left += text.find("User 13 left the session") != std::string::npos ? 1 : 0;
    EXPECT_EQ(left, 2u);
    for (auto& m : members) m->chat.reset();
}

// A participant who streams video: the other receives it as its stream's video track, with
// frames of the sent size.
TEST_F(PartyChatTest, AParticipantsVideoReachesTheOtherAsItsTrack) {
    auto service = ServiceFor({21, 22});
    Member sender(service->BaseUrl(), 21, 440.0, &client_, &executor_);
    Member viewer(service->BaseUrl(), 22, 660.0, &client_, &executor_);
    ASSERT_NE(sender.rtc->GetFactory(), nullptr);
    ASSERT_NE(viewer.rtc->GetFactory(), nullptr);
    sender.chat->StartVoip(78);
    viewer.chat->StartVoip(78);
    ASSERT_TRUE(WaitUntil([&] { return viewer.Peers() == std::vector<uint64_t>{21}; }, 30s));
    ASSERT_TRUE(
        WaitUntil([&] { return sender.chat->GetVoipStatus() == qvnSystemVoipStatus_Active; }, 20s));
    sender.chat->StartVideoStreaming("party-video");

    uint64_t streaming[4] = {};
    ASSERT_TRUE(WaitUntil(
        [&] { return viewer.chat->GetVideoStreamingParticipants(streaming, 4) == 1; }, 30s));
    EXPECT_EQ(streaming[0], 21u);
    const int64_t track = viewer.chat->GetVideoStreamingTrackForParticipant(21);
    ASSERT_NE(track, 0);
    // The track's frames, as the library counts them.
    void* library = dlopen(quiven::p2p::kLibraryName, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    auto info = reinterpret_cast<quiven::p2p::GetVideoStreamInfoFn>(
        dlsym(library, quiven::p2p::kGetVideoStreamInfoName));
    ASSERT_NE(info, nullptr);
    uint64_t frames = 0;
    int32_t width = 0, height = 0;
    EXPECT_TRUE(
        WaitUntil([&] { return info(track, &frames, &width, &height) && frames >= 10; }, 20s));
    EXPECT_EQ(width, 512);
    EXPECT_EQ(height, 512);
    dlclose(library);

    // Stopping: the sender's session is offered again without video sent, and the service gets
    // no more of its frames.
    WebApiStandin::Tandrel& remote = service->Api().Rtc();
    std::string session;
    for (const auto& id : remote.ConnectionIds())
        if (remote.Info(id).userId == 21) session = id;
    ASSERT_FALSE(session.empty());
    auto offers = [&] {
        std::vector<std::string> out;
        for (const auto& call : service->Calls())
            if (call.method == "POST" && call.path.size() > session.size() &&
                call.path.compare(call.path.size() - session.size() - 1, std::string::npos,
                                  "/" + session) == 0)
                out.push_back(call.query.count("offer_sdp") ? call.query.at("offer_sdp") : "");
        return out;
    };
    const size_t updates = offers().size();
    EXPECT_GE(updates, 1u);  // the one that started the video
    sender.chat->StopVideoStreaming();
    ASSERT_TRUE(WaitUntil([&] { return offers().size() > updates; }, 20s));
    const std::string direction = VideoDirection(offers().back());
    EXPECT_TRUE(direction == "recvonly" || direction == "inactive") << direction;
    // The frames stop: frames already on their way may still arrive a moment after the update,
    // then half a second passes without one (a source that goes on makes 15 in that time).
    bool quiet = false;
    for (int i = 0; i < 10 && !quiet; ++i) {
        const uint64_t frames = remote.Info(session).videoFrames;
        std::this_thread::sleep_for(500ms);
        quiet = remote.Info(session).videoFrames == frames;
    }
    EXPECT_TRUE(quiet) << remote.Info(session).videoFrames;
    sender.chat.reset();
    viewer.chat.reset();
}

TEST_F(PartyChatTest, FailedJoinsBackOffUntilTheRetryLimitAndANewPartyStartsAfresh) {
    QVNTest::HttpsServer server(QVNTest::TestCa::Get().server);
    server.SetReply(Reply(500, "down"));
    LogCapture log;
    PartyChat& chat = Make(server.Url(""));
    chat.SetTimingForTesting({1ms, 1h, nullptr});
    chat.StartVoip(5);
    const std::string refused =
        "Not connecting because party id is not set or the retry limit has been exceeded";
    ASSERT_TRUE(WaitUntil([&] { return log.Contains(refused); }, 30s));

    std::vector<int> delays;
    for (const auto& line : log.Lines()) {
        int seconds = 0;
        if (std::sscanf(line.text.c_str(), "Reconnecting party chat in %d s", &seconds) == 1)
            delays.push_back(seconds);
    }
    EXPECT_EQ(delays, (std::vector<int>{2, 4, 8, 16, 30, 30, 30, 30, 30, 30}));
    EXPECT_EQ(server.Requests().size(), 10u);
    EXPECT_EQ(ReportsWithCode("1"), 1u);
    EXPECT_EQ(ReportsWithCode("5"), 9u);

    // Another party: the retries start again.
    chat.StartVoip(6);
    ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() >= 11; }, 20s));
    EXPECT_NE(server.Requests()[10].target.find("target_id=6"), std::string::npos);
    chat.StopVoip();
}

TEST_F(PartyChatTest, AnUnrecoverableRefusalStopsThePartyChat) {
    QVNTest::HttpsServer server(QVNTest::TestCa::Get().server);
    server.SetReply(Reply(400, R"({"error":{"message":"refused","code":10}})"));
    LogCapture log;
    PartyChat& chat = Make(server.Url(""));
    chat.SetTimingForTesting({1ms, 1h, nullptr});
    chat.StartVoip(9);
    ASSERT_TRUE(WaitUntil(
        [&] { return log.Contains("Unrecoverable connect error, stopping party chat"); }, 20s));
    ASSERT_TRUE(WaitUntil([&] { return ReportsWithCode("4") == 1; }));
    // No reconnect follows: the party is forgotten.
    chat.TogglePartyChatState(true);
    chat.TogglePartyChatState(false);
    EXPECT_EQ(chat.GetVoipStatus(), qvnSystemVoipStatus_Unavailable);
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(PartyChatTest, AFailureAfterConnectingIsRetriedAfterOneSecond) {
    PartyChat& chat = Make("https://127.0.0.1:1");
    chat.SetTimingForTesting({1h, 1h, nullptr});
    LogCapture log;
    auto probe = MakeProbe();
    OnChatThread([&] {
        probe->OnStateChanged(TandrelConnection::kConnected);
        probe->OnStateChanged(TandrelConnection::kFailed);
    });
    EXPECT_TRUE(log.Contains("Reconnecting party chat in 1 s"));
    EXPECT_EQ(ReportsWithCode("0"), 2u);
}

// A session that stands for a while and is lost now and then (ICE gives up, or an update of
// the session is refused): each reconnect follows after one back-off second as the first did,
// however many came before, and leaves one chain of session refreshes running, not one more
// per reconnect. A pause hangs up, a resume joins again. The service answers every join at
// once; a probe of the current connection plays the library's reports, each reconnect well
// within one refresh interval, as a real one within the 10 s of a real session.
TEST_F(PartyChatTest, ALongSessionReconnectsAfterEachLossPausesAndResumes) {
    QVNTest::HttpsServer server(QVNTest::TestCa::Get().server);
    server.SetHandler([](const QVNTest::RecordedRequest& request) {
        QVNTest::HttpReply reply = Reply(200, R"({"success":true})");
        if (request.method == "POST")
            reply.body =
                R"({"answer_sdp":"v=0 answer","rtc_connection_id":"c7","rtc_session_id":"s"})";
        if (request.method == "GET")
            reply.body = R"({"client_sdp":"x","server_sdp":"v=0 answer","rtc_session_id":"s"})";
        // No connection is kept open, so that the server stops at once.
        reply.headers.emplace_back("Connection", "close");
        return reply;
    });
    auto requests = [&](const std::string& method) {
        size_t n = 0;
        for (const auto& request : server.Requests()) n += request.method == method ? 1 : 0;
        return n;
    };
    LogCapture log;
    PartyChat& chat = Make(server.Url(""));
    constexpr auto kRefresh = 100ms;
    chat.SetTimingForTesting({1ms, kRefresh, nullptr});
    chat.StartVoip(5);
    Sync();
    // The connection of the current generation connects and stands for a few refreshes.
    auto connected = [&] {
        auto probe = MakeProbe();
        OnChatThread([&] {
            probe->OnIceState(1);
            probe->OnIceState(2);
        });
        const size_t fetches = requests("GET");
        EXPECT_TRUE(WaitUntil([&] { return requests("GET") >= fetches + 2; }, 20s));
        return probe;
    };
    auto probe = connected();

    constexpr int kLosses = 3;
    for (int i = 0; i < kLosses; ++i) {
        const int32_t generation = chat.GenerationForTesting();
        OnChatThread([&] {
            if (i == 0) probe->OnIceState(4);  // failed
            if (i == 1) probe->OnStateChanged(TandrelConnection::kFailed);
            if (i == 2) probe->OnIceState(6);  // closed
        });
        ASSERT_TRUE(WaitUntil([&] { return chat.GenerationForTesting() == generation + 1; }, 20s))
            << i;
        probe = connected();
    }
    std::vector<int> delays;
    for (const auto& line : log.Lines()) {
        int seconds = 0;
        if (std::sscanf(line.text.c_str(), "Reconnecting party chat in %d s", &seconds) == 1)
            delays.push_back(seconds);
    }
    EXPECT_EQ(delays, std::vector<int>(kLosses, 1));
    EXPECT_EQ(ReportsWithCode("5"), static_cast<size_t>(kLosses));

    // One chain: ten fetches take nine refresh intervals at least (each chain left behind would
    // add its own fetches in between).
    const size_t first = requests("GET");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil([&] { return requests("GET") >= first + 10; }, 20s));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_GE(elapsed.count(), (7 * kRefresh).count());

    // Pausing hangs up and keeps the party; resuming joins it again.
    chat.TogglePartyChatState(true);
    ASSERT_TRUE(WaitUntil([&] { return requests("DELETE") == 1; }, 20s));
    const std::string path = server.Requests().back().path;
    EXPECT_EQ(path.substr(path.rfind('/')), "/c7");
    EXPECT_EQ(chat.GetVoipStatus(), qvnSystemVoipStatus_Unavailable);
    EXPECT_EQ(ReportsWithCode("3"), 1u);
    const size_t joins = requests("POST");
    chat.TogglePartyChatState(false);
    ASSERT_TRUE(WaitUntil([&] { return requests("POST") == joins + 1; }, 20s));
    EXPECT_EQ(ReportsWithCode("2"), 1u);
    chat.StopVoip();
}

// Each new library connection (the first and every reconnect) starts its audio and is muted,
// played back and sends video as the settings stand.
TEST_F(PartyChatTest, ANewLibraryConnectionFollowsTheMuteHeadsetAndVideoSettings) {
    const struct {
        const char* name;
        bool mounted;
        bool headphones;
        bool userMuted;
        bool tuneIn;
        bool video;
        int muted;
        int32_t playbackMode;
    } cases[] = {
        {"headset with headphones", true, true, false, false, false, 0, 1},
        {"user muted", true, true, true, false, false, 1, 1},
        {"headset off", false, true, false, false, false, 1, 0},
        {"no headphones", true, false, false, false, false, 1, 1},
        {"tune-in without headset", false, false, false, true, false, 0, 1},
        // Game audio goes on to the party (the microphone processor silences the microphone).
        {"user muted while streaming", true, true, true, false, true, 0, 1},
        {"streaming", true, true, false, false, true, 0, 1},
    };
    for (const auto& c : cases) {
        chat_.reset();
        PartyChat& chat = Make("https://127.0.0.1:1", c.headphones);
        audio_->SetHeadsetMounted(c.mounted);
        audio_->SetTuneInMode(c.tuneIn);
        if (c.userMuted) chat.SetMicrophoneUserMuteState(qvnVoipMuteState_Muted);
        if (c.video) chat.StartVideoStreaming("party");
        Sync();
        const size_t before = platform_.CallsOf("NotifyLiveVideoStream").size();
        auto probe = MakeProbe();
        SetUpRecorder library;
        OnChatThread([&] { probe->OnPeerConnectionCreated(&library); });
        EXPECT_TRUE(library.audioStarted) << c.name;
        EXPECT_EQ(library.muted, c.muted) << c.name;
        EXPECT_EQ(library.playbackMode, c.playbackMode) << c.name;
        EXPECT_EQ(library.videoStarted, c.video) << c.name;
        const auto streams = platform_.CallsOf("NotifyLiveVideoStream");
        ASSERT_EQ(streams.size(), before + (c.video ? 1 : 0)) << c.name;
        if (c.video) {
            EXPECT_EQ(streams.back().args, (std::vector<std::string>{"party", "4242", "false"}))
                << c.name;
        }
    }
}

// A host whose log function leaves or pauses the party when it reads one of the party chat's
// lines. The function runs on the thread that logs, and the party chat's exports run inline on
// the party-chat thread.
struct ReenteringHost {
    static void Log(const char*, const char* text) {
        PartyChat* chat = target;
        if (chat == nullptr || CurrentProcessor() != thread || std::strstr(text, line) == nullptr)
            return;
        target = nullptr;  // once
        if (pause)
            chat->TogglePartyChatState(true);
        else
            chat->StopVoip();
    }
    static PartyChat* target;
    static FunctionCallProcessor* thread;
    static const char* line;
    static bool pause;
};
PartyChat* ReenteringHost::target = nullptr;
FunctionCallProcessor* ReenteringHost::thread = nullptr;
const char* ReenteringHost::line = "";
bool ReenteringHost::pause = false;

// Leaving or pausing the party from the host's log function, on a line the party chat logs in
// the middle of its own work, leaves nothing that work still uses freed, and no participant
// behind.
TEST_F(PartyChatTest, LeavingOrPausingFromTheHostsLogFunctionFreesNothingInUse) {
    const struct {
        const char* name;
        const char* line;
        bool pause;
        bool streaming;  // video streams before
        std::function<void(PartyChat&, Probe&)> run;
    } cases[] = {
        {"leave as a new session starts", "Changing state from 0 to 1", false, false,
         [this](PartyChat& chat, Probe&) {
             chat.StartVoip(6);
             Sync();
         }},
        {"leave as a participant leaves", "User 7 left the session", false, false,
         [this](PartyChat&, Probe& probe) {
             OnChatThread([&] { probe.OnRemoteStreamRemoved("7"); });
         }},
        {"pause as a participant leaves", "User 7 left the session", true, false,
         [this](PartyChat&, Probe& probe) {
             OnChatThread([&] { probe.OnRemoteStreamRemoved("7"); });
         }},
        {"leave as a participant joins", "User 8 joined the session", false, false,
         [this](PartyChat&, Probe& probe) {
             OnChatThread([&] { probe.OnRemoteStreamAdded("8"); });
         }},
        {"leave as video starts", "Setting connection MicrophoneMutedState", false, false,
         [](PartyChat& chat, Probe&) { chat.StartVideoStreaming("v"); }},
        {"pause as video stops", "Setting connection MicrophoneMutedState", true, true,
         [](PartyChat& chat, Probe&) { chat.StopVideoStreaming(); }},
    };
    const qvnLogFunction previous = GetLogFunction();
    for (const auto& c : cases) {
        chat_.reset();
        PartyChat& chat = Make("https://127.0.0.1:1", true);
        chat.SetTimingForTesting({1h, 1h, nullptr});
        chat.StartVoip(5);  // its join fails; the reconnect waits
        if (c.streaming) chat.StartVideoStreaming("v");
        Sync();
        auto probe = MakeProbe();
        OnChatThread([&] { probe->OnRemoteStreamAdded("7"); });

        ReenteringHost::thread = rtc_->GetNetworkThread();
        ReenteringHost::line = c.line;
        ReenteringHost::pause = c.pause;
        ReenteringHost::target = &chat;
        SetLogFunction(&ReenteringHost::Log);
        c.run(chat, *probe);
        Sync();
        SetLogFunction(previous);
        EXPECT_EQ(ReenteringHost::target, nullptr) << c.name;  // the host did leave or pause
        ReenteringHost::target = nullptr;
        uint64_t peers[4] = {};
        EXPECT_EQ(chat.GetSystemVoipPeers(peers, 4), 0u) << c.name;
    }
}

TEST_F(PartyChatTest, StreamIdsNameParticipants) {
    const struct {
        const char* streamId;
        uint64_t id;
    } cases[] = {
        {"1234:more:text", 1234},
        {"1234", 1234},
        {"letters", kNoParticipant},
        {"", kNoParticipant},
        {":5", kNoParticipant},
        {"12a:x", kNoParticipant},
        {"+5", kNoParticipant},
        {" 5", kNoParticipant},
        {"-1", kNoParticipant},
        {"18446744073709551616", kNoParticipant},
        {"18446744073709551614:x", 18446744073709551614ull},
    };
    for (const auto& c : cases) EXPECT_EQ(PartyChat::ParticipantId(c.streamId), c.id) << c.streamId;
}

TEST_F(PartyChatTest, JoinsLeavesAudioAndTimesOfParticipants) {
    PartyChat& chat = Make("https://127.0.0.1:1");
    int64_t now = int64_t{1000} * 1000000000;  // ns
    chat.SetTimingForTesting({1s, 10s, [&now] { return now; }});
    chat.SetPassthrough(true);
    auto probe = MakeProbe();
    uint64_t peers[4] = {};

    OnChatThread([&] {
        probe->OnRemoteStreamAdded("7:a");
        probe->OnRemoteStreamAdded("7:b");
        probe->OnRemoteStreamAdded("8");
        probe->OnRemoteStreamRemoved("7:a");
        probe->OnRemoteStreamRemoved("99");  // unknown: ignored
    });
    EXPECT_EQ(chat.GetSystemVoipPeers(peers, 4), 2u);
    EXPECT_EQ(chat.GetSystemVoipPeers(peers, 1), 1u);
    EXPECT_EQ(chat.GetSystemVoipPeers(nullptr, 4), 0u);
    OnChatThread([&] { probe->OnRemoteStreamRemoved("7:b"); });
    EXPECT_EQ(chat.GetSystemVoipPeers(peers, 4), 1u);
    EXPECT_EQ(peers[0], 8u);

    // A video track is kept for a known participant only; without a session no participant is
    // listed as streaming.
    OnChatThread([&] {
        probe->OnRemoteStreamValue("8:video", 99);
        probe->OnRemoteStreamValue("7", 98);
    });
    EXPECT_EQ(chat.GetVideoStreamingTrackForParticipant(8), 99);
    EXPECT_EQ(chat.GetVideoStreamingTrackForParticipant(7), 0);
    EXPECT_EQ(chat.GetVideoStreamingParticipants(peers, 4), 0u);

    // Loud audio: spoken and connected; its samples are kept with their timestamp.
    OnChatThread([&] { probe->OnRemoteAudio("8:x", Block(480, 1000), 48000, 1, 480, 4800); });
    now += 500 * 1000000;
    EXPECT_TRUE(chat.IsParticipantConnectedToTRS(8));
    EXPECT_TRUE(chat.HasParticipantRecentlySpoken(8));
    EXPECT_FALSE(chat.IsParticipantConnectedToTRS(9));
    EXPECT_FALSE(chat.HasParticipantRecentlySpoken(9));
    int16_t pcm[1000];
    uint32_t timestamp = 0;
    EXPECT_EQ(chat.GetPCMWithTimestamp(8, pcm, 1000, &timestamp), 480u);
    EXPECT_EQ(timestamp, 4800u);
    EXPECT_EQ(pcm[0], 1000);

    // Quiet audio with the same timestamp is no new packet and no speech.
    now += 1000 * 1000000;
    OnChatThread([&] { probe->OnRemoteAudio("8:x", Block(480, 10), 48000, 1, 480, 4800); });
    EXPECT_FALSE(chat.IsParticipantConnectedToTRS(8));
    EXPECT_FALSE(chat.HasParticipantRecentlySpoken(8));

    EXPECT_EQ(chat.GetPCMWithTimestamp(8, pcm, 1000, &timestamp), 480u);

    // A block that claims more frames than it holds is read only as far as it goes; another
    // rate is not stored.
    LogCapture log;
    OnChatThread([&] {
        probe->OnRemoteAudio("8:x", Block(100, 5), 48000, 2, 960, 9600);
        probe->OnRemoteAudio("8:x", Block(441, 5), 44100, 1, 441, 20000);
    });
    EXPECT_EQ(chat.GetPCMWithTimestamp(8, pcm, 1000, &timestamp), 50u);
    EXPECT_EQ(chat.GetPCMWithTimestamp(8, pcm, 1000, &timestamp), 0u);
    EXPECT_TRUE(log.Contains("InsertVoiceData() called with sample rate 44100, expected 48000"));

    // Without passthrough nothing is kept or read.
    chat.SetPassthrough(false);
    OnChatThread([&] { probe->OnRemoteAudio("8:x", Block(480, 1000), 48000, 1, 480, 30000); });
    EXPECT_EQ(chat.GetPCMWithTimestamp(8, pcm, 1000, &timestamp), 0u);
}

TEST_F(PartyChatTest, CallbacksOfAnEarlierConnectionOrAGoneChatReachNothing) {
    PartyChat& chat = Make("https://127.0.0.1:1");
    auto old = MakeProbe(-1);
    uint64_t peers[4] = {};
    OnChatThread([&] {
        old->OnRemoteStreamAdded("5");
        old->OnStateChanged(TandrelConnection::kFailed);
    });
    EXPECT_EQ(chat.GetSystemVoipPeers(peers, 4), 0u);
    EXPECT_TRUE(platform_.CallsOf("NotifyPartyChatState").empty());

    auto current = MakeProbe();
    OnChatThread([&] { current->OnRemoteStreamAdded("5"); });
    EXPECT_EQ(chat.GetSystemVoipPeers(peers, 4), 1u);
    // Stop bumps the generation: the same connection is now an earlier one.
    chat.StopVoip();
    OnChatThread([&] { current->OnRemoteStreamAdded("6"); });
    EXPECT_EQ(chat.GetSystemVoipPeers(peers, 4), 0u);

    // Once the party chat is gone, a late callback does nothing.
    auto late = MakeProbe();
    chat_.reset();
    OnChatThread([&] {
        late->OnRemoteStreamAdded("5");
        late->OnRemoteAudio("5", Block(480, 1000), 48000, 1, 480, 1);
    });
}

TEST_F(PartyChatTest, MuteSuppressionPassthroughAndVolume) {
    // Headphones disconnected, tune-in off, initial flag clear: unmuting does not take effect,
    // muting does.
    PartyChat& chat = Make("https://127.0.0.1:1");
    EXPECT_FALSE(chat.IsMicrophoneMuted());
    chat.SetMicrophoneUserMuteState(qvnVoipMuteState_Muted);
    EXPECT_TRUE(chat.IsMicrophoneMuted());
    EXPECT_EQ(chat.GetVoipMicrophoneMuted(), qvnVoipMuteState_Muted);
    chat.SetMicrophoneUserMuteState(qvnVoipMuteState_Unmuted);
    EXPECT_TRUE(chat.IsMicrophoneMuted());
    audio_->SetHeadphoneStatus(AudioManager::kHeadphonesConnected);
    chat.SetMicrophoneUserMuteState(qvnVoipMuteState_Unmuted);
    EXPECT_FALSE(chat.IsMicrophoneMuted());
    EXPECT_TRUE(chat.ShouldKeepMicrophone());

    // Suppressed: SUPPRESSED, muted, no playback; passthrough keeps playback off after it.
    chat.SetSuppressed(true);
    Sync();
    EXPECT_EQ(chat.GetVoipStatus(), qvnSystemVoipStatus_Suppressed);
    EXPECT_TRUE(chat.IsMicrophoneMuted());
    EXPECT_EQ(chat.GetPlaybackEnabled(), 0);
    chat.SetPassthrough(true);
    chat.SetSuppressed(false);
    Sync();
    EXPECT_EQ(chat.GetVoipStatus(), qvnSystemVoipStatus_Unavailable);
    EXPECT_FALSE(chat.IsMicrophoneMuted());
    EXPECT_EQ(chat.GetPlaybackEnabled(), 0);
    EXPECT_TRUE(chat.GetVoipPassthrough());
    chat.SetPassthrough(false);
    Sync();
    EXPECT_EQ(chat.GetPlaybackEnabled(), 1);

    // The volume reads back at once.
    chat.SetVoipVolume(0.25);
    EXPECT_DOUBLE_EQ(chat.GetVoipVolume(), 0.25);
}

TEST_F(PartyChatTest, MicrophoneAndGameAudioDecisions) {
    const struct {
        bool mounted;
        int32_t headphones;
        bool flag;
        bool tuneIn;
        bool keep;
    } cases[] = {
        {true, AudioManager::kHeadphonesConnected, false, false, true},
        {true, AudioManager::kHeadphonesDisconnected, true, false, true},
        {true, AudioManager::kHeadphonesDisconnected, false, false, false},
        {false, AudioManager::kHeadphonesConnected, true, false, false},
        {false, AudioManager::kHeadphonesDisconnected, false, true, true},
    };
    for (const auto& c : cases) {
        chat_.reset();
        PartyChat& chat = Make("https://127.0.0.1:1", false, c.flag);
        audio_->SetHeadsetMounted(c.mounted);
        audio_->SetHeadphoneStatus(c.headphones);
        audio_->SetTuneInMode(c.tuneIn);
        EXPECT_EQ(chat.ShouldKeepMicrophone(), c.keep)
            << c.mounted << c.headphones << c.flag << c.tuneIn;
    }
    // Game audio is mixed only while streaming video and not muted.
    PartyChat& chat = *chat_;
    EXPECT_FALSE(chat.ShouldMixGameAudio());
    chat.StartVideoStreaming("party");
    Sync();
    EXPECT_TRUE(chat.ShouldMixGameAudio());
    chat.SetGameAudioMuted(true);
    EXPECT_FALSE(chat.ShouldMixGameAudio());
    chat.SetGameAudioMuted(false);
    chat.StopVideoStreaming();
    EXPECT_FALSE(chat.ShouldMixGameAudio());
    const auto reports = platform_.CallsOf("NotifyLiveVideoStream");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().args, (std::vector<std::string>{"party", "0", "false"}));
}

}  // namespace
