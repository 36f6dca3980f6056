#include "support/runtimefakes.h"

#include <algorithm>
#include <string>
#include <thread>

#include "base/error.h"
#include "runtime/optionsrecords.h"

using QVN::Platform::Context;

void EventLog::Add(std::string text) {
    // Notified under the lock: a waiter that then destroys the log cannot overtake us.
    std::lock_guard<std::mutex> lock(mutex_);
    texts_.push_back(std::move(text));
    // Wakes all waiters because each may be waiting for a different count.
    changed_.notify_all();
}

std::vector<std::string> EventLog::Texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
}

size_t EventLog::Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_.size();
}

// The count is tested before any waiting, so a count already reached, or 0, returns true at once.
// The mutex is released while waiting, which lets Add get in.
bool EventLog::WaitFor(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return texts_.size() >= count; });
}

// ---- FakeVoip ------------------------------------------------------------------------------

std::vector<std::string> FakeVoip::Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<QVN::Platform::SystemVoipState> FakeVoip::States() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return states_;
}

std::vector<std::pair<std::string, std::string>> FakeVoip::Devices() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return devices_;
}

// Takes mutex_ itself, and the mutex is not recursive, so a method that already holds it must push
// to calls_ directly.
void FakeVoip::Record(std::string call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
}

// Writes the smaller of `size` and pcmAvailable: with pcmAvailable 5 and size 3 the buffer gets 1,
// 2, 3 and the result is 3. pcmAvailable is not reduced, so the next read starts again at 1. A
// null buffer gives 0.
template <class T>
size_t FakeVoip::Fill(T* buffer, size_t size) {
    if (buffer == nullptr) return 0;
    const size_t n = std::min(size, pcmAvailable);
    for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<T>(i + 1);
    return n;
}

void FakeVoip::StartVoip(qvnID peerId) {
    Record("StartVoip " + std::to_string(peerId));
}
void FakeVoip::StopVoip(qvnID peerId) {
    Record("StopVoip " + std::to_string(peerId));
}
void FakeVoip::AcceptVoip(qvnID peerId) {
    Record("AcceptVoip " + std::to_string(peerId));
}

// The recorded number is the size asked for, not the count of samples returned.
size_t FakeVoip::GetPCM(qvnID peerId, int16_t* buffer, size_t size) {
    Record("GetPCM " + std::to_string(peerId) + " " + std::to_string(size));
    return Fill(buffer, size);
}

size_t FakeVoip::GetPCMFloat(qvnID peerId, float* buffer, size_t size) {
    Record("GetPCMFloat " + std::to_string(peerId) + " " + std::to_string(size));
    return Fill(buffer, size);
}

size_t FakeVoip::GetPCMSize(qvnID peerId) {
    Record("GetPCMSize " + std::to_string(peerId));
    return pcmAvailable;
}

// The call is recorded before the range check, so a rate of 4 still leaves "SetOutputSampleRate 4"
// in Calls() although it throws.
void FakeVoip::SetOutputSampleRate(qvnVoipSampleRate rate) {
    Record("SetOutputSampleRate " + std::to_string(static_cast<int>(rate)));
    if (rate < 1 || rate > 3) throw QVNPlatformException("Unknown sample rate");
}

void FakeVoip::SetMicrophoneFilterCallback(qvnVoipMicrophoneFilterCallback callback) {
    Record(std::string("SetMicrophoneFilterCallback ") + (callback ? "set" : "null"));
    filter = callback;
}

// Shares `filter` with the variant without a size, so the latest call of either wins; the size
// survives only in the recorded text.
void FakeVoip::SetMicrophoneFilterCallbackWithFixedSizeBuffer(
    qvnVoipMicrophoneFilterCallback callback, size_t size) {
    Record(std::string("SetMicrophoneFilterCallbackWithFixedSizeBuffer ") +
           (callback ? "set " : "null ") + std::to_string(size));
    filter = callback;
}

void FakeVoip::SetMicrophoneMuted(qvnVoipMuteState state) {
    Record("SetMicrophoneMuted " + std::to_string(static_cast<int>(state)));
}

void FakeVoip::UpdateConnectionsMuteState() {
    Record("UpdateConnectionsMuteState");
}

uint32_t FakeVoip::GetSyncTimestamp(qvnID peerId) {
    Record("GetSyncTimestamp " + std::to_string(peerId));
    return timestamp;
}

size_t FakeVoip::GetPCMWithTimestamp(qvnID peerId, int16_t* buffer, size_t size,
                                     uint32_t* timestampOut) {
    Record("GetPCMWithTimestamp " + std::to_string(peerId) + " " + std::to_string(size));
    // Written even when no samples follow, as with a null buffer or pcmAvailable 0.
    if (timestampOut != nullptr) *timestampOut = timestamp;
    return Fill(buffer, size);
}

size_t FakeVoip::GetPCMWithTimestampFloat(qvnID peerId, float* buffer, size_t size,
                                          uint32_t* timestampOut) {
    Record("GetPCMWithTimestampFloat " + std::to_string(peerId) + " " + std::to_string(size));
    if (timestampOut != nullptr) *timestampOut = timestamp;
    return Fill(buffer, size);
}

// The call and its state are stored under one lock, so a reader that sees the call in Calls() also
// finds the state in States().
void FakeVoip::OnSystemVoipStateChanged(const QVN::Platform::SystemVoipState& state) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("OnSystemVoipStateChanged");
    states_.push_back(state);
}

void FakeVoip::SetSystemVoipPeers(const qvnID*, size_t count) {
    Record("SetSystemVoipPeers " + std::to_string(count));
}

void FakeVoip::OnSystemVoipPCM(qvnID peerId, const int16_t*, size_t count, uint32_t) {
    Record("OnSystemVoipPCM " + std::to_string(peerId) + " " + std::to_string(count));
}

bool FakeVoip::IsSystemVoipPassthrough() {
    return false;
}

// Gives back the latest state received, or a default one before the first. The handle is replaced
// by -1 in the returned copy only; States() keeps the value that came in. This query is not
// recorded.
QVN::Platform::SystemVoipState FakeVoip::GetSystemVoipState() {
    std::lock_guard<std::mutex> lock(mutex_);
    QVN::Platform::SystemVoipState state;
    if (!states_.empty()) state = states_.back();
    state.shared_memory_handle_ = -1;
    return state;
}

qvnVoipDtxState FakeVoip::GetIsConnectionUsingDtx(qvnID peerId) {
    Record("GetIsConnectionUsingDtx " + std::to_string(peerId));
    return dtx;
}

qvnVoipBitrate FakeVoip::GetLocalBitrate(qvnID peerId) {
    Record("GetLocalBitrate " + std::to_string(peerId));
    return localBitrate;
}

qvnVoipBitrate FakeVoip::GetRemoteBitrate(qvnID peerId) {
    Record("GetRemoteBitrate " + std::to_string(peerId));
    return remoteBitrate;
}

void FakeVoip::SetNewConnectionOptions(const qvnVoipOptions* options) {
    if (options == nullptr) {
        // Recorded before the throw, so a test can tell that the null reached this object.
        Record("SetNewConnectionOptions null");
        throw QVNPlatformException("Voip options must be passed in to set new connection options");
    }
    Record("SetNewConnectionOptions " +
           std::to_string(static_cast<int>(options->bitrateForNewConnections)) + " " +
           std::to_string(static_cast<int>(options->createNewConnectionUseDtx)));
}

// The recorded text has no device ids; they are kept as a pair in devices_, added under the same
// lock.
void FakeVoip::SetAudioDevices(const std::string& inputDeviceId,
                               const std::string& outputDeviceId) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("SetAudioDevices");
    devices_.push_back({inputDeviceId, outputDeviceId});
}

// ---- FakeNetworkTransport --------------------------------------------------------------------

void FakeNetworkTransport::Start(Context* context) {
    startedWith = context;
    if (log_ != nullptr) log_->Add("NetworkTransport::Start");
    // Runs last, so the hook already finds startedWith set and the log entry made.
    if (onStart) onStart(context);
}

void FakeNetworkTransport::SetRtcBase(std::shared_ptr<QVN::Platform::RtcBase> base) {
    rtcBase = std::move(base);
    if (log_ != nullptr) log_->Add("NetworkTransport::SetRtcBase");
}

void FakeNotificationHandler::Start(Context* context) {
    startedWith = context;
    if (log_ != nullptr) log_->Add("NotificationHandler::Start");
    if (onStart) onStart(context);
}

// The completion runs on the caller's thread before this returns, so a caller must not hold a lock
// that its completion also takes.
void FakeHttpClient::ExecuteAsync(const QVN::Platform::HttpCall&,
                                  QVN::Platform::HttpCompletion completion) {
    completion(QVN::Platform::Result<std::string>(
        QVN::Platform::Error(3, "no network in this test", -1, "")));
}

QVN::Platform::Result<std::string> FakeHttpClient::Execute(const QVN::Platform::HttpCall&) {
    return QVN::Platform::Result<std::string>(
        QVN::Platform::Error(3, "no network in this test", -1, ""));
}

QVN::Platform::ContextComponents BackendComponents(
    qvnID userId, std::unique_ptr<QVN::Platform::PlatformIntegration> platform,
    std::unique_ptr<QVN::Platform::HttpClient> httpClient) {
    QVN::Platform::ContextComponents components;
    components.userId = userId;
    components.platform = std::move(platform);
    components.httpClient = std::move(httpClient);
    return components;
}

// The lambda copies `type` and `call` because it may run after this function has returned. The id
// reaches it through Execute, since it is not known when the request is built.
qvnRequest SubmitBackendCall(QVN::Platform::Context* context, qvnMessageType type,
                             BackendCall call) {
    return context->ProcessRequest(std::make_unique<LambdaRequest>(
        [type, call](QVN::Platform::Context* context, qvnRequest id) {
            call(context->GetPlatform(),
                 std::make_unique<QVN::Platform::QueueAsyncResponseHandler>(context, type, id));
        }));
}

qvnMessageHandle PopOneMessage() {
    qvnMessageHandle message = nullptr;
    // The assignment sits inside the predicate so that popping stops at the first message and
    // later ones stay queued. On time-out `message` is still null, so the result of WaitUntil can
    // be ignored.
    WaitUntil([&] { return (message = qvn_PopMessage()) != nullptr; });
    return message;
}

// Also clears a Context left published by earlier code, so the test starts without one.
GlobalContextScope::GlobalContextScope() {
    Context::TeardownGlobal(std::chrono::milliseconds(0));
}

GlobalContextScope::~GlobalContextScope() {
    Context::TeardownGlobal(std::chrono::milliseconds(0));
}

// The predicate is checked before the deadline, so it runs at least once even with a timeout of 0.
// The timeout does not interrupt a predicate that blocks.
bool WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The flag must outlive the processor. It is set before the members go, so requests still pending
// are destroyed after it turns true.
ManualRequestProcessor::~ManualRequestProcessor() {
    if (destroyed_ != nullptr) destroyed_->store(true);
}

void ManualRequestProcessor::Stop() {
    ++stops_;
    // Declared before the lock so that it is destroyed after the unlock: destroying a request can
    // run test code (LambdaRequest's onDestroy), which may call back into this processor.
    std::vector<Submission> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(pending_);
}

// Stores 1 or 0; a null Context counts as not initialized.
void ManualRequestProcessor::OnContextInitialized(Context* context) {
    initializedAtRelease_.store(context != nullptr && context->IsInitialized() ? 1 : 0);
}

qvnRequest ManualRequestProcessor::ProcessInitRequest(
    Context* context, std::unique_ptr<QVN::Platform::Request> request) {
    return Add(context, std::move(request), 0, true);
}

qvnRequest ManualRequestProcessor::ProcessRequest(Context* context,
                                                  std::unique_ptr<QVN::Platform::Request> request,
                                                  uint32_t delayMs) {
    return Add(context, std::move(request), delayMs, false);
}

// Both kinds of submission join one queue in arrival order; the delay and the init flag are stored
// but do not affect when a request runs. Without a Context the id is 1 each time.
qvnRequest ManualRequestProcessor::Add(Context* context,
                                       std::unique_ptr<QVN::Platform::Request> request,
                                       uint32_t delayMs, bool init) {
    Submission s;
    s.request = std::move(request);
    s.context = context;
    s.id = context != nullptr ? context->NextRequestId() : 1;
    s.delayMs = delayMs;
    s.init = init;
    const qvnRequest id = s.id;
    std::lock_guard<std::mutex> lock(mutex_);
    // Kept apart from pending_, so Delays() still lists submissions that have been run or dropped.
    delays_.push_back(delayMs);
    pending_.push_back(std::move(s));
    return id;
}

bool ManualRequestProcessor::RunNext() {
    Submission s;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pending_.empty()) return false;
        s = std::move(pending_.front());
        pending_.erase(pending_.begin());
    }
    // Executed with the mutex released, so the request may submit further ones; these go to the
    // back of the queue and wait for a later RunNext.
    if (s.request != nullptr) s.request->Execute(s.context, s.id);
    return true;
}

size_t ManualRequestProcessor::Pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.size();
}

std::vector<uint32_t> ManualRequestProcessor::Delays() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delays_;
}
