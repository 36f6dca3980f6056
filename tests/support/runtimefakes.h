#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/httpclient.h"
#include "qvn_Message.h"
#include "runtime/context.h"
#include "runtime/networktransport.h"
#include "runtime/notificationhandler.h"
#include "runtime/queueasyncresponsehandler.h"
#include "runtime/request.h"

// Small stand-ins for the components a Context is initialized with, and helpers to run a
// global Context inside one test.

// A thread-safe list of texts in the order they were added.
class EventLog {
public:
    void Add(std::string text);
    std::vector<std::string> Texts() const;
    size_t Size() const;
    // Waits until at least `count` texts are there; false on time-out.
    bool WaitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> texts_;
};

// Records every operation that reaches the VoIP face as "<operation> <arguments>" and answers
// from its public fields. PCM reads write 1, 2, 3, ... up to `pcmAvailable` samples. Like the
// transport, it raises "Unknown sample rate" for a rate other than 1, 2 or 3 and "Voip options
// must be passed in to set new connection options" for null options.
class FakeVoip : public QVN::Platform::VoipInterface {
public:
    std::vector<std::string> Calls() const;

    size_t pcmAvailable = 0;
    uint32_t timestamp = 0;
    qvnVoipDtxState dtx = qvnVoipDtxState_Unknown;
    qvnVoipBitrate localBitrate = qvnVoipBitrate_Unknown;
    qvnVoipBitrate remoteBitrate = qvnVoipBitrate_Unknown;
    qvnVoipMicrophoneFilterCallback filter = nullptr;

    void StartVoip(qvnID peerId) override;
    void StopVoip(qvnID peerId) override;
    void AcceptVoip(qvnID peerId) override;
    size_t GetPCM(qvnID peerId, int16_t* buffer, size_t size) override;
    size_t GetPCMFloat(qvnID peerId, float* buffer, size_t size) override;
    size_t GetPCMSize(qvnID peerId) override;
    void SetOutputSampleRate(qvnVoipSampleRate rate) override;
    void SetMicrophoneFilterCallback(qvnVoipMicrophoneFilterCallback callback) override;
    void SetMicrophoneFilterCallbackWithFixedSizeBuffer(qvnVoipMicrophoneFilterCallback callback,
                                                        size_t size) override;
    void SetMicrophoneMuted(qvnVoipMuteState state) override;
    void UpdateConnectionsMuteState() override;
    uint32_t GetSyncTimestamp(qvnID peerId) override;
    size_t GetPCMWithTimestamp(qvnID peerId, int16_t* buffer, size_t size,
                               uint32_t* timestampOut) override;
    size_t GetPCMWithTimestampFloat(qvnID peerId, float* buffer, size_t size,
                                    uint32_t* timestampOut) override;
    void OnSystemVoipStateChanged(const QVN::Platform::SystemVoipState& state) override;
    void SetSystemVoipPeers(const qvnID* peerIds, size_t count) override;
    void OnSystemVoipPCM(qvnID peerId, const int16_t* samples, size_t count,
                         uint32_t rtpTimestamp) override;
    bool IsSystemVoipPassthrough() override;
    QVN::Platform::SystemVoipState GetSystemVoipState() override;
    bool HasSystemVoipAudio() override { return false; }
    bool IsSystemVoipActive() override { return false; }
    int GetPlaybackMode() override { return 0; }
    qvnVoipDtxState GetIsConnectionUsingDtx(qvnID peerId) override;
    qvnVoipBitrate GetLocalBitrate(qvnID peerId) override;
    qvnVoipBitrate GetRemoteBitrate(qvnID peerId) override;
    void SetNewConnectionOptions(const qvnVoipOptions* options) override;
    void SetAudioDevices(const std::string& inputDeviceId,
                         const std::string& outputDeviceId) override;

    // What OnSystemVoipStateChanged and SetAudioDevices were handed, in order.
    std::vector<QVN::Platform::SystemVoipState> States() const;
    std::vector<std::pair<std::string, std::string>> Devices() const;

private:
    void Record(std::string call);
    template <class T>
    size_t Fill(T* buffer, size_t size);

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<QVN::Platform::SystemVoipState> states_;
    std::vector<std::pair<std::string, std::string>> devices_;
};

class FakeNetworkTransport : public QVN::Platform::NetworkTransport {
public:
    explicit FakeNetworkTransport(bool withVoip = true, EventLog* log = nullptr)
        : voip_(withVoip ? std::make_unique<FakeVoip>() : nullptr), log_(log) {}
    void Start(QVN::Platform::Context* context) override;
    void SetRtcBase(std::shared_ptr<QVN::Platform::RtcBase> rtcBase) override;
    QVN::Platform::VoipInterface* GetVoip() override { return voip_.get(); }
    std::unique_ptr<QVN::Platform::Packet> ReadPacket() override { return nullptr; }
    bool SendPacket(uint64_t, size_t, const void*, int) override { return false; }
    void Connect(uint64_t) override {}
    void Accept(uint64_t) override {}
    void Close(uint64_t) override {}
    bool IsConnected(uint64_t) override { return false; }
    void Ping(uint64_t, PingCallback) override {}
    bool AcceptForRoom() override { return false; }
    bool SendToRoom(size_t, const void*, int) override { return false; }
    void CloseForRoom() override {}
    void OnSignalMessage(uint64_t, const std::string&) override {}

    QVN::Platform::Context* startedWith = nullptr;
    std::shared_ptr<QVN::Platform::RtcBase> rtcBase;
    std::function<void(QVN::Platform::Context*)> onStart;

private:
    std::unique_ptr<FakeVoip> voip_;
    EventLog* log_;
};

class FakeNotificationHandler : public QVN::Platform::NotificationHandler {
public:
    explicit FakeNotificationHandler(EventLog* log = nullptr) : log_(log) {}
    void Start(QVN::Platform::Context* context) override;

    QVN::Platform::Context* startedWith = nullptr;
    std::function<void(QVN::Platform::Context*)> onStart;

private:
    EventLog* log_;
};

// Answers every call with Error 3 "no network in this test".
class FakeHttpClient : public QVN::Platform::HttpClient {
public:
    void ExecuteAsync(const QVN::Platform::HttpCall& call,
                      QVN::Platform::HttpCompletion completion) override;
    QVN::Platform::Result<std::string> Execute(const QVN::Platform::HttpCall& call) override;
};

// Runs a function as a request; optionally on the serial pool.
class LambdaRequest : public QVN::Platform::Request {
public:
    using Body = std::function<void(QVN::Platform::Context*, qvnRequest)>;
    explicit LambdaRequest(Body body, bool serial = false, std::function<void()> onDestroy = {})
        : body_(std::move(body)), serial_(serial), onDestroy_(std::move(onDestroy)) {}
    ~LambdaRequest() override {
        if (onDestroy_) onDestroy_();
    }
    void Execute(QVN::Platform::Context* context, qvnRequest requestId) override {
        if (body_) body_(context, requestId);
    }
    bool UsesSerialQueue() const override { return serial_; }

private:
    Body body_;
    bool serial_;
    std::function<void()> onDestroy_;
};

// The components of a plain test Context: user `userId`, the back end and the HTTP client; no
// networking object, notification handler, audio manager or services.
QVN::Platform::ContextComponents BackendComponents(
    qvnID userId, std::unique_ptr<QVN::Platform::PlatformIntegration> platform,
    std::unique_ptr<QVN::Platform::HttpClient> httpClient = std::make_unique<FakeHttpClient>());

// A back-end operation called with the Context's back end and the result handler of a request.
using BackendCall = std::function<void(QVN::Platform::PlatformIntegration*,
                                       QVN::Platform::QueueAsyncResponseHandlerPtr)>;

// Submits to `context` a request that makes a result handler of `type` and its own id and hands
// it with the back end to `call`; returns the id.
qvnRequest SubmitBackendCall(QVN::Platform::Context* context, qvnMessageType type,
                             BackendCall call);

// Pops the next message of the host queue (qvn_PopMessage), waiting for it a bounded time; null
// when none came.
qvnMessageHandle PopOneMessage();

// Tears the published Context down (without the 3-second wait) when the test ends, also when
// it fails half-way.
class GlobalContextScope {
public:
    GlobalContextScope();
    ~GlobalContextScope();
    GlobalContextScope(const GlobalContextScope&) = delete;
    GlobalContextScope& operator=(const GlobalContextScope&) = delete;
};

// Waits until `predicate` holds, checking every few milliseconds; false on time-out.
bool WaitUntil(const std::function<bool()>& predicate,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A request processor without threads: it records every submission and runs them one at a
// time on the thread that asks (RunNext). Ids come from the Context as in the real processor.
class ManualRequestProcessor : public QVN::Platform::RequestProcessor {
public:
    struct Submission {
        std::unique_ptr<QVN::Platform::Request> request;
        QVN::Platform::Context* context = nullptr;
        qvnRequest id = 0;
        uint32_t delayMs = 0;
        bool init = false;
    };

    // `destroyed`, when given, is set by the destructor.
    explicit ManualRequestProcessor(std::atomic<bool>* destroyed = nullptr)
        : destroyed_(destroyed) {}
    ~ManualRequestProcessor() override;

    void Stop() override;
    void OnContextInitialized(QVN::Platform::Context* context) override;
    qvnRequest ProcessInitRequest(QVN::Platform::Context* context,
                                  std::unique_ptr<QVN::Platform::Request> request) override;
    qvnRequest ProcessRequest(QVN::Platform::Context* context,
                              std::unique_ptr<QVN::Platform::Request> request,
                              uint32_t delayMs) override;

    // Runs the oldest pending submission with its Context and id, then destroys it; false
    // when nothing is pending.
    bool RunNext();
    size_t Pending() const;
    std::vector<uint32_t> Delays() const;  // of every submission so far, in order
    int Stops() const { return stops_.load(); }
    // Whether the Context was initialized when OnContextInitialized came; -1 before it came.
    int InitializedAtRelease() const { return initializedAtRelease_.load(); }

private:
    qvnRequest Add(QVN::Platform::Context* context, std::unique_ptr<QVN::Platform::Request> request,
                   uint32_t delayMs, bool init);

    mutable std::mutex mutex_;
    std::vector<Submission> pending_;
    std::vector<uint32_t> delays_;
    std::atomic<int> stops_{0};
    std::atomic<int> initializedAtRelease_{-1};
    std::atomic<bool>* destroyed_;
};
