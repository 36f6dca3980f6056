#include "support/runtimefakes.h"

#include <thread>

using QVN::Platform::Context;

void EventLog::Add(std::string text) {
    // Notified under the lock: a waiter that then destroys the log cannot overtake us.
    std::lock_guard<std::mutex> lock(mutex_);
    texts_.push_back(std::move(text));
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

bool EventLog::WaitFor(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return texts_.size() >= count; });
}

void FakeNetworkTransport::Start(Context* context) {
    startedWith = context;
    if (log_ != nullptr) log_->Add("NetworkTransport::Start");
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
    WaitUntil([&] { return (message = qvn_PopMessage()) != nullptr; });
    return message;
}

GlobalContextScope::GlobalContextScope() {
    Context::TeardownGlobal(std::chrono::milliseconds(0));
}

GlobalContextScope::~GlobalContextScope() {
    Context::TeardownGlobal(std::chrono::milliseconds(0));
}

bool WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

ManualRequestProcessor::~ManualRequestProcessor() {
    if (destroyed_ != nullptr) destroyed_->store(true);
}

void ManualRequestProcessor::Stop() {
    ++stops_;
    std::vector<Submission> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(pending_);
}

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
