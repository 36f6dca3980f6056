// Live-video sessions through the exports, against the web-API stand-in's real-time connection
// service, with the real peer-to-peer library.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "media/livevideo.h"
#include "media/tandrelsender.h"
#include "p2p/rtcbase.h"
#include "qvn_Audio.h"
#include "support/httpsserver.h"
#include "support/logcapture.h"
#include "support/standinserver.h"
#include "support/webapicontext.h"
#include "tandrel.h"

using namespace QVN::Platform;

// The media engine's libraries keep some allocations for the life of the process.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\n"
           "leak:libpulse.so\n";
}

namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

class LiveVideoSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("QVNP2P_LOCAL_ADDRESSES", "127.0.0.1", 1); }

    // The stream reports so far, as (name, handle, error flag).
    std::vector<Args> Reports() {
        std::vector<Args> out;
        for (const auto& call : host_->platform->CallsOf("NotifyLiveVideoStream"))
            out.push_back(call.args);
        return out;
    }
    bool WaitForReports(size_t count, std::chrono::milliseconds timeout = 20s) {
        return WaitUntil([&] { return Reports().size() >= count; }, timeout);
    }
    void Make(const std::string& baseUrl) {
        host_ = std::make_unique<QVNHttpTest::WebApiContext>(baseUrl);
    }

    std::unique_ptr<QVNHttpTest::WebApiContext> host_;
};

TEST_F(LiveVideoSessionTest, StartAndStopWithoutASessionReportTheName) {
    RoomsTest::StandinServer service;
    Make(service.BaseUrl());
    qvn_Livestream_Start("s");
    ASSERT_TRUE(WaitForReports(1));
    qvn_Livestream_Stop();
    ASSERT_TRUE(WaitForReports(2));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Reports(), (std::vector<Args>{{"s", "0", "false"}, {"s", "0", "false"}}));
}

TEST_F(LiveVideoSessionTest, CastingSendsVideoSilencesTheMicrophoneAndHangsUpOnStop) {
    RoomsTest::StandinServer service;
    WebApiStandin::Tandrel& remote = service.Api().Rtc();
    Make(service.BaseUrl());
    qvn_Livestream_SetMicStatus(0);
    // Height first, then width.
    qvn_Livestream_InitializeForCastingWithVideoSpec((service.BaseUrl() + "/cast/").c_str(),
                                                     RoomsTest::kToken, "77", 240, 320, 15);
    ASSERT_TRUE(WaitUntil([&] { return remote.ConnectionIds().size() == 1; }, 20s));
    const std::string id = remote.ConnectionIds()[0];
    EXPECT_EQ(remote.Info(id).targetId, "77");
    ASSERT_TRUE(WaitUntil(
        [&] { return remote.Info(id).iceState == 2 || remote.Info(id).iceState == 3; }, 20s));

    // Casting mixes the game audio and silences the microphone whatever the status says.
    LiveVideo* liveVideo = host_->context->GetLiveVideo();
    for (int32_t status : {0, 1, 2}) {
        qvn_Livestream_SetMicStatus(status);
        EXPECT_TRUE(liveVideo->ShouldMixGameAudio()) << status;
        EXPECT_FALSE(liveVideo->ShouldKeepMicrophone()) << status;
    }
    EXPECT_EQ(qvn_Livestreaming_PluginGetMicrophoneMuted(), 2);

    // The service decodes frames of the requested size.
    ASSERT_TRUE(WaitUntil([&] { return remote.Info(id).videoFrames >= 10; }, 20s));
    EXPECT_EQ(remote.Info(id).videoWidth, 320);
    EXPECT_EQ(remote.Info(id).videoHeight, 240);

    // Every state change so far reported the sent track's handle, under no name yet; a started
    // stream is reported with its name and the same handle.
    const std::vector<Args> before = Reports();
    ASSERT_FALSE(before.empty());
    const std::string handle = before[0][1];
    EXPECT_NE(handle, "0");
    for (const Args& report : before) EXPECT_EQ(report, (Args{"", handle, "false"}));
    qvn_Livestream_Start("cast");
    ASSERT_TRUE(WaitForReports(before.size() + 1));
    EXPECT_EQ(Reports().back(), (Args{"cast", handle, "false"}));
    qvn_Livestream_Stop();
    ASSERT_TRUE(WaitForReports(before.size() + 2));
    // The hangup reaches the service although live video let go of the session at once.
    ASSERT_TRUE(WaitUntil([&] { return remote.Info(id).hungUp; }, 20s));
    std::this_thread::sleep_for(300ms);
    const std::vector<Args> after = Reports();
    ASSERT_EQ(after.size(), before.size() + 2);
    EXPECT_EQ(after.back(), (Args{"cast", "0", "false"}));
}

TEST_F(LiveVideoSessionTest, AFailedJoinReportsAnErrorAndANewSetUpReplacesTheSession) {
    QVNTest::HttpsServer server(QVNTest::TestCa::Get().server);
    server.SetReply(QVNHttpTest::Reply(500, "down"));
    Make(server.Url(""));
    qvn_Livestream_Start("s");
    ASSERT_TRUE(WaitForReports(1));
    // While a session connects its video track is reported by handle; a failed one ends with
    // the error flag.
    auto failures = [&] {
        size_t n = 0;
        for (const Args& report : Reports()) {
            if (report == Args{"s", "0", "true"}) {
                ++n;
            } else if (report != Args{"s", "0", "false"}) {
                EXPECT_EQ(report[0], "s");
                EXPECT_NE(report[1], "0");
                EXPECT_EQ(report[2], "false");
            }
        }
        return n;
    };
    qvn_Livestream_InitializeForCastingWithVideoSpec(server.Url("/cast/").c_str(), "t", "1", 720,
                                                     1280, 60);
    ASSERT_TRUE(WaitUntil([&] { return failures() == 1; }, 20s));

    // The second set-up: a new join, no hangup for the first session.
    qvn_Livestream_InitializeForCastingNativeReceiver(server.Url("/cast/").c_str(), "t", "2", 720,
                                                      1280, 60, 0);
    ASSERT_TRUE(WaitUntil([&] { return failures() == 2; }, 20s));
    std::this_thread::sleep_for(300ms);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_NE(requests[1].target.find("target_id=2"), std::string::npos);
    EXPECT_EQ(failures(), 2u);
}

TEST_F(LiveVideoSessionTest, BothSocialStreamNamesReachTheSocialService) {
    RoomsTest::StandinServer service;
    SetSocialApiBaseUrlForTesting(service.BaseUrl() + "/v3.1/");
    Make(service.BaseUrl());
    qvn_Livestream_InitializeTNBConnection(RoomsTest::kToken, 900);
    ASSERT_TRUE(
        WaitUntil([&] { return service.CallsTo("/v3.1/rtc/connections").size() == 1; }, 20s));
    qvn_Livestream_InitializeTRSConnection(RoomsTest::kToken, 901);
    ASSERT_TRUE(
        WaitUntil([&] { return service.CallsTo("/v3.1/rtc/connections").size() == 2; }, 20s));
    SetSocialApiBaseUrlForTesting("");
    const auto calls = service.CallsTo("/v3.1/rtc/connections");
    EXPECT_EQ(calls[0].query.at("target_id"), "900");
    EXPECT_EQ(calls[1].query.at("target_id"), "901");
    EXPECT_EQ(calls[1].bearer, RoomsTest::kToken);
}

int64_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

// The host's log function: while armed, the first "Changing state" line of a session calls the
// armed export, once, on the thread that logs it (the network thread, in the middle of the
// state change).
std::mutex g_hostMutex;
std::function<void()> g_hostCall;

void CallingLogFunction(const char* tag, const char* text) {
    if (std::strcmp(tag, "tandrelconnection") != 0 ||
        std::strncmp(text, "Changing state from", 19) != 0)
        return;
    std::function<void()> call;
    {
        std::lock_guard<std::mutex> lock(g_hostMutex);
        call.swap(g_hostCall);
    }
    if (call) call();
}

TEST_F(LiveVideoSessionTest, ExportsCalledFromTheLogFunctionRunAfterTheSessionsOwnWork) {
    RoomsTest::StandinServer service;
    WebApiStandin::Tandrel& remote = service.Api().Rtc();
    SetSocialApiBaseUrlForTesting(service.BaseUrl() + "/v3.1/");
    Make(service.BaseUrl());
    const std::string base = service.BaseUrl() + "/cast/";
    const char* token = RoomsTest::kToken;
    auto joins = [&] {
        return remote.ConnectionIds().size() + service.CallsTo("/v3.1/rtc/connections").size();
    };
    // Everything posted to the network thread so far, and what that posted, has run.
    auto drain = [&] {
        for (int i = 0; i < 3; ++i)
            RunOnAndWait(host_->context->GetRtcBase()->GetNetworkThread(), [] {});
    };
    const qvnLogFunction previous = GetLogFunction();
    SetLogFunction(&CallingLogFunction);
    struct Case {
        const char* name;
        std::function<void()> call;
        size_t newJoins;  // the sessions the call sets up
    } cases[] = {
        {"qvn_Livestream_Stop", [] { qvn_Livestream_Stop(); }, 0},
        {"qvn_Livestream_InitializeForCasting",
         [&] { qvn_Livestream_InitializeForCasting(base.c_str(), token, "8"); }, 1},
        {"qvn_Livestream_InitializeForCastingNativeReceiver",
         [&] {
             qvn_Livestream_InitializeForCastingNativeReceiver(base.c_str(), token, "9", 320, 240,
                                                               15, 0);
         },
         1},
        {"qvn_Livestream_InitializeTRSConnection",
         [&] { qvn_Livestream_InitializeTRSConnection(token, 10); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = joins();
        std::atomic<bool> called{false};
        {
            std::lock_guard<std::mutex> lock(g_hostMutex);
            g_hostCall = [&] {
                c.call();
                called = true;
            };
        }
        qvn_Livestream_InitializeForCasting(base.c_str(), token, "7");
        ASSERT_TRUE(WaitUntil([&] { return called.load(); }, 20s));
        drain();
        ASSERT_TRUE(WaitUntil([&] { return joins() >= before + c.newJoins; }, 20s));
        if (c.newJoins == 0) {
            // The stop came after the set-up: its session is gone and the end is reported.
            EXPECT_EQ(Reports().back(), (Args{"", "0", "false"}));
        }
    }
    SetLogFunction(previous);
    qvn_Livestream_Stop();
    drain();
    SetSocialApiBaseUrlForTesting("");
    const auto start = std::chrono::steady_clock::now();
    host_.reset();
    EXPECT_LT(MillisecondsSince(start), 3000);
}

// A set-up still queued when a later set-up, a stop or the teardown comes is dropped: of a burst
// of set-ups only those that found the network thread idle are built (each build outlasts many
// set-up calls), and a teardown right after does not wait for the rest.
TEST_F(LiveVideoSessionTest, SetUpsOvertakenWhileQueuedAreNotBuilt) {
    RoomsTest::StandinServer service;
    Make(service.BaseUrl());
    const std::string base = service.BaseUrl() + "/cast/";
    LogCapture log;
    for (int i = 0; i < 200; ++i)
        qvn_Livestream_InitializeForCasting(base.c_str(), RoomsTest::kToken,
                                            std::to_string(i).c_str());
    qvn_Livestream_Stop();
    // The documented bound is the 3 s wait (left out here) plus at most 3 s.
    const auto start = std::chrono::steady_clock::now();
    QVN::Platform::Context::TeardownGlobal(std::chrono::milliseconds(0));
    EXPECT_LT(MillisecondsSince(start), 3000);
    size_t built = 0;
    for (const std::string& line : log.Texts())
        built += line == "tandrelconnection: Changing state from 0 to 1" ? 1 : 0;
    EXPECT_LE(built, 10u);
}

TEST(LiveVideoExports, BeforeInitializationNothingHappens) {
    LogCapture log;
    qvn_Livestream_Start("s");
    qvn_Livestream_InitializeTNBConnection("t", 1);
    EXPECT_TRUE(log.Contains(
        "qvn_Livestream_Start: caught an QVNPlatformException: Context::Get: Called before "
        "context was initialized"));
    EXPECT_TRUE(log.Contains(
        "qvn_Livestream_InitializeTNBConnection: caught an QVNPlatformException: Context::Get: "
        "Called before context was initialized"));
    EXPECT_EQ(qvn_Livestreaming_PluginGetMicrophoneMuted(), 1);
    EXPECT_TRUE(log.Contains(
        "qvnLivestreamMicStatus: caught an QVNPlatformException: Context::Get: Called before "
        "context was initialized"));
}

}  // namespace
