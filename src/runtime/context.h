#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/error.h"
#include "http/httpclient.h"
#include "messages/message.h"
#include "qvn_KeyValuePair.h"
#include "qvn_Types.h"
#include "runtime/messagequeue.h"
#include "runtime/networktransport.h"
#include "runtime/notificationhandler.h"
#include "runtime/owned.h"
#include "runtime/platformintegration.h"
#include "runtime/request.h"
#include "runtime/requestprocessor.h"

namespace QVN {
namespace Platform {

// The components handed in at initialization are complete types above (callers may pass
// nullptr for any of them); the ones the Context builds itself are only declared here.
class AudioManager;
class ContextSkeinApiAccess;
class Context;
class HttpTransfers;
class LiveVideo;
class Matchmaking;
class PartyChat;
class RoomManager;
class RtcBase;

// The services a Context builds for itself when it is initialized, from the layers above the
// runtime (web-API access, transfers, rooms, matchmaking, real-time media). The runtime only
// declares their types; the function that builds them comes with the Context's components
// (ContextComponents::makeServices). Without one, a Context runs without these services.
struct ContextServices {
    std::shared_ptr<RtcBase> rtcBase;
    Owned<Matchmaking> matchmaking;
    Owned<RoomManager> roomManager;
    Owned<ContextSkeinApiAccess> skeinApiAccess;
    Owned<LiveVideo> liveVideo;
    Owned<PartyChat> partyChat;
    Owned<HttpTransfers> httpTransfers;
};

// Fills `services` for an initialized Context; runs inside Context::Initialize, after the back
// end, HTTP client, networking object and audio manager are in place.
using ContextServicesMaker = void (*)(Context& context, ContextServices& services);

// What a start-up hands to Context::Initialize: the user and the per-process components. Every
// pointer is owned by this struct until the Context takes it over, and any of them may be empty
// (the steps that need it are skipped). A refused initialization destroys them with the struct.
struct ContextComponents {
    qvnID userId = 0;
    // Owned; started with the Context, then given the real-time base.
    std::unique_ptr<NetworkTransport> networking;
    // Owned: the back end (access token, settings, logging sink).
    std::unique_ptr<PlatformIntegration> platform;
    // Owned.
    std::unique_ptr<HttpClient> httpClient;
    // Owned; started with the Context, stopped first at teardown.
    std::unique_ptr<NotificationHandler> notificationHandler;
    // Owned through the deleter chosen where it was made (its type lives above the runtime).
    Owned<AudioManager> audioManager;
    // Not owned (a function): builds the Context's services; null builds none.
    ContextServicesMaker makeServices = nullptr;
};

// Runs in teardown on the unpublished Context just before it is destroyed (the integration-test
// support takes its Contexts out of its registry there).
using ContextTeardownHook = void (*)(Context* context);
void SetContextTeardownHook(ContextTeardownHook hook);

// A hold on the published Context for the length of one call: while any hold on a Context
// lives, that Context is not destroyed (teardown unpublishes it at once and then waits for the
// holds to go). Empty when no Context was published. Move-only; any thread.
class ContextHold {
public:
    ContextHold() = default;
    ~ContextHold() { Release(); }
    ContextHold(ContextHold&& other) noexcept : context_(other.context_) {
        other.context_ = nullptr;
    }
    ContextHold& operator=(ContextHold&& other) noexcept {
        if (this != &other) {
            Release();
            context_ = other.context_;
            other.context_ = nullptr;
        }
        return *this;
    }
    ContextHold(const ContextHold&) = delete;
    ContextHold& operator=(const ContextHold&) = delete;

    Context* get() const { return context_; }
    Context* operator->() const { return context_; }
    explicit operator bool() const { return context_ != nullptr; }

private:
    friend class Context;
    explicit ContextHold(Context* context) : context_(context) {}
    void Release();

    Context* context_ = nullptr;
};

// A synchronous start-up running on the calling thread, from its first step to its return. A
// teardown meanwhile ends it: the HTTP calls it makes fail at once, it publishes nothing (its
// Context::CreateAndInitialize gives an empty hold) and the teardown waits, within its grace,
// for it to return. Lives on the start-up's stack.
class StartUp {
public:
    StartUp();
    ~StartUp();
    StartUp(const StartUp&) = delete;
    StartUp& operator=(const StartUp&) = delete;

    // True once a teardown has ended this start-up.
    bool Ended() const;
    // The number of teardowns begun before this start-up (for a TeardownWatch of its parts).
    uint64_t TeardownsBefore() const { return teardownsBefore_; }

private:
    uint64_t teardownsBefore_;  // the teardowns begun before this start-up
};

// The number of teardowns begun in this process so far.
uint64_t TeardownsBegun();

// Runs `onTeardown` once, when a teardown begins after `teardownsBefore` teardowns had: on the
// teardown's thread as its first step, or at once in the constructor when such a teardown has
// already begun. For what waits on something outside the library (a service, a peer) and must
// stop waiting so that the teardown keeps its bound. `onTeardown` must return promptly and must
// not wait for other threads; it never runs after the watch is destroyed. Any thread.
class TeardownWatch {
public:
    TeardownWatch(uint64_t teardownsBefore, std::function<void()> onTeardown);
    ~TeardownWatch();
    TeardownWatch(const TeardownWatch&) = delete;
    TeardownWatch& operator=(const TeardownWatch&) = delete;

private:
    friend class Context;
    // Runs the watches registered for teardowns before number `ending`.
    static void RunBefore(uint64_t ending);

    const uint64_t teardownsBefore_;
    std::function<void()> onTeardown_;  // emptied once it has run
};

// The access token of one Context: a success of the back end is kept until it is set, cleared
// or the cache is replaced; a failure goes to its caller and is asked for again next time. The
// lock is held across the back-end call, so concurrent callers wait for one fetch.
class AccessTokenCache {
public:
    using TokenResult = std::shared_ptr<const Result<std::string>>;

    // `platform` is not owned; null makes every fetch throw.
    explicit AccessTokenCache(PlatformIntegration* platform) : platform_(platform) {}

    TokenResult Get();
    void Set(const std::string& token);
    void Clear();

private:
    TokenResult cached_;
    PlatformIntegration* platform_;
    std::mutex mutex_;
};

// The process-wide owner of the runtime: the request processor, the message queue, the back
// end and every per-process component. Every export reaches it through Context::Get.
//
// Life: Context::CreateGlobal publishes a Context that is not initialized yet (its requests get
// ids and are held); Context::Initialize installs the components and releases them; teardown
// unpublishes it, waits and destroys it, which stops and joins the workers before anything else
// goes.
class Context {
    friend class ContextHold;

public:
    // ---- Creation and teardown ---------------------------------------------------------

    // Under the initialization lock: the published Context when there is one (after the line
    // "Attempting to re-initialize the platform context, ignoring." and, when it is
    // initialized, the "context_init" event; `processor` is then destroyed), otherwise a new
    // Context around `processor` and the option records, published. `options` may be null
    // when `optionCount` is 0.
    static Context* CreateGlobal(std::unique_ptr<RequestProcessor> processor,
                                 const qvnKeyValuePair* options, size_t optionCount);
    // As above, but the processor is built by `makeProcessor` only when no Context is
    // published, so a start-up on a running Context builds (and joins) no threads.
    static Context* CreateGlobal(
        const std::function<std::unique_ptr<RequestProcessor>()>& makeProcessor,
        const qvnKeyValuePair* options, size_t optionCount);
    // True when an initialized Context is published, after the re-initialization line and the
    // "context_init" event (as CreateGlobal reports one it finds); false, with nothing logged,
    // otherwise. Lets a start-up stop before it builds anything.
    static bool ReportRunningForStartUp();

    // CreateGlobal, then Initialize on the Context it returned. A Context that is already
    // initialized (or being initialized) is left as it is and the components handed in are
    // destroyed. Returns the Context.
    static Context* CreateAndInitialize(std::unique_ptr<RequestProcessor> processor,
                                        ContextComponents components,
                                        const qvnKeyValuePair* options = nullptr,
                                        size_t optionCount = 0);

    // The last step of a synchronous start-up: unless a teardown has ended `startUp`,
    // CreateGlobal and Initialize as above, the Context held from its publication on, so that a
    // teardown waits for the initialization. Returns that hold; an empty one when the start-up
    // was ended (the processor and the components are destroyed, nothing is published).
    static ContextHold CreateAndInitialize(const StartUp& startUp,
                                           std::unique_ptr<RequestProcessor> processor,
                                           ContextComponents components);

    // The published Context when it is initialized; otherwise throws QVNPlatformException
    // "Context::Get: Called before context was initialized".
    static Context* Get();
    // The published Context, initialized or not; null when there is none. Never throws.
    // The pointer alone does not keep the Context alive: callers outside the Context's own
    // workers take a hold instead.
    static Context* GetPublished() noexcept;
    // A hold on the published Context, initialized or not; empty when there is none.
    static ContextHold Hold() noexcept;
    // A hold on the published Context when it is initialized; otherwise throws as Get does.
    static ContextHold HoldInitialized();

    // The lock held by creation, teardown and the test-context switch.
    static std::mutex& InitializationLock();
    // Publishes `context` in place of the current one and returns the previous one. The caller
    // holds InitializationLock.
    static Context* ExchangePublished(Context* context);

    // Teardown: runs the teardown watches (see TeardownWatch), ends the synchronous start-ups
    // running (see StartUp) and waits at most `grace` for them to return; then under the
    // initialization lock unpublishes the Context, waits `grace` (measured on the system clock)
    // and destroys it. Nothing more happens when none is published.
    static void TeardownGlobal(std::chrono::milliseconds grace);

    // A Context around `processor` (owned) and the option records (logged and stored; a
    // record without a key is skipped with a line).
    Context(std::unique_ptr<RequestProcessor> processor, const qvnKeyValuePair* options,
            size_t optionCount);
    // Stops the request processor (every worker joined, queued requests destroyed unrun), then
    // destroys the members in reverse order. Must not run on one of this Context's workers.
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Installs the components handed in, builds the others, starts the notification handler
    // and the networking object, reads the language tag, marks the Context initialized and
    // releases the held requests. Missing components skip the steps that need them. Runs once:
    // a second call logs "Attempting to re-initialize the platform context, ignoring.",
    // destroys what it was given and returns false.
    bool Initialize(ContextComponents components);

    // ---- Requests and messages ---------------------------------------------------------

    // Queues `request` (held until the Context is initialized) after `delayMs`; returns its id.
    qvnRequest ProcessRequest(std::unique_ptr<Request> request, uint32_t delayMs = 0);
    // Queues `request` at once, never held; returns its id.
    qvnRequest ProcessInitRequest(std::unique_ptr<Request> request);
    // The next id of the process's id sequence (1, 2, 3, ...). Any thread.
    qvnRequest NextRequestId();
    // Appends a finished message to the host's queue. Any thread.
    void PostMessage(std::unique_ptr<qvnMessage> message);
    // Turns `json` into a message of `type` (the message factory, as for a text going
    // straight to the host) under a fresh id of the id sequence, and posts it. Any thread.
    void PostMessageFromJson(qvnMessageType type, const std::string& json);

    // ---- Access token and application version -------------------------------------------

    // The cached token, or the back end's answer (cached when it is a token).
    AccessTokenCache::TokenResult GetAccessToken();
    void SetAccessToken(const std::string& token);
    void ClearAccessToken();
    // The application's version code, asked of the back end once.
    int32_t GetAppVersion();

    // ---- Components --------------------------------------------------------------------

    // These three throw QVNPlatformException when the component is missing
    // ("Context::networking_ not set up", "Context::networking_->voip_ not set up",
    // "Context::partyChat_ not set up", "Context::audioManager_ not set up").
    VoipInterface* GetNetworkingVoip();
    PartyChat* GetPartyChat();
    AudioManager* GetAudioManager();
    // The audio manager, or null when the start-up gave none (never throws).
    AudioManager* FindAudioManager() const { return audioManager_.get(); }

    bool IsInitialized() const { return initialized_.load(); }
    // Set once the teardown has begun (before transfers are aborted): results that arrive
    // from then on are dropped instead of being handed to a worker.
    void BeginTeardown() { tearingDown_.store(true, std::memory_order_release); }
    bool IsTearingDown() const { return tearingDown_.load(std::memory_order_acquire); }
    qvnID GetUserId() const { return userId_; }
    const std::string& GetLanguageTag() const { return languageTag_; }
    MessageQueue& GetMessageQueue() { return *messageQueue_; }
    RequestProcessor* GetRequestProcessor() const { return requestProcessor_.get(); }
    PlatformIntegration* GetPlatform() const { return platform_.get(); }
    HttpClient* GetHttpClient() const { return httpClient_.get(); }
    const std::map<std::string, int32_t>& GetConfigOptions() const { return configOptions_; }
    std::shared_ptr<RtcBase> GetRtcBase() const { return services_.rtcBase; }
    NetworkTransport* GetNetworking() const { return networking_.get(); }
    Matchmaking* GetMatchmaking() const { return services_.matchmaking.get(); }
    RoomManager* GetRoomManager() const { return services_.roomManager.get(); }
    NotificationHandler* GetNotificationHandler() const { return notificationHandler_.get(); }
    ContextSkeinApiAccess* GetSkeinApiAccess() const { return services_.skeinApiAccess.get(); }
    LiveVideo* GetLiveVideo() const { return services_.liveVideo.get(); }
    // The party chat, or null when the back end does not support it (never throws).
    PartyChat* FindPartyChat() const { return services_.partyChat.get(); }
    HttpTransfers* GetHttpTransfers() const { return services_.httpTransfers.get(); }

private:
    bool Install(ContextComponents components, bool logRefusal);

    std::atomic<bool> initialized_{false};
    std::atomic<bool> tearingDown_{false};
    qvnID userId_ = 0;
    std::string languageTag_;
    std::unique_ptr<MessageQueue> messageQueue_;
    std::unique_ptr<RequestProcessor> requestProcessor_;
    std::unique_ptr<PlatformIntegration> platform_;
    std::unique_ptr<HttpClient> httpClient_;
    std::atomic<bool> appVersionCached_{false};
    std::atomic<int32_t> appVersionCode_{0};
    std::map<std::string, int32_t> configOptions_;
    std::unique_ptr<AccessTokenCache> accessTokenCache_;
    // Destroyed in reverse order: the push handler stops first, then the services, which may
    // use the audio manager and the networking object.
    std::unique_ptr<NetworkTransport> networking_;
    Owned<AudioManager> audioManager_;
    ContextServices services_;
    std::unique_ptr<NotificationHandler> notificationHandler_;
    std::atomic<qvnRequest> nextRequestId_{1};
    // Set by the first Initialize, so that a second one (also a concurrent one) is refused.
    std::atomic<bool> initializeClaimed_{false};
    // Live ContextHold objects on this Context; the destructor waits for none to be left.
    std::atomic<int64_t> holds_{0};
};

inline void ContextHold::Release() {
    if (context_ != nullptr) {
        context_->holds_.fetch_sub(1, std::memory_order_release);
        context_ = nullptr;
    }
}

// Runs `function` on a general-pool worker of `context` with the Context and a fresh request
// id; held until the Context is initialized. For callbacks arriving on foreign threads.
void PostFunctionCall(Context* context, std::function<void(Context*, qvnRequest)> function);

}  // namespace Platform
}  // namespace QVN
