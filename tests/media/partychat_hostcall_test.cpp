// A host whose log function calls the party-chat exports: the line may come from the middle of
// the party chat's own work on its thread (a connect logging its state change), and what the
// host asks for from there runs after that work, in the order it was asked for.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audiomanager.h"
#include "base/log.h"
#include "http/curlhttpclient.h"
#include "media/partychat.h"
#include "media/tandrelsender.h"
#include "p2p/rtcbase.h"
#include "runtime/threadpoolfunctioncallprocessor.h"
#include "support/fakeplatform.h"
#include "support/runtimefakes.h"
#include "support/standinserver.h"
#include "webapi/skeinapiaccess.h"

using namespace QVN::Platform;
using namespace std::chrono_literals;

namespace {

class StandinAccess : public SkeinApiAccessInterface {
public:
    explicit StandinAccess(std::string baseUrl) : baseUrl_(std::move(baseUrl)) {}
    std::string GetBaseUrl() override { return baseUrl_; }
    std::string GetAccessToken() override { return RoomsTest::kToken; }

private:
    std::string baseUrl_;
};

// While armed, the first "Changing state" line of a session calls the armed function, once, on
// the thread that logs it.
std::mutex g_mutex;
std::function<void()> g_call;

void CallingLogFunction(const char* tag, const char* text) {
    if (std::strcmp(tag, "tandrelconnection") != 0 ||
        std::strncmp(text, "Changing state from", 19) != 0)
        return;
    std::function<void()> call;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        call.swap(g_call);
    }
    if (call) call();
}

}  // namespace

TEST(PartyChatHostCall, ExportsFromTheLogFunctionRunAfterTheConnectThatLogged) {
    setenv("QVNP2P_LOCAL_ADDRESSES", "127.0.0.1", 1);
    RoomsTest::StandinServer service;
    ThreadPoolFunctionCallProcessor executor(2);
    CurlHttpClient client(kTandrelUserAgent);
    std::shared_ptr<RtcBase> rtc = RtcBase::Create(nullptr, false, "");
    StandinAccess access(service.BaseUrl());
    AudioManager audio(false, true);
    FakePlatform platform;
    auto chat = std::make_unique<PartyChat>(&client, &executor, &access, rtc, &audio, &platform);
    chat->SetTimingForTesting({1h, 1h, nullptr});
    // The status code of the latest report.
    auto lastCode = [&] {
        const auto calls = platform.CallsOf("NotifyPartyChatState");
        return calls.empty() ? std::string() : calls.back().args[1];
    };

    const qvnLogFunction previous = GetLogFunction();
    SetLogFunction(&CallingLogFunction);
    const struct {
        const char* name;
        std::function<void()> call;
        const char* code;  // the report it ends with
    } cases[] = {
        {"stop", [&] { chat->StopVoip(); }, "4"},
        {"pause", [&] { chat->TogglePartyChatState(true); }, "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> called{false};
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_call = [&] {
                c.call();
                called = true;
            };
        }
        chat->TogglePartyChatState(false);
        chat->StartVoip(77);
        ASSERT_TRUE(WaitUntil([&] { return called.load(); }, 20s));
        // What the host asked for, and what that posted in turn, has run.
        for (int i = 0; i < 3; ++i) RunOnAndWait(rtc->GetNetworkThread(), [] {});
        // The connect that logged reported its start first; the host's request came after.
        EXPECT_EQ(lastCode(), c.code);
        chat->StopVoip();
    }
    SetLogFunction(previous);
    chat.reset();
    executor.Stop();
}
