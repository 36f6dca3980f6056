#pragma once

// The back end of integration-test runs: the standalone back end against the web API of test
// runs, with a silent microphone feed and, for tests that drive the system flows, callables in
// place of the report flows and of the event log.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "quiven/p2p.h"
#include "standalone/standaloneplatform.h"

namespace QVN {
namespace Platform {

// The web-API base URL of test runs, from the environment:
//   - TEST_SKEIN_USE_SANDBOX non-empty: the sandbox URL, the settings' sandbox prefix, the name
//     of the user the process runs as, and the sandbox suffix, joined as they are; built on the
//     first call that needs it and kept for the life of the process;
//   - otherwise TEST_SKEIN_PREFIX when it is non-empty, used unchanged;
//   - otherwise the settings' test base URL.
// A variable (or user name) longer than 255 characters counts as empty.
std::string GetTestApiBaseUrl();

// A microphone that records silence: while recording, its feeder thread hands the registered
// sink 480 zero samples (one channel, 48000 Hz) about every 10 milliseconds. Reference counted
// as the peer-to-peer library expects: it starts at 0 and the release that brings the count to
// 0 deletes the record.
class TestAudioRecord : public quiven::p2p::AudioRecord {
public:
    static constexpr int32_t kSampleRate = 48000;
    static constexpr int32_t kChannels = 1;
    static constexpr size_t kBlockFrames = 480;

    TestAudioRecord();
    // Stops and joins the feeder thread.
    ~TestAudioRecord() override;
    TestAudioRecord(const TestAudioRecord&) = delete;
    TestAudioRecord& operator=(const TestAudioRecord&) = delete;

    // Set before recording starts; the sink is called on the feeder thread.
    void SetSink(quiven::p2p::AudioRecordSink* sink) override;
    // Always 48000 Hz, one channel, whatever is asked: true.
    bool SetFormat(int32_t sampleRate, int32_t channels) override;
    bool Start() override;
    bool Stop() override;
    bool IsRecording() override;
    bool HasBuiltInEchoCancellation() override;
    bool HasBuiltInNoiseSuppression() override;
    void AddRef() override;
    void Release() override;

private:
    void Feed();

    std::atomic<int32_t> references_{0};
    std::atomic<quiven::p2p::AudioRecordSink*> sink_{nullptr};
    std::atomic<bool> recording_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread feeder_;
};

// The standalone back end of integration tests: the base URL of GetTestApiBaseUrl, the user
// agent of engine "Test", a TestAudioRecord as the microphone, and optional callables for the
// two report flows and the event log. Nothing in the library sets the callables.
class TestStandalonePlatform : public StandalonePlatform {
public:
    using EventHook =
        std::function<void(const char* eventType, const qvnLogItem* items, uint64_t count)>;
    using StopRecordingHook =
        std::function<void(qvnID userId, const char* recordingUUID, bool preventPeopleChooser,
                           QueueAsyncResponseHandlerPtr handler)>;
    using ReportHook = std::function<void(qvnID userId, const qvnAbuseReportOptions* options,
                                          QueueAsyncResponseHandlerPtr handler)>;

    TestStandalonePlatform(uint64_t applicationId, std::string accessToken);
    TestStandalonePlatform(uint64_t applicationId, std::string accessToken,
                           std::string serviceAccessToken);
    ~TestStandalonePlatform() override;

    // Set before the platform is handed to a Context. A one-shot event hook is removed by the
    // first event it receives; later events go to the standalone event log.
    void SetEventHook(EventHook hook, bool oneShot);
    void SetStopRecordingHook(StopRecordingHook hook) { stopRecordingHook_ = std::move(hook); }
    void SetReportHook(ReportHook hook) { reportHook_ = std::move(hook); }

    // Hand the handler to their hook. Without one, std::bad_function_call is thrown and the
    // handler goes unanswered: no message reaches the host.
    void LaunchReportFlow(qvnID userID, const qvnAbuseReportOptions* options,
                          QueueAsyncResponseHandlerPtr handler) override;
    void StopRecordingAndLaunchReportFlow(qvnID userID, const char* recordingUUID,
                                          bool preventPeopleChooser,
                                          QueueAsyncResponseHandlerPtr handler) override;
    // A new TestAudioRecord; the caller takes the first reference.
    quiven::p2p::AudioRecord* CreateAudioRecord() override;
    // To the event hook when one is set (calls of it never overlap), else the standalone log.
    void LogPlatformEvent(const char* eventType, const qvnLogItem* items, uint64_t count) override;

private:
    std::mutex eventMutex_;
    EventHook eventHook_;
    bool eventHookOneShot_ = false;
    StopRecordingHook stopRecordingHook_;
    ReportHook reportHook_;
};

}  // namespace Platform
}  // namespace QVN
