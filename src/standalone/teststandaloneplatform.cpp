/*
 * Supplies what integration tests swap into the standalone back end: a base URL taken from the
 * environment, a microphone that feeds silence, and callables that take over the report flows and
 * the event log. The URL is read while a platform is being constructed, so later changes to the
 * environment don't reach that platform. Each audio record owns a feeder thread that lives from
 * construction to destruction; starting and stopping only flip an atomic flag the thread checks
 * each round. Report hooks are called without a lock, while the event hook and its one-shot flag
 * are guarded by a mutex.
 */
#include "standalone/teststandaloneplatform.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "standalone/standalonesettings.h"

namespace QVN {
namespace Platform {

namespace {

// What fits the fixed buffers of the test environment: 255 characters and a terminator.
constexpr size_t kMaxValueLength = 255;
// Matches the block size: 480 frames at 48000 Hz last 10 milliseconds.
constexpr auto kFeedPeriod = std::chrono::milliseconds(10);

// Too long a value is dropped, not cut: 255 characters pass unchanged, 256 give an empty string.
// Null, as getenv returns for an unset variable, also gives an empty string.
std::string Bounded(const char* value) {
    if (value == nullptr || std::strlen(value) > kMaxValueLength) return std::string();
    return value;
}

// The name of the user the process runs as; "" when there is none.
std::string CurrentUserName() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system states no size, hence the fallback.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return std::string();
    }
    // pw_name points into the local buffer, so it must be copied into a string before returning.
    return Bounded(found->pw_name);
}

// One block of silence, shared by every record.
const int16_t* SilentBlock() {
    static const std::vector<int16_t> block(TestAudioRecord::kBlockFrames, 0);
    return block.data();
}

}  // namespace

std::string GetTestApiBaseUrl() {
    const std::string prefix = Bounded(std::getenv("TEST_SKEIN_PREFIX"));
    const std::string sandbox = Bounded(std::getenv("TEST_SKEIN_USE_SANDBOX"));
    // Only emptiness counts, so a value of "0" selects the sandbox too.
    if (sandbox.empty()) {
        return prefix.empty() ? std::string(StandaloneSettings::kTestApiBaseUrl) : prefix;
    }
    // Built once for the life of the process (a changed user name is not seen again).
    static const std::string sandboxUrl = std::string(StandaloneSettings::kTestSandboxUrlPrefix) +
                                          CurrentUserName() +
                                          StandaloneSettings::kTestSandboxUrlSuffix;
    return sandboxUrl;
}

// ---- TestAudioRecord -----------------------------------------------------------------------

TestAudioRecord::TestAudioRecord() : feeder_([this] { Feed(); }) {}

TestAudioRecord::~TestAudioRecord() {
    {
        // Setting the flag under the mutex keeps the feeder from missing the wake-up between
        // testing stop_ and going to sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    feeder_.join();
}

void TestAudioRecord::Feed() {
    for (;;) {
        // Counted from the start of each round, so time spent in the sink adds to the spacing: a
        // sink that takes 3 milliseconds gets blocks about 13 apart, and missed blocks are not
        // made up.
        const auto due = std::chrono::steady_clock::now() + kFeedPeriod;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_until(lock, due, [this] { return stop_; });
            if (stop_) return;
        }
        // Read once, so the null test and the call use the same pointer; the mutex is already
        // released while the sink runs.
        quiven::p2p::AudioRecordSink* sink = sink_.load();
        if (recording_.load() && sink != nullptr) {
            sink->OnData(SilentBlock(), kBlockFrames, kChannels, kSampleRate);
        }
    }
}

void TestAudioRecord::SetSink(quiven::p2p::AudioRecordSink* sink) {
    sink_.store(sink);
}

bool TestAudioRecord::SetFormat(int32_t, int32_t) {
    return true;
}

bool TestAudioRecord::Start() {
    recording_.store(true);
    return true;
}

bool TestAudioRecord::Stop() {
    recording_.store(false);
    return true;
}

bool TestAudioRecord::IsRecording() {
    return recording_.load();
}

bool TestAudioRecord::HasBuiltInEchoCancellation() {
    return false;
}

bool TestAudioRecord::HasBuiltInNoiseSuppression() {
    return false;
}

void TestAudioRecord::AddRef() {
    references_.fetch_add(1);
}

void TestAudioRecord::Release() {
    // fetch_sub returns the count before the decrement, so 1 means the last reference is gone.
    // Deleting joins the feeder, so this must not happen inside the sink's OnData, which runs on
    // that thread.
    if (references_.fetch_sub(1) == 1) delete this;
}

// ---- TestStandalonePlatform ----------------------------------------------------------------

TestStandalonePlatform::TestStandalonePlatform(uint64_t applicationId, std::string accessToken)
    : TestStandalonePlatform(applicationId, std::move(accessToken), std::string()) {}

TestStandalonePlatform::TestStandalonePlatform(uint64_t applicationId, std::string accessToken,
                                               std::string serviceAccessToken)
    : StandalonePlatform(GetTestApiBaseUrl(), applicationId, std::move(accessToken),
                         std::move(serviceAccessToken),
                         MakeStandaloneUserAgent(applicationId, "Test")) {}

TestStandalonePlatform::~TestStandalonePlatform() = default;

void TestStandalonePlatform::SetEventHook(EventHook hook, bool oneShot) {
    std::lock_guard<std::mutex> lock(eventMutex_);
    eventHook_ = std::move(hook);
    eventHookOneShot_ = oneShot;
}

void TestStandalonePlatform::LaunchReportFlow(qvnID userID, const qvnAbuseReportOptions* options,
                                              QueueAsyncResponseHandlerPtr handler) {
    reportHook_(userID, options, std::move(handler));
}

void TestStandalonePlatform::StopRecordingAndLaunchReportFlow(
    qvnID userID, const char* recordingUUID, bool preventPeopleChooser,
    QueueAsyncResponseHandlerPtr handler) {
    stopRecordingHook_(userID, recordingUUID, preventPeopleChooser, std::move(handler));
}

quiven::p2p::AudioRecord* TestStandalonePlatform::CreateAudioRecord() {
    return new TestAudioRecord();
}

void TestStandalonePlatform::LogPlatformEvent(const char* eventType, const qvnLogItem* items,
                                              uint64_t count) {
    {
        std::lock_guard<std::mutex> lock(eventMutex_);
        if (eventHook_) {
            // Runs with eventMutex_ held, which is not recursive: the hook must not log a platform
            // event or set an event hook on this platform.
            eventHook_(eventType, items, count);
            if (eventHookOneShot_) eventHook_ = nullptr;
            return;
        }
    }
    StandalonePlatform::LogPlatformEvent(eventType, items, count);
}

}  // namespace Platform
}  // namespace QVN
