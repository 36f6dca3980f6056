// The back end of integration tests: its base URL from the environment, its user agent, the
// silent microphone feed, and the callables in place of the report flows and the event log.

#include "standalone/teststandaloneplatform.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/queueasyncresponsehandler.h"
#include "standalone/standalonesettings.h"
#include "support/logcapture.h"

using namespace QVN::Platform;

namespace {

// Nothing listens here: the heartbeat of a platform with an application id never leaves the
// machine.
constexpr const char kClosedLoopback[] = "https://127.0.0.1:1";

// Sets (or, for null, unsets) an environment variable for the scope.
class ScopedEnv {
public:
    // The old value is copied before the variable is changed, because setenv and unsetenv may
    // invalidate the pointer getenv returned.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Scopes must end in the reverse of the order they began in, as locals do, or nested ones for
    // the same name would restore the wrong value. A platform declared after its scope is also
    // destroyed before the variable changes back.
    ~ScopedEnv() {
        if (had_) {
            setenv(name_.c_str(), old_.c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    // Tells a variable that was unset from one set to an empty text; `old_` is empty in both
    // cases.
    bool had_ = false;
    std::string old_;
};

// Looks up the effective user, not the real one. The entry lies in storage that the next look-up
// may overwrite, so the name is copied at once; a user without an entry gives an empty name.
std::string UserName() {
    struct passwd* entry = getpwuid(geteuid());
    return entry != nullptr ? entry->pw_name : "";
}

TEST(TestApiBaseUrl, ComesFromTheEnvironment) {
    const std::string longValue = "https://" + std::string(250, 'a') + ".test";  // 262 chars
    const std::string sandbox = std::string(StandaloneSettings::kTestSandboxUrlPrefix) +
                                UserName() + StandaloneSettings::kTestSandboxUrlSuffix;
    struct Case {
        const char* prefix;
        const char* useSandbox;
        std::string expected;
    };
    // An empty variable counts as unset, for both names. A non-empty sandbox value, be it "1" or
    // "yes", wins over a prefix that is also given. A prefix that is too long is not cut short but
    // ignored in favour of the default.
    const Case cases[] = {
        {nullptr, nullptr, StandaloneSettings::kTestApiBaseUrl},
        {"", "", StandaloneSettings::kTestApiBaseUrl},
        {"https://127.0.0.1:4443/", nullptr, "https://127.0.0.1:4443/"},  // exactly as given
        {"https://127.0.0.1:4443", "", "https://127.0.0.1:4443"},
        {longValue.c_str(), nullptr, StandaloneSettings::kTestApiBaseUrl},  // does not fit
        {"https://127.0.0.1:4443", "1", sandbox},
        {nullptr, "yes", sandbox},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prefix ? c.prefix : "(unset)") + " / " +
                     (c.useSandbox ? c.useSandbox : "(unset)"));
        // Both variables are set or cleared in each round, so values from the machine's own
        // environment cannot reach a case.
        ScopedEnv prefix("TEST_SKEIN_PREFIX", c.prefix);
        ScopedEnv useSandbox("TEST_SKEIN_USE_SANDBOX", c.useSandbox);
        EXPECT_EQ(GetTestApiBaseUrl(), c.expected);
    }
}

TEST(TestStandalonePlatform, BaseUrlUserAgentAndNoSystemVoip) {
    ScopedEnv prefix("TEST_SKEIN_PREFIX", kClosedLoopback);
    // Cleared because a sandbox setting would win over the closed loopback address and send this
    // platform's heartbeat elsewhere.
    ScopedEnv useSandbox("TEST_SKEIN_USE_SANDBOX", nullptr);
    TestStandalonePlatform platform(4242, "token-1");
    EXPECT_STREQ(platform.GetApiBaseUrl(), kClosedLoopback);
    EXPECT_EQ(platform.GetUserAgent(), MakeStandaloneUserAgent(4242, "Test"));
    EXPECT_NE(platform.GetUserAgent().find("/4242;"), std::string::npos);
    EXPECT_NE(platform.GetUserAgent().find("/Test;"), std::string::npos);
    Result<std::string> token = platform.GetAccessToken();
    ASSERT_FALSE(token.error);
    EXPECT_EQ(*token.value, "token-1");
    Result<qvnSystemVoipStatus> voip = platform.GetSystemVoipStatus();
    ASSERT_TRUE(voip.error);
    EXPECT_EQ(voip.error->code, -1);
    EXPECT_EQ(voip.error->message, "Not supported on this Platform.");
}

// Records the blocks the feed hands over.
class RecordingSink : public quiven::p2p::AudioRecordSink {
public:
    // Called by the feed while the test thread reads, hence the lock. The buffer holds frames
    // times channels samples: 480 frames of one channel are 480 values, and one non-zero value
    // makes the block count as not silent.
    void OnData(const int16_t* samples, size_t frames, int32_t channels,
                int32_t sampleRate) override {
        std::lock_guard<std::mutex> lock(mutex_);
        bool silent = true;
        for (size_t i = 0; i < frames * static_cast<size_t>(channels); ++i) {
            silent = silent && samples[i] == 0;
        }
        blocks_.push_back({frames, channels, sampleRate, silent});
    }
    struct Block {
        size_t frames;
        int32_t channels;
        int32_t sampleRate;
        bool silent;
    };
    // Returns a copy, so the test can walk the blocks while the feed goes on adding more.
    std::vector<Block> Blocks() {
        std::lock_guard<std::mutex> lock(mutex_);
        return blocks_;
    }

private:
    std::mutex mutex_;
    std::vector<Block> blocks_;
};

TEST(TestAudioRecord, FeedsSilenceOnlyWhileRecording) {
    ScopedEnv prefix("TEST_SKEIN_PREFIX", kClosedLoopback);
    TestStandalonePlatform platform(0, "token");
    quiven::p2p::AudioRecord* record = platform.CreateAudioRecord();
    ASSERT_NE(record, nullptr);
    // The record comes without a reference held for the caller. This call takes the first; at the
    // end the count goes to 2, back to 1 and then to 0, which deletes the record.
    record->AddRef();
    RecordingSink sink;
    record->SetSink(&sink);
    // The format is accepted but does not shape the feed: the blocks checked below are still mono
    // at 48000 Hz.
    EXPECT_TRUE(record->SetFormat(16000, 2));
    EXPECT_FALSE(record->HasBuiltInEchoCancellation());
    EXPECT_FALSE(record->HasBuiltInNoiseSuppression());

    // Six times the length of a block, since 480 frames at 48000 Hz last 10 ms, so a feed that ran
    // too early would show up here.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_TRUE(sink.Blocks().empty()) << "a record never started delivers nothing";
    EXPECT_FALSE(record->IsRecording());

    EXPECT_TRUE(record->Start());
    EXPECT_TRUE(record->IsRecording());
    // Three blocks take about 30 ms; the 10 seconds only bound the wait on a loaded machine. If
    // they run out, the ASSERT_GE below reports it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sink.Blocks().size() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(record->Stop());
    EXPECT_FALSE(record->IsRecording());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a block under way may land
    const size_t stopped = sink.Blocks().size();
    ASSERT_GE(stopped, 3u);
    for (const auto& block : sink.Blocks()) {
        EXPECT_EQ(block.frames, 480u);
        EXPECT_EQ(block.channels, 1);
        EXPECT_EQ(block.sampleRate, 48000);
        EXPECT_TRUE(block.silent);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(sink.Blocks().size(), stopped) << "nothing after stop";

    record->AddRef();
    record->Release();
    record->Release();  // the last reference deletes it (ASan reports a leak otherwise)
}

// With `true` the hook is gone after one event, and the next goes to the log. An event goes to one
// of the two, not both, so "first" must be missing from the log.
TEST(TestStandalonePlatform, OneShotEventHookTakesOneEventThenTheLogDoes) {
    ScopedEnv prefix("TEST_SKEIN_PREFIX", kClosedLoopback);
    TestStandalonePlatform platform(0, "token");
    std::vector<std::string> hooked;
    platform.SetEventHook(
        [&hooked](const char* type, const qvnLogItem* items, uint64_t count) {
            // Joins type, count and first value, as in "first:1:v". The count is checked before
            // element 0 is read.
            hooked.push_back(std::string(type) + ":" + std::to_string(count) + ":" +
                             (count > 0 ? items[0].value : ""));
        },
        true);
    LogCapture log;
    const qvnLogItem item{"k", "v"};
    platform.LogPlatformEvent("first", &item, 1);
    platform.LogPlatformEvent("second", &item, 1);
    EXPECT_EQ(hooked, (std::vector<std::string>{"first:1:v"}));
    EXPECT_TRUE(log.Contains(R"(LogToTallyrig(): {"event_type":"second","k":"v"})"));
    EXPECT_FALSE(log.Contains(R"(LogToTallyrig(): {"event_type":"first","k":"v"})"));

    // A lasting hook takes every event.
    platform.SetEventHook(
        [&hooked](const char* type, const qvnLogItem*, uint64_t) { hooked.push_back(type); },
        false);
    platform.LogPlatformEvent("third", nullptr, 0);
    platform.LogPlatformEvent("fourth", nullptr, 0);
    // One event from the one-shot hook and two from the lasting one.
    EXPECT_EQ(hooked.size(), 3u);
}

TEST(TestStandalonePlatform, ReportFlowsGoToTheirHooksOrThrow) {
    ScopedEnv prefix("TEST_SKEIN_PREFIX", kClosedLoopback);
    TestStandalonePlatform platform(0, "token");
    // Makes a new handler for each call, since a call takes ownership of the one it gets.
    auto handler = [] {
        return std::make_unique<QueueAsyncResponseHandler>(nullptr,
                                                           qvnMessage_User_LaunchReportFlow, 1);
    };
    // Without a hook the call reaches an empty std::function, which throws. A test that forgets to
    // set one fails loudly instead of waiting for an answer.
    EXPECT_THROW(platform.LaunchReportFlow(5, nullptr, handler()), std::bad_function_call);
    EXPECT_THROW(platform.StopRecordingAndLaunchReportFlow(5, "uuid", true, handler()),
                 std::bad_function_call);

    std::vector<std::string> calls;
    platform.SetReportHook(
        [&calls](qvnID user, const qvnAbuseReportOptions* options, QueueAsyncResponseHandlerPtr h) {
            calls.push_back("report " + std::to_string(user) + (options == nullptr ? " null" : "") +
                            (h != nullptr ? " handler" : ""));
        });
    platform.SetStopRecordingHook(
        [&calls](qvnID user, const char* uuid, bool prevent, QueueAsyncResponseHandlerPtr h) {
            calls.push_back("stop " + std::to_string(user) + " " + uuid +
                            (prevent ? " prevent" : "") + (h != nullptr ? " handler" : ""));
        });
    platform.LaunchReportFlow(5, nullptr, handler());
    platform.StopRecordingAndLaunchReportFlow(6, "uuid", true, handler());
    // The words "null" and "handler" show that the missing options and the handler itself reached
    // the hook unchanged.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"report 5 null handler", "stop 6 uuid prevent handler"}));
}

}  // namespace
