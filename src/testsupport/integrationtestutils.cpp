/*
 * Keeps several Contexts alive in one process and switches the process-wide pointer between them.
 * A single mutex-guarded state holds the registry that owns the Contexts, the base Context and the
 * test users; start-ups put Contexts in, resets and teardowns take them out. InitTestPlatform has
 * to run first, since test users are created on the base Context and their tokens then serve as
 * keys for further Contexts. Where both locks are needed, the initialization lock is taken before
 * the state mutex. Contexts are destroyed with the state mutex released.
 */
#include "testsupport/integrationtestutils.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/helpers.h"
#include "base/json.h"
#include "base/log.h"
#include "base/secretmask.h"
#include "http/curlhttpclient.h"
#include "messages/message.h"
#include "models/testuser.h"
#include "qvn_Message.h"
#include "runtime/threadpoolrequestprocessor.h"
#include "services/contextservices.h"
#include "standalone/standalone_init.h"
#include "standalone/teststandaloneplatform.h"
#include "testidentities_values.h"
#include "webapi/httprequest.h"

namespace QVN {
namespace Platform {

namespace {

constexpr const char* kNotInitialized = "Context::Get: Called before context was initialized";
// Also the grain of a timeout: the deadline is looked at after a sleep, so a wait can overrun by
// about one period.
constexpr auto kPollPeriod = std::chrono::milliseconds(16);
constexpr int kPushTokenWaitSeconds = 10;
constexpr int64_t kTestUserReplyTimeoutMs = 30000;

// The built-in test identities (build settings). The registry keys their Contexts by the
// address of these texts.
const char kTestAppToken0[] = QVN_SETTING_TEST_APP_TOKEN_0;
// Two named arrays have different addresses even when both settings hold the same text, so the two
// identities cannot share a registry entry.
const char kTestAppToken1[] = QVN_SETTING_TEST_APP_TOKEN_1;

struct TestIdentity {
    uint64_t applicationId;
    const char* token;
};

// Answers null outside 0 and 1, which InitTestPlatform turns into its exception. The bounds are
// written out by hand and must change together with the table, as they guard the index.
const TestIdentity* FindTestIdentity(int32_t sdkType) {
    static const TestIdentity kIdentities[] = {
        {QVN_SETTING_TEST_APP_ID_0, kTestAppToken0},
        {QVN_SETTING_TEST_APP_ID_1, kTestAppToken1},
    };
    if (sdkType < 0 || sdkType > 1) return nullptr;
    return &kIdentities[sdkType];
}

using Registry = std::map<const void*, std::unique_ptr<Context>>;

// The mutex guards every other member. The registry and the user list own their objects.
struct TestState {
    std::mutex mutex;
    Registry registry;
    // Borrowed from the registry, so whoever takes that Context out has to clear this pointer
    // under the same lock.
    Context* base = nullptr;
    std::vector<std::unique_ptr<TestUser>> users;
    TestPlatformSeams seams = DefaultTestPlatformSeams();
};

// Built on first use, which keeps it independent of the initialization order of other static
// objects.
TestState& State() {
    static TestState state;
    return state;
}

// Moves the entry holding `context` out of the registry (null when it has none).
std::unique_ptr<Context> TakeEntry(Registry& registry, const Context* context) {
    // A linear search, because the map is keyed by token address and not by Context. The caller
    // holds the state mutex.
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        if (it->second.get() == context) {
            // Moved out before the erase, which would otherwise destroy the Context right here,
            // under the caller's lock.
            std::unique_ptr<Context> owned = std::move(it->second);
            registry.erase(it);
            return owned;
        }
    }
    return nullptr;
}

// Compares addresses and never dereferences `context`, so a pointer to a Context that is already
// destroyed may be passed.
bool IsRegistered(const Context* context) {
    TestState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    for (const auto& entry : state.registry) {
        if (entry.second.get() == context) return true;
    }
    return false;
}

// Registered Contexts are destroyed at process exit before the process-wide pieces their
// components use (the transfer library, for one) are torn down: the handler is registered once
// a Context has been built, so it runs before their static destructors.
void DestroyRegisteredAtExit() {
    // The entries are swapped into this local and destroyed after the lock is released:
    // UnregisterTestContext, which teardown calls, takes the same non-recursive mutex. By then it
    // finds no entry and leaves ownership alone.
    Registry registry;
    TestState& state = State();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        registry.swap(state.registry);
        state.base = nullptr;
    }
    registry.clear();
}

void EnsureExitCleanup() {
    // The initializer of a local static runs once, so repeated calls register a single handler.
    static const bool registered = (std::atexit(&DestroyRegisteredAtExit), true);
    (void)registered;
}

// Stores `context` under `key`. A different Context stored there before is destroyed; the same
// one stays. A Context registered under another key moves here, so that no two entries own it.
void Register(const void* key, Context* context) {
    // The callers have read the seams by now, so the state already exists. Exit handlers and
    // static destructors run in reverse order, hence this handler runs while the state is still
    // alive.
    EnsureExitCleanup();
    std::unique_ptr<Context> replaced;
    TestState& state = State();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        for (auto it = state.registry.begin(); it != state.registry.end();) {
            if (it->first != key && it->second.get() == context) {
                // Released, not destroyed: the Context lives on and the slot below becomes its
                // owner.
                it->second.release();
                it = state.registry.erase(it);
            } else {
                ++it;
            }
        }
        std::unique_ptr<Context>& slot = state.registry[key];
        // Without this test, storing the same Context again would leave both `replaced` and the
        // slot owning it, and the reset at the end would destroy a Context that is still
        // registered.
        if (slot.get() != context) {
            replaced = std::move(slot);
            slot.reset(context);
        }
        // Cleared before the lock is released, so that no reader gets a base Context that is about
        // to be destroyed.
        if (replaced != nullptr && state.base == replaced.get()) state.base = nullptr;
    }
    replaced.reset();
}

// Uses find and not the index operator, so a miss answers null without leaving an empty entry
// behind.
Context* FindRegistered(const void* key) {
    TestState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto it = state.registry.find(key);
    return it != state.registry.end() ? it->second.get() : nullptr;
}

// Returns a copy so that the seams can be called without the lock. A wait in progress keeps its
// copy even if the seams are replaced meanwhile.
TestPlatformSeams CurrentSeams() {
    TestState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.seams;
}

// Makes `remembered` the process-wide Context again when it goes out of scope. With
// `destroyStray`, a Context it replaces that is neither the remembered one nor registered (what
// a failed start-up left behind) is destroyed.
class RestoreCurrentContext {
public:
    // Changes nothing yet; the pointer is exchanged in the destructor. Create it before the first
    // exchange, so that an exception in between still restores.
    RestoreCurrentContext(Context* remembered, bool destroyStray)
        : remembered_(remembered), destroyStray_(destroyStray) {}
    ~RestoreCurrentContext() {
        // Stays null when the exchange throws, and then nothing is deleted below.
        Context* replaced = nullptr;
        // An exception leaving a destructor would end the process, so it is caught here.
        try {
            std::lock_guard<std::mutex> lock(Context::InitializationLock());
            replaced = Context::ExchangePublished(remembered_);
        } catch (...) {
            ScopeGuardWarnAboutToCrash();
        }
        if (destroyStray_ && replaced != nullptr && replaced != remembered_ &&
            !IsRegistered(replaced)) {
            delete replaced;
        }
    }
    RestoreCurrentContext(const RestoreCurrentContext&) = delete;
    RestoreCurrentContext& operator=(const RestoreCurrentContext&) = delete;

private:
    Context* remembered_;
    bool destroyStray_;
};

template <class Matches>
qvnMessage* GetMessageSync(int64_t timeoutMs, Matches matches) {
    TestPlatformSeams seams = CurrentSeams();
    auto now = seams.now ? seams.now : [] { return std::chrono::steady_clock::now(); };
    auto sleep = seams.sleep ? seams.sleep : [](std::chrono::milliseconds period) {
        std::this_thread::sleep_for(period);
    };
    // The queue is tried at least once, even with a timeout of 0. With 30 ms the pops come at
    // about 0 and 16 ms; after the second sleep the clock reads 32, and the wait throws.
    const auto deadline = now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        qvnMessageHandle message = qvn_PopMessage();
        if (message != nullptr) {
            if (matches(message)) return message;
            qvn_FreeMessage(message);
        }
        sleep(kPollPeriod);
        if (now() >= deadline) {
            throw QVNPlatformException("Message not found");
        }
    }
}

}  // namespace

// ---- ContextBuilder ------------------------------------------------------------------------

Context* ContextBuilder::Build() {
    // Has to be read while the builder still holds the back end, which is moved away in the last
    // statement.
    const bool firstFlag = platform != nullptr ? platform->GetInitialAudioFlag() : false;
    audioManager = MakeOwned<AudioManager>(firstFlag, true);
    makeServices = &MakeContextServices;
    // Set before the Context exists, so that a teardown during a failed initialization already
    // finds the hook.
    SetContextTeardownHook(&UnregisterTestContext);
    // The cast passes on the component part alone. The options are borrowed pointers and must stay
    // valid for the whole call.
    return Context::CreateAndInitialize(std::move(requestProcessor),
                                        std::move(static_cast<ContextComponents&>(*this)), options,
                                        optionCount);
}

// ---- Seams ---------------------------------------------------------------------------------

TestPlatformSeams DefaultTestPlatformSeams() {
    TestPlatformSeams seams;
    seams.makeHttpClient = [](const std::string& userAgent) -> std::unique_ptr<HttpClient> {
        return std::make_unique<CurlHttpClient>(userAgent);
    };
    seams.startStandalone = [](std::unique_ptr<PlatformIntegration> platform) {
        // The start-up wants a maker, so the lambda gives the back end away by move: a second call
        // would yield null. Capturing by reference works because the start-up finishes before this
        // function returns.
        InitializeWithAccessTokenSync([&platform] { return std::move(platform); });
    };
    seams.makeTestPlatform = [](uint64_t applicationId, const char* token,
                                bool partyChat) -> std::unique_ptr<PlatformIntegration> {
        auto platform = std::make_unique<TestStandalonePlatform>(applicationId, token);
        platform->SetPartyChatSupported(partyChat);
        return platform;
    };
    // The clock members stay empty, which the message waits read as the steady clock.
    return seams;
}

// Replaces the whole set. Members left empty are not filled from the defaults, and the start-up
// functions throw when a maker they need is empty.
void SetTestPlatformSeams(TestPlatformSeams seams) {
    TestState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.seams = std::move(seams);
}

// ---- Test Contexts -------------------------------------------------------------------------

void InitTestPlatform(int32_t sdkType) {
    const TestIdentity* identity = FindTestIdentity(sdkType);
    if (identity == nullptr) throw std::runtime_error("Unknown SdkType");
    TestPlatformSeams seams = CurrentSeams();
    if (!seams.makeTestPlatform || !seams.makeHttpClient) {
        throw QVNPlatformException("The test platform is not available in this build");
    }

    ContextBuilder builder;
    builder.platform = seams.makeTestPlatform(identity->applicationId, identity->token, false);
    // Needs the back end from the line above, because the user agent is asked of it.
    builder.httpClient = seams.makeHttpClient(builder.platform->GetUserAgent());
    builder.requestProcessor = std::make_unique<ThreadPoolRequestProcessors>(8, 1);
    builder.Build();

    Context* context = Context::GetPublished();
    if (context == nullptr || !context->IsInitialized()) {
        throw QVNPlatformException(kNotInitialized);
    }
    // Comes before the base pointer is set: when this identity is initialized a second time,
    // Register destroys the earlier Context and clears the base pointer if it named that one. It
    // also locks the mutex itself, so the lock is taken afterwards.
    Register(identity->token, context);
    TestState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.base = context;
}

Context* GetTestContextForUser(uint64_t applicationId, const char* accessToken, bool partyChat) {
    if (accessToken == nullptr) throw QVNPlatformException("No access token for the test user");
    // A hit returns at once: no current Context is needed, and the application id and party chat
    // flag of this call have no effect.
    if (Context* registered = FindRegistered(accessToken)) return registered;

    Context* remembered = Context::Get();
    TestPlatformSeams seams = CurrentSeams();
    if (!seams.makeTestPlatform || !seams.startStandalone) {
        throw QVNPlatformException("The test platform is not available in this build");
    }
    // From here on each exit restores the remembered Context, so this stands before the pointer is
    // cleared.
    RestoreCurrentContext restore(remembered, true);
    {
        std::lock_guard<std::mutex> lock(Context::InitializationLock());
        // With the pointer empty, a start-up that publishes nothing makes Context::Get throw
        // below. Otherwise the remembered Context would be registered under this user's token.
        Context::ExchangePublished(nullptr);
    }
    seams.startStandalone(seams.makeTestPlatform(applicationId, accessToken, partyChat));
    // Waits on the current Context, so it has to run before `restore` puts the old one back.
    WaitForPushToken();
    Context* context = Context::Get();
    // Must happen before `restore` goes out of scope, which would delete the new Context as a
    // stray while it is unregistered.
    Register(accessToken, context);
    return context;
}

void WaitForPushToken() {
    Context* context = Context::Get();
    NotificationHandler* handler = context->GetNotificationHandler();
    // A Context without a handler has nothing to wait for. A timeout is only logged, so the caller
    // carries on with the Context.
    if (handler != nullptr && !handler->WaitForPushTokenRegistration(kPushTokenWaitSeconds)) {
        Log(__FILE__, "Timed out waiting for a push token");
    }
}

void RunWithBaseTestContext(const std::function<void(Context* base)>& body) {
    Context* remembered = Context::Get();
    RestoreCurrentContext restore(remembered, false);
    Context* base = nullptr;
    {
        // The base Context is read and published under one hold of the lock, so no other exchange
        // under that lock can come between.
        std::lock_guard<std::mutex> lock(Context::InitializationLock());
        base = GetBaseTestContext();
        Context::ExchangePublished(base);
    }
    // Checked after the exchange; `restore` undoes even a published null when this throws.
    if (base == nullptr || !base->IsInitialized()) throw QVNPlatformException(kNotInitialized);
    body(base);
}

Context* GetBaseTestContext() {
    TestState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.base;
}

// ---- Message waits -------------------------------------------------------------------------

qvnMessage* GetMessageSyncByType(int32_t type, int64_t timeoutMs) {
    return GetMessageSync(timeoutMs, [type](qvnMessageHandle message) {
        return qvn_Message_GetType(message) == static_cast<qvnMessageType>(type);
    });
}

qvnMessage* GetMessageSyncByRequestId(qvnRequest requestId, int64_t timeoutMs) {
    return GetMessageSync(timeoutMs, [requestId](qvnMessageHandle message) {
        return qvn_Message_GetRequestID(message) == requestId;
    });
}

// ---- Test users, reset and teardown ----------------------------------------------------------

TestUser* KeepTestUser(std::unique_ptr<TestUser> user) {
    TestState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Growing the vector moves the owning pointers, not the users, so handed-out pointers and the
    // token addresses used as keys stay valid.
    state.users.push_back(std::move(user));
    return state.users.back().get();
}

size_t TestUserCount() {
    TestState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.users.size();
}

TestUser* ParseTestUserReply(qvnMessage* message) {
    if (message == nullptr) return nullptr;
    qvnMessage* native = message->GetNativeMessage();
    if (native->IsError()) {
        const Error* error = native->GetError();
        // Both texts come from the server's reply and are masked before they reach the log.
        Log(__FILE__, "%d %d %s %s", error->code, error->httpCode,
            MaskSecretsInJson(error->message).c_str(),
            MaskSecretsInJson(error->displayableMessage).c_str());
        return nullptr;
    }
    Json::Value root;
    const char* text = native->GetString();
    if (text == nullptr || !ParseJson(std::string(text), root)) return nullptr;
    auto user = std::make_unique<TestUser>();
    // A user that cannot be read is freed here and never enters the list.
    if (!user->deserialize(root)) return nullptr;
    return KeepTestUser(std::move(user));
}

TestUser* CreateTestUserAsAdmin(std::unique_ptr<HttpRequest> request) {
    TestUser* user = nullptr;
    RunWithBaseTestContext([&](Context* base) {
        const qvnRequest id = base->ProcessRequest(std::move(request));
        // The base Context is current, so its queue is the one polled. The smart pointer frees the
        // reply even when the code below throws.
        std::unique_ptr<qvnMessage> reply(GetMessageSyncByRequestId(id, kTestUserReplyTimeoutMs));
        user = ParseTestUserReply(reply.get());
        if (user == nullptr) throw QVNPlatformException("Failed to create test user");
    });
    return user;
}

// The key is the address of the characters inside the user's string. Changing that string could
// move them, and the next call would then build a second Context.
Context* GetTestContextForTestUser(TestUser* user) {
    if (user == nullptr) return nullptr;
    return GetTestContextForUser(0, user->access_token_.c_str(), false);
}

Context* GetTestContextForTestUserFriend(TestUser* user) {
    if (user == nullptr) return nullptr;
    // An empty token would start a Context signed in as nobody.
    if (user->friend_access_token_.empty()) {
        throw QVNPlatformException("The test user has no friend");
    }
    // The friend's token is a separate string with its own address, so user and friend get
    // separate Contexts.
    return GetTestContextForUser(0, user->friend_access_token_.c_str(), false);
}

bool SetCurrentTestContext(Context* context) {
    if (context == nullptr) return false;
    std::lock_guard<std::mutex> lock(Context::InitializationLock());
    // Check and exchange share one hold of the initialization lock.
    if (!IsRegistered(context)) return false;
    Context::ExchangePublished(context);
    return true;
}

void DestroyGlobalContext() {
    Context* current = nullptr;
    {
        std::lock_guard<std::mutex> lock(Context::InitializationLock());
        Context* published = Context::GetPublished();
        if (published == nullptr || !published->IsInitialized()) return;
        // Unpublished before the destruction, so that nobody can fetch a Context that is going
        // away.
        Context::ExchangePublished(nullptr);
        current = published;
    }
    // Destroyed outside the locks: destroying a Context joins its workers.
    std::unique_ptr<Context> owned;
    TestState& state = State();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        owned = TakeEntry(state.registry, current);
        // A Context without a registry entry is adopted here, so both cases end in the same reset.
        if (owned == nullptr) owned.reset(current);
        if (state.base == current) state.base = nullptr;
    }
    owned.reset();
}

void ResetTestPlatform() {
    // Goes first so that an initialized current Context is unpublished before the registry is
    // emptied; otherwise the process-wide pointer could be left dangling.
    DestroyGlobalContext();
    Registry registry;
    std::vector<std::unique_ptr<TestUser>> users;
    TestState& state = State();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        registry.swap(state.registry);
        users.swap(state.users);
        state.base = nullptr;
    }
    // Contexts go before users because their keys point into the users' token strings. Leaving it
    // to scope exit would reverse this order.
    registry.clear();
    users.clear();
}

void UnregisterTestContext(Context* context) {
    if (context == nullptr) return;
    TestState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Gives up ownership without destroying, as the teardown does that. When the entry was already
    // taken, this releases an empty pointer and has no effect.
    TakeEntry(state.registry, context).release();
    if (state.base == context) state.base = nullptr;
}

}  // namespace Platform
}  // namespace QVN
