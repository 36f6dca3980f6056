// A host that tears the library down from inside a function the library calls (its log
// function, its microphone filter): the thread it runs on may hold the Context or run the
// library's work, so the teardown is refused with a line, the same whichever export logged, and
// the library goes on; a teardown after the call has returned works as usual.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "networking/p2pnetworktransport.h"
#include "qvn_Platform.h"
#include "runtime/context.h"
#include "support/hostmessages.h"
#include "support/runtimefakes.h"
#include "support/webapistub.h"

using namespace QVN::Platform;

namespace {

const char kRefused[] =
    "qvn_PlatformTeardownPlugin: called from inside the host's log function or microphone "
    "filter, where the library is still at work; ignoring";

// The host's side: while armed, every log line and every microphone block tears down.
std::atomic<bool> g_armed{false};
std::atomic<int> g_teardowns{0};
std::mutex g_linesMutex;
std::vector<std::string> g_lines;

void TearDown() {
    if (!g_armed.load()) return;
    ++g_teardowns;
    qvn_PlatformTeardownPlugin();
}

void TearingDownLogFunction(const char* tag, const char* text) {
    {
        std::lock_guard<std::mutex> lock(g_linesMutex);
        g_lines.push_back(std::string(tag) + ": " + text);
    }
    TearDown();
}

void TearingDownFilter(int16_t*, size_t, int, int) {
    TearDown();
}

size_t CountLines(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_linesMutex);
    size_t n = 0;
    for (const std::string& l : g_lines) n += l == line ? 1 : 0;
    return n;
}

// Ends the test program when a case does not return in time: a teardown that waits for its own
// thread never does, and nothing else could end it.
class Watchdog {
public:
    Watchdog(const std::string& what, std::chrono::seconds limit)
        : thread_([this, what, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_changed_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "%s did not return within %lld s: deadlocked\n",
                               what.c_str(), static_cast<long long>(limit.count()));
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        done_changed_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace

TEST(TeardownInCallback, IsRefusedWhateverExportLoggedAndTheLibraryGoesOn) {
    StandaloneTest::WebApiStub api;
    GlobalContextScope scope;
    ASSERT_EQ(qvn_PlatformInitializeStandaloneAccessTokenWithRequestURI(api.BaseUrl().c_str(),
                                                                        "user-token"),
              qvnPlatformInitializeResult_Success);
    qvnLogFunction previous = GetLogFunction();
    SetLogFunction(&TearingDownLogFunction);

    const std::string upload = api.BaseUrl() + "/upload";
    int16_t samples[96] = {};
    qvnLogItem item{"key", "value"};
    struct Case {
        const char* name;
        // Calls the export; returns once the library's work that logs has run.
        std::function<void()> call;
    };
    const Case cases[] = {
        {"qvn_HTTP_StartTransfer", [&] { qvn_HTTP_StartTransfer(upload.c_str(), nullptr, 0); }},
        {"qvn_AudioManager_SetCurrentHeadphoneStatus",
         [] { qvn_AudioManager_SetCurrentHeadphoneStatus(1); }},
        {"qvn_AudioManager_SetCurrentMountStatus",
         [] { qvn_AudioManager_SetCurrentMountStatus(false); }},
        {"qvn_Log_NewEvent", [&] { qvn_Log_NewEvent("an_event", &item, 1); }},
        {"qvn_Livestream_AddGameAudioToInput",
         [&] { qvn_Livestream_AddGameAudioToInput(samples, 96, 48000, 2, 0, 1); }},
        {"qvn_Voip_SetOutputSampleRate (bad value)",
         [] { qvn_Voip_SetOutputSampleRate(static_cast<qvnVoipSampleRate>(99)); }},
        // The line comes from a request worker, while the request runs.
        {"qvn_User_GetLoggedInUser",
         [] { EXPECT_NE(QVNTest::WaitForAnswer(qvn_User_GetLoggedInUser()), nullptr); }},
        // The host's filter on the audio path of the networking object.
        {"microphone filter",
         [&] {
             qvn_Voip_SetMicrophoneFilterCallback(&TearingDownFilter);
             auto* transport = dynamic_cast<P2PNetworkTransport*>(Context::Get()->GetNetworking());
             ASSERT_NE(transport, nullptr);
             transport->ProcessMicrophoneData(samples, 96, 48000, 1);
             qvn_Voip_SetMicrophoneFilterCallback(nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = g_teardowns.load();
        const size_t refusedBefore = CountLines(std::string("capi: ") + kRefused);
        {
            Watchdog watchdog(c.name, std::chrono::seconds(30));
            g_armed = true;
            c.call();
            g_armed = false;
        }
        EXPECT_GT(g_teardowns.load(), before) << "the call reached no host function";
        EXPECT_GT(CountLines(std::string("capi: ") + kRefused), refusedBefore);
        EXPECT_TRUE(qvn_IsPlatformInitialized());
    }

    // Outside any call of the library, the host tears down as usual.
    SetLogFunction(previous);
    Context::TeardownGlobal(std::chrono::milliseconds(0));
    EXPECT_FALSE(qvn_IsPlatformInitialized());
}
