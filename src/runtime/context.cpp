#include "runtime/context.h"

#include <condition_variable>
#include <set>
#include <thread>

#include "base/log.h"
#include "http/httpclient.h"
#include "messages/deserialize.h"
#include "runtime/networktransport.h"
#include "runtime/notificationhandler.h"
#include "runtime/platformintegration.h"

namespace QVN {
namespace Platform {

namespace {

std::atomic<Context*> g_context{nullptr};
std::mutex g_initializationLock;
// Taken for the few instructions between reading the published pointer and counting a hold on
// it, and by every change of the pointer: a hold is only ever taken on a Context still
// published, so once a Context is unpublished its hold count only goes down. Never held across
// anything else (teardown keeps the initialization lock for its grace, not this one).
std::mutex g_holdLock;
std::atomic<ContextTeardownHook> g_teardownHook{nullptr};

// The synchronous start-ups running, each by the number of teardowns begun before it, and
// that number: a teardown ends every start-up begun before it.
struct StartUps {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t teardowns = 0;
    std::multiset<uint64_t> running;
};
StartUps& RunningStartUps() {
    static StartUps* startUps = new StartUps();  // never destroyed: used until the process ends
    return *startUps;
}

// The teardown watches not yet run. The mutex is held while a teardown runs them, so a watch
// being destroyed waits for its function to return.
struct TeardownWatches {
    std::mutex mutex;
    std::set<TeardownWatch*> waiting;
};
TeardownWatches& Watches() {
    static TeardownWatches* watches = new TeardownWatches();  // never destroyed, as above
    return *watches;
}

// Counts a teardown as begun (from now on it ends the start-ups begun before it) and returns
// its number.
uint64_t CountTeardown() {
    StartUps& startUps = RunningStartUps();
    std::lock_guard<std::mutex> lock(startUps.mutex);
    return ++startUps.teardowns;
}

// Ends the synchronous start-ups begun before teardown number `ending` (their HTTP calls end at
// the next progress callback, and they publish nothing) and waits at most `grace` for them to
// return.
void EndStartUps(uint64_t ending, std::chrono::milliseconds grace) {
    StartUps& startUps = RunningStartUps();
    std::unique_lock<std::mutex> lock(startUps.mutex);
    if (startUps.running.empty() || *startUps.running.begin() >= ending) return;
    AbortAllHttpTransfers();
    startUps.changed.wait_for(lock, grace, [&] {
        return startUps.running.empty() || *startUps.running.begin() >= ending;
    });
}

constexpr const char* kNotInitialized = "Context::Get: Called before context was initialized";
constexpr const char* kReinitialize = "Attempting to re-initialize the platform context, ignoring.";

// A hold on the published Context once it is initialized and has a back end; empty otherwise.
// Log lines and events may come from any thread, the host's included, so the back end is used
// only under a hold.
ContextHold ActiveBackend() {
    ContextHold context = Context::Hold();
    if (!context || !context->IsInitialized() || context->GetPlatform() == nullptr) {
        return ContextHold();
    }
    return context;
}

bool ConsoleToBackend(const char* line) {
    ContextHold context = ActiveBackend();
    if (!context) return false;
    context->GetPlatform()->LogToConsole(line);
    return true;
}

bool EventToBackend(const char* eventName, const qvnLogItem* items, size_t count) {
    ContextHold context = ActiveBackend();
    if (!context) return false;
    context->GetPlatform()->LogPlatformEvent(eventName, items, count);
    return true;
}

bool EventsWanted() {
    return static_cast<bool>(ActiveBackend());
}

Context* Publish(Context* context) {
    std::lock_guard<std::mutex> lock(g_holdLock);
    return g_context.exchange(context);
}

// The refusal of a start-up on a published Context: the line, and the event when that Context
// is initialized (only then is its back end complete and no longer changing).
void ReportExisting(Context* existing) {
    Log(__FILE__, "%s", kReinitialize);
    if (existing->IsInitialized() && existing->GetPlatform() != nullptr) {
        const qvnLogItem item{"Instance assert", "Instance is not null"};
        existing->GetPlatform()->LogPlatformEvent("context_init", &item, 1);
    }
}

}  // namespace

void SetContextTeardownHook(ContextTeardownHook hook) {
    g_teardownHook.store(hook);
}

// ---- AccessTokenCache ------------------------------------------------------------------

AccessTokenCache::TokenResult AccessTokenCache::Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cached_ != nullptr) return cached_;
    if (platform_ == nullptr) throw QVNPlatformException("Context::platform_ not set up");
    auto fetched = std::make_shared<const Result<std::string>>(platform_->GetAccessToken());
    if (fetched->ok()) cached_ = fetched;
    return fetched;
}

void AccessTokenCache::Set(const std::string& token) {
    auto result = std::make_shared<const Result<std::string>>(std::string(token));
    std::lock_guard<std::mutex> lock(mutex_);
    cached_ = std::move(result);
}

void AccessTokenCache::Clear() {
    TokenResult dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(cached_);
}

// ---- Synchronous start-ups --------------------------------------------------------------

StartUp::StartUp() {
    StartUps& startUps = RunningStartUps();
    std::lock_guard<std::mutex> lock(startUps.mutex);
    teardownsBefore_ = startUps.teardowns;
    startUps.running.insert(teardownsBefore_);
}

StartUp::~StartUp() {
    StartUps& startUps = RunningStartUps();
    {
        std::lock_guard<std::mutex> lock(startUps.mutex);
        startUps.running.erase(startUps.running.find(teardownsBefore_));
    }
    startUps.changed.notify_all();
}

bool StartUp::Ended() const {
    StartUps& startUps = RunningStartUps();
    std::lock_guard<std::mutex> lock(startUps.mutex);
    return startUps.teardowns != teardownsBefore_;
}

uint64_t TeardownsBegun() {
    StartUps& startUps = RunningStartUps();
    std::lock_guard<std::mutex> lock(startUps.mutex);
    return startUps.teardowns;
}

// ---- Teardown watches --------------------------------------------------------------------

TeardownWatch::TeardownWatch(uint64_t teardownsBefore, std::function<void()> onTeardown)
    : teardownsBefore_(teardownsBefore), onTeardown_(std::move(onTeardown)) {
    {
        TeardownWatches& watches = Watches();
        std::lock_guard<std::mutex> lock(watches.mutex);
        // Read under the watches' lock: a teardown counted after this registers the watch
        // before it runs the watches.
        if (TeardownsBegun() <= teardownsBefore_) {
            watches.waiting.insert(this);
            return;
        }
    }
    std::function<void()> run;
    run.swap(onTeardown_);
    if (run) run();
}

TeardownWatch::~TeardownWatch() {
    TeardownWatches& watches = Watches();
    std::lock_guard<std::mutex> lock(watches.mutex);
    watches.waiting.erase(this);
}

// ---- Creation and teardown -------------------------------------------------------------

Context* Context::CreateGlobal(std::unique_ptr<RequestProcessor> processor,
                               const qvnKeyValuePair* options, size_t optionCount) {
    SetLogBackendHooks({&ConsoleToBackend, &EventToBackend, &EventsWanted});
    std::unique_lock<std::mutex> lock(g_initializationLock);
    Context* existing = g_context.load();
    if (existing != nullptr) {
        ReportExisting(existing);
        lock.unlock();
        processor.reset();  // its workers are stopped and joined
        return existing;
    }
    Publish(new Context(std::move(processor), options, optionCount));
    return g_context.load();
}

Context* Context::CreateGlobal(
    const std::function<std::unique_ptr<RequestProcessor>()>& makeProcessor,
    const qvnKeyValuePair* options, size_t optionCount) {
    SetLogBackendHooks({&ConsoleToBackend, &EventToBackend, &EventsWanted});
    std::lock_guard<std::mutex> lock(g_initializationLock);
    Context* existing = g_context.load();
    if (existing != nullptr) {
        ReportExisting(existing);
        return existing;
    }
    Publish(new Context(makeProcessor(), options, optionCount));
    return g_context.load();
}

bool Context::ReportRunningForStartUp() {
    std::lock_guard<std::mutex> lock(g_initializationLock);
    Context* existing = g_context.load();
    if (existing == nullptr || !existing->IsInitialized()) return false;
    ReportExisting(existing);
    return true;
}

Context* Context::CreateAndInitialize(std::unique_ptr<RequestProcessor> processor,
                                      ContextComponents components, const qvnKeyValuePair* options,
                                      size_t optionCount) {
    Context* context = CreateGlobal(std::move(processor), options, optionCount);
    // CreateGlobal has already logged the line when it found a Context; a refusal here only
    // destroys the components handed in.
    context->Install(std::move(components), false);
    return context;
}

ContextHold Context::CreateAndInitialize(const StartUp& startUp,
                                         std::unique_ptr<RequestProcessor> processor,
                                         ContextComponents components) {
    SetLogBackendHooks({&ConsoleToBackend, &EventToBackend, &EventsWanted});
    ContextHold context;
    {
        std::lock_guard<std::mutex> lock(g_initializationLock);
        // A teardown has begun since the start-up began: it publishes nothing.
        if (startUp.Ended()) return ContextHold();
        Context* existing = g_context.load();
        if (existing != nullptr) {
            ReportExisting(existing);
        } else {
            Publish(new Context(std::move(processor), nullptr, 0));
        }
        context = Hold();
    }
    processor.reset();  // a Context was there already: its workers are stopped and joined
    // The line was logged when a Context was found; a refusal here only destroys the components
    // handed in.
    context->Install(std::move(components), false);
    return context;
}

Context* Context::Get() {
    Context* context = g_context.load();
    if (context == nullptr || !context->IsInitialized()) {
        throw QVNPlatformException(kNotInitialized);
    }
    return context;
}

Context* Context::GetPublished() noexcept {
    return g_context.load();
}

ContextHold Context::Hold() noexcept {
    std::lock_guard<std::mutex> lock(g_holdLock);
    Context* context = g_context.load();
    if (context == nullptr) return ContextHold();
    context->holds_.fetch_add(1, std::memory_order_relaxed);
    return ContextHold(context);
}

ContextHold Context::HoldInitialized() {
    ContextHold context = Hold();
    if (!context || !context->IsInitialized()) throw QVNPlatformException(kNotInitialized);
    return context;
}

std::mutex& Context::InitializationLock() {
    return g_initializationLock;
}

Context* Context::ExchangePublished(Context* context) {
    SetLogBackendHooks({&ConsoleToBackend, &EventToBackend, &EventsWanted});
    return Publish(context);
}

void TeardownWatch::RunBefore(uint64_t ending) {
    TeardownWatches& watches = Watches();
    std::lock_guard<std::mutex> lock(watches.mutex);
    for (auto it = watches.waiting.begin(); it != watches.waiting.end();) {
        TeardownWatch* watch = *it;
        if (watch->teardownsBefore_ >= ending) {
            ++it;  // made for a later period: not this teardown's
            continue;
        }
        it = watches.waiting.erase(it);
        std::function<void()> run;
        run.swap(watch->onTeardown_);
        if (run) run();
    }
}

void Context::TeardownGlobal(std::chrono::milliseconds grace) {
    // First what waits outside the library stops waiting, then the start-ups are ended; both
    // before the lock, which a start-up takes to publish its Context.
    const uint64_t ending = CountTeardown();
    TeardownWatch::RunBefore(ending);
    EndStartUps(ending, grace);
    std::lock_guard<std::mutex> lock(g_initializationLock);
    Context* context = Publish(nullptr);
    if (context == nullptr) return;
    if (grace.count() > 0) {
        std::this_thread::sleep_until(std::chrono::system_clock::now() + grace);
    }
    // A test Context is owned by the test-context registry: take it out, so that it is
    // destroyed here and only here.
    if (ContextTeardownHook hook = g_teardownHook.load()) hook(context);
    context->BeginTeardown();
    // Nothing the network does keeps the teardown waiting beyond the grace.
    AbortAllHttpTransfers();
    delete context;
}

Context::Context(std::unique_ptr<RequestProcessor> processor, const qvnKeyValuePair* options,
                 size_t optionCount)
    : messageQueue_(std::make_unique<MessageQueue>()), requestProcessor_(std::move(processor)) {
    for (size_t i = 0; options != nullptr && i < optionCount; ++i) {
        const qvnKeyValuePair& option = options[i];
        if (option.key == nullptr) {
            Log(__FILE__, "ConfigOption without a key skipped (value %d)", option.intValue);
            continue;
        }
        Log(__FILE__, "ConfigOption %s =>  %d", option.key, option.intValue);
        configOptions_[option.key] = option.intValue;
    }
}

Context::~Context() {
    // Normally unpublished by teardown already; never leave a dangling published pointer.
    {
        std::lock_guard<std::mutex> lock(g_holdLock);
        Context* self = this;
        g_context.compare_exchange_strong(self, nullptr);
    }
    // Workers and held calls blocked in a call of the client are released first; what the
    // aborted transfers report is dropped.
    BeginTeardown();
    if (httpClient_ != nullptr) httpClient_->AbortTransfers();
    // No new hold can be taken now; calls still holding this Context finish first.
    while (holds_.load(std::memory_order_acquire) != 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (requestProcessor_ != nullptr) requestProcessor_->Stop();
    // The members go in reverse order of declaration.
}

bool Context::Initialize(ContextComponents components) {
    return Install(std::move(components), true);
}

bool Context::Install(ContextComponents components, bool logRefusal) {
    if (initializeClaimed_.exchange(true)) {
        // Workers may be using the installed components: keep them, drop the new ones.
        if (logRefusal) Log(__FILE__, "%s", kReinitialize);
        return false;
    }
    userId_ = components.userId;
    platform_ = std::move(components.platform);
    httpClient_ = std::move(components.httpClient);
    accessTokenCache_ = std::make_unique<AccessTokenCache>(platform_.get());

    networking_ = std::move(components.networking);
    notificationHandler_ = std::move(components.notificationHandler);
    audioManager_ = std::move(components.audioManager);
    if (components.makeServices != nullptr) components.makeServices(*this, services_);

    if (notificationHandler_ != nullptr) notificationHandler_->Start(this);
    if (networking_ != nullptr) {
        networking_->Start(this);
        networking_->SetRtcBase(services_.rtcBase);
    }
    if (platform_ != nullptr) {
        Result<std::string> tag = platform_->GetLanguageTag();
        if (tag.ok() && tag.value != nullptr) languageTag_ = *tag.value;
    }
    initialized_.exchange(true);
    requestProcessor_->OnContextInitialized(this);
    return true;
}

// ---- Requests and messages ---------------------------------------------------------------

qvnRequest Context::ProcessRequest(std::unique_ptr<Request> request, uint32_t delayMs) {
    return requestProcessor_->ProcessRequest(this, std::move(request), delayMs);
}

qvnRequest Context::ProcessInitRequest(std::unique_ptr<Request> request) {
    return requestProcessor_->ProcessInitRequest(this, std::move(request));
}

qvnRequest Context::NextRequestId() {
    return nextRequestId_.fetch_add(1);
}

void Context::PostMessage(std::unique_ptr<qvnMessage> message) {
    messageQueue_->Push(std::move(message));
}

void Context::PostMessageFromJson(qvnMessageType type, const std::string& json) {
    const qvnRequest requestId = NextRequestId();
    PostMessage(DeserializeToMessage(type, json.c_str(), requestId, /*raw=*/true));
}

// ---- Access token and application version ------------------------------------------------

AccessTokenCache::TokenResult Context::GetAccessToken() {
    if (accessTokenCache_ == nullptr) throw QVNPlatformException("Context::platform_ not set up");
    return accessTokenCache_->Get();
}

void Context::SetAccessToken(const std::string& token) {
    if (accessTokenCache_ == nullptr) throw QVNPlatformException("Context::platform_ not set up");
    accessTokenCache_->Set(token);
}

void Context::ClearAccessToken() {
    if (accessTokenCache_ == nullptr) throw QVNPlatformException("Context::platform_ not set up");
    accessTokenCache_->Clear();
}

int32_t Context::GetAppVersion() {
    if (appVersionCached_.load()) return appVersionCode_.load();
    if (platform_ == nullptr) throw QVNPlatformException("Context::platform_ not set up");
    const int32_t code = platform_->GetApplicationVersionCode();
    appVersionCode_.store(code);
    appVersionCached_.store(true);
    return code;
}

// ---- Components ----------------------------------------------------------------------------

VoipInterface* Context::GetNetworkingVoip() {
    if (networking_ == nullptr) throw QVNPlatformException("Context::networking_ not set up");
    VoipInterface* voip = networking_->GetVoip();
    if (voip == nullptr) throw QVNPlatformException("Context::networking_->voip_ not set up");
    return voip;
}

PartyChat* Context::GetPartyChat() {
    if (services_.partyChat == nullptr) {
        throw QVNPlatformException("Context::partyChat_ not set up");
    }
    return services_.partyChat.get();
}

AudioManager* Context::GetAudioManager() {
    if (audioManager_ == nullptr) throw QVNPlatformException("Context::audioManager_ not set up");
    return audioManager_.get();
}

void PostFunctionCall(Context* context, std::function<void(Context*, qvnRequest)> function) {
    context->ProcessRequest(std::make_unique<FunctionCallRequest>(std::move(function)), 0);
}

}  // namespace Platform
}  // namespace QVN
