#include "runtime/context.h"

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
std::atomic<ContextTeardownHook> g_teardownHook{nullptr};

constexpr const char* kNotInitialized = "Context::Get: Called before context was initialized";
constexpr const char* kReinitialize = "Attempting to re-initialize the platform context, ignoring.";

// The back end of the published Context, once it is initialized.
PlatformIntegration* ActiveBackend() {
    Context* context = g_context.load();
    if (context == nullptr || !context->IsInitialized()) return nullptr;
    return context->GetPlatform();
}

bool ConsoleToBackend(const char* line) {
    PlatformIntegration* platform = ActiveBackend();
    if (platform == nullptr) return false;
    platform->LogToConsole(line);
    return true;
}

bool EventToBackend(const char* eventName, const qvnLogItem* items, size_t count) {
    PlatformIntegration* platform = ActiveBackend();
    if (platform == nullptr) return false;
    platform->LogPlatformEvent(eventName, items, count);
    return true;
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

// ---- Creation and teardown -------------------------------------------------------------

Context* Context::CreateGlobal(std::unique_ptr<RequestProcessor> processor,
                               const qvnKeyValuePair* options, size_t optionCount) {
    SetLogBackendHooks({&ConsoleToBackend, &EventToBackend});
    std::unique_lock<std::mutex> lock(g_initializationLock);
    Context* existing = g_context.load();
    if (existing != nullptr) {
        Log(__FILE__, "%s", kReinitialize);
        // Only an initialized Context's back end is complete and no longer changes.
        if (existing->IsInitialized() && existing->platform_ != nullptr) {
            const qvnLogItem item{"Instance assert", "Instance is not null"};
            existing->platform_->LogPlatformEvent("context_init", &item, 1);
        }
        lock.unlock();
        processor.reset();  // its workers are stopped and joined
        return existing;
    }
    g_context.exchange(new Context(std::move(processor), options, optionCount));
    return g_context.load();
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

std::mutex& Context::InitializationLock() {
    return g_initializationLock;
}

Context* Context::ExchangePublished(Context* context) {
    SetLogBackendHooks({&ConsoleToBackend, &EventToBackend});
    return g_context.exchange(context);
}

void Context::TeardownGlobal(std::chrono::milliseconds grace) {
    std::lock_guard<std::mutex> lock(g_initializationLock);
    Context* context = g_context.exchange(nullptr);
    if (context == nullptr) return;
    if (grace.count() > 0) {
        std::this_thread::sleep_until(std::chrono::system_clock::now() + grace);
    }
    // A test Context is owned by the test-context registry: take it out, so that it is
    // destroyed here and only here.
    if (ContextTeardownHook hook = g_teardownHook.load()) hook(context);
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
    Context* self = this;
    g_context.compare_exchange_strong(self, nullptr);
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
