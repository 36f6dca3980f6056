/*
 * Keeps one MQTT connection up on a thread of its own. Start launches Run, which makes a protocol
 * context, connects it, pumps Loop until an error or a state change, waits out a growing delay and
 * tries again. The protocol library answers through static handlers that get the client back as
 * `self`, copy the user's callback under callbackMutex_ and call it unlocked. state_ links the
 * threads, and kStopping is final. The network thread reads the configuration without a lock, so
 * it must be complete before Start; credentials, callbacks and logger have locks and may change
 * later.
 */
#include "push/mqtt/clientimpl.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <utility>

#include "base/secretmask.h"
#include "push/mqtt/logline.h"

#ifndef QVN_PUSH_HOST
#define QVN_PUSH_HOST "push.quiven.com"
#endif

// Expands to a plain Log call, so `client->MQTT_LOG(...)` works in the static handlers too, and
// __LINE__ is that of the caller.
#define MQTT_LOG(level, ...) Log(level, __LINE__, __VA_ARGS__)

namespace QVN {
namespace MQTT {

namespace {

constexpr size_t kClientIdLength = 23;
constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

}  // namespace

ConfigurationImpl::ConfigurationImpl() : host(QVN_PUSH_HOST) {}

Configuration& ConfigurationImpl::SetServer(const std::string& newHost, int newPort) {
    host = newHost;
    port = newPort;
    return *this;
}

Configuration& ConfigurationImpl::SetKeepAlive(int64_t seconds) {
    keepAliveSeconds = seconds;
    return *this;
}

Configuration& ConfigurationImpl::SetClientId(const std::string& id) {
    clientId = id;
    return *this;
}

Configuration& ConfigurationImpl::SetClientIdPrefix(const std::string& prefix) {
    clientIdPrefix = prefix;
    return *this;
}

Configuration& ConfigurationImpl::SetTls(int mode, const std::string& value, int insecure) {
    tlsMode = mode;
    tlsValue = value;
    tlsInsecure = insecure;
    return *this;
}

Configuration& ConfigurationImpl::SetReconnectBackoff(int64_t initialMs, int64_t maxMs) {
    backoffInitialMs = initialMs;
    backoffMaxMs = maxMs;
    return *this;
}

bool BackoffTimer::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                           int64_t delayMs, const std::function<bool()>& stopped) {
    // Without a delay the answer still comes from `stopped`, so a client being destroyed is
    // noticed even with a back-off of 0.
    if (delayMs <= 0) return stopped();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    // The fixed deadline keeps spurious wake-ups from lengthening the wait. The lock is released
    // meanwhile, which lets the destructor take it to set kStopping. On a timeout the result is a
    // last call of `stopped`.
    return wake.wait_until(lock, deadline, stopped);
}

std::unique_ptr<Client> CreateClient() {
    return std::make_unique<ClientImpl>();
}

ClientImpl::ClientImpl(std::unique_ptr<BackoffTimer> timer)
    : timer_(timer ? std::move(timer) : std::make_unique<BackoffTimer>()) {
    Protocol::LibInit();
    std::random_device device;
    const uint32_t now =
        static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count());
    // The clock is mixed in so that client ids still differ between runs where random_device
    // yields a fixed sequence.
    std::seed_seq seed{static_cast<uint32_t>(device()), now};
    random_.seed(seed);
}

ClientImpl::~ClientImpl() {
    {
        // Storing under the mutex of the back-off wait prevents a lost wake-up: the network thread
        // either sees kStopping when it tests its condition or is already waiting when notify_all
        // comes.
        std::lock_guard<std::mutex> lock(stateMutex_);
        state_.store(kStopping);
    }
    {
        // Wakes the loop and makes a connection attempt under way give up at once (a name
        // look-up or a TCP handshake that the server never answers would otherwise hold the
        // join). A context made after this point is never connected: the network thread sees
        // the stopping state first.
        std::lock_guard<std::mutex> lock(contextMutex_);
        if (context_ != nullptr) Protocol::Abandon(context_);
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            // Destroying the client from its own callback cannot end well.
            fprintf(stderr, "MQTT client destroyed on its own network thread\n");
            std::terminate();
        }
        thread_.join();
    }
    // Only after the join, because Run uses the context without holding contextMutex_.
    Protocol::Destroy(context_);
    context_ = nullptr;
}

void ClientImpl::Start() {
    // The lock makes test and change one step, so two simultaneous calls start one thread. The
    // state never returns to kIdle.
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (state_.load() != kIdle) return;
    state_.store(kStarted);
    thread_ = std::thread([this] { Run(); });
}

void ClientImpl::SetState(int state) {
    int current = state_.load();
    // A failed exchange reloads `current`, so a stop that slips in between wins: with 3 read and 4
    // (kStopping) stored meanwhile, the exchange 3 to 5 fails, `current` becomes 4 and the loop
    // ends.
    while (current != kStopping && !state_.compare_exchange_weak(current, state)) {
    }
}

bool ClientImpl::Publish(const std::string& topic, int qos, const std::string& payload) {
    int rc = Protocol::Publish(context_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                               payload.data(), qos, true);
    if (rc == Protocol::kErrSuccess) return true;
    MQTT_LOG(3, "Failed to publish a message: %d (%s)", rc, Protocol::ErrorText(rc));
    // Any error code asks for a reconnect, whereas Subscribe does so for a missing connection
    // only. Nothing is torn down here, since the caller is inside a callback; Run sees the state
    // once control is back in its loop.
    SetState(kReconnectRequested);
    return false;
}

bool ClientImpl::PublishLatest(const std::string& topic, int qos, const std::string& payload) {
    // Must come before Publish, or the new message would be dropped with the old ones.
    Protocol::DropPending(context_, topic.c_str());
    return Publish(topic, qos, payload);
}

bool ClientImpl::Subscribe(const std::string& topic, int qos) {
    int rc = Protocol::Subscribe(context_, nullptr, topic.c_str(), qos);
    if (rc == Protocol::kErrNoConn) {
        MQTT_LOG(3, "Failed to subscribe to a channel (no connection): %d (%s)", rc,
                 Protocol::ErrorText(rc));
        SetState(kReconnectRequested);
    } else if (rc != Protocol::kErrSuccess) {
        MQTT_LOG(3, "Failed to subscribe to a channel: %d (%s)", rc, Protocol::ErrorText(rc));
    }
    // True says nothing about the server's answer, which arrives later through OnSubscribe.
    return rc == Protocol::kErrSuccess;
}

void ClientImpl::SetCredentials(const std::string& username, const std::string& password) {
    // One lock for both strings, so a connection attempt never pairs a new name with an old
    // password. A live connection is left as it is.
    std::lock_guard<std::mutex> lock(credentialsMutex_);
    username_ = username;
    password_ = password;
}

void ClientImpl::SetConnectCallback(ConnectCallback callback) {
    // A handler that has already copied the old callback may still run it after this returns, so
    // what the old one captures must live on. The same holds for the other callback setters.
    std::lock_guard<std::mutex> lock(callbackMutex_);
    connectCallback_ = std::move(callback);
}

void ClientImpl::SetMessageCallback(MessageCallback callback) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    messageCallback_ = std::move(callback);
}

void ClientImpl::SetSubscribedCallback(SubscribedCallback callback) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    subscribedCallback_ = std::move(callback);
}

void ClientImpl::SetLogger(std::unique_ptr<Logger> logger) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    // Held as a shared_ptr from here on: a thread that is just logging keeps the replaced logger
    // alive until its line is out.
    logger_ = std::move(logger);
}

bool ClientImpl::WantsLog(int level) {
    std::shared_ptr<Logger> logger;
    {
        std::lock_guard<std::mutex> lock(callbackMutex_);
        logger = logger_;
    }
    return logger && logger->ShouldLog(level);
}

// Takes callbackMutex_, which is not recursive, so it must not be called with that mutex held. The
// logger itself is called unlocked. Text beyond 2047 characters is cut off.
void ClientImpl::Log(int level, int line, const char* format, ...) {
    std::shared_ptr<Logger> logger;
    {
        std::lock_guard<std::mutex> lock(callbackMutex_);
        logger = logger_;
    }
    if (!logger || !logger->ShouldLog(level)) return;
    char buffer[2048];
    va_list args;
    va_start(args, format);
    const bool formatted = FormatSourceLine(buffer, sizeof(buffer), __FILE__, line, format, args);
    va_end(args);
    if (formatted) logger->LogMessage(level, buffer);
}

bool FormatSourceLine(char* buffer, size_t size, const char* file, int line, const char* format,
                      va_list args) {
    const char* base = file;
    for (const char* p = file; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') base = p + 1;
    }
    const int used = snprintf(buffer, size, "%s:%d ", base, line);
    if (used < 0) return false;
    // snprintf returns the length it wanted, not what fitted. The 9-character prefix "c.cpp:12 "
    // in a buffer of 8 gives 9, and writing at buffer + 9 would be out of bounds; the cut prefix
    // then stands alone.
    if (static_cast<size_t>(used) < size) {
        vsnprintf(buffer + used, size - static_cast<size_t>(used), format, args);
    }
    return true;
}

// The prefix counts towards the 23 characters and is never shortened: one of 5 leaves 18 random
// ones, one of 23 or more leaves none.
std::string ClientImpl::RandomClientId() {
    std::string id = config_.clientIdPrefix;
    // The bounds are inclusive and sizeof counts the closing null: 63 - 2 = 61 is the index of the
    // last of the 62 characters.
    std::uniform_int_distribution<size_t> pick(0, sizeof(kAlphabet) - 2);
    while (id.size() < kClientIdLength) id.push_back(kAlphabet[pick(random_)]);
    return id;
}

// Sets the context up in a local variable and stores it last, so the destructor never meets a
// half-configured one. On failure context_ stays null.
bool ClientImpl::CreateContext() {
    const std::string id = config_.clientId.empty() ? RandomClientId() : config_.clientId;
    Protocol::Context* context = Protocol::Create(id.c_str(), true, this);
    if (context == nullptr) return false;
    if (config_.tlsMode >= 1 && config_.tlsMode <= 3) {
        const char* value = config_.tlsValue.c_str();
        // Exactly one of the three sources is non-null, chosen by the mode.
        int rc = Protocol::TlsSet(
            context, config_.tlsMode == 1 ? value : nullptr, config_.tlsMode == 2 ? value : nullptr,
            config_.tlsMode == 3 ? value : nullptr, nullptr, nullptr, nullptr);
        if (rc == Protocol::kErrSuccess) {
            rc = Protocol::TlsInsecureSet(context, config_.tlsInsecure == 1);
        }
        if (rc == Protocol::kErrSuccess) {
            // One setting drives two opposite switches: tlsInsecure 0 passes false above and true
            // here, 1 passes true and then false.
            rc = Protocol::TlsOptsSet(context, config_.tlsInsecure == 0, nullptr, nullptr);
        }
        if (rc != Protocol::kErrSuccess) {
            Protocol::Destroy(context);
            return false;
        }
    }
    Protocol::ThreadedSet(context, true);
    Protocol::SetConnectCallback(context, &ClientImpl::OnConnect);
    Protocol::SetSubscribeCallback(context, &ClientImpl::OnSubscribe);
    Protocol::SetMessageCallback(context, &ClientImpl::OnMessage);
    Protocol::SetLogCallback(context, &ClientImpl::OnLog);
    std::lock_guard<std::mutex> lock(contextMutex_);
    context_ = context;
    return true;
}

void ClientImpl::ConnectContext(bool reconnect) {
    {
        std::lock_guard<std::mutex> lock(credentialsMutex_);
        Protocol::SetCredentials(context_, username_.c_str(), password_.c_str());
    }
    // Also clears a kReconnectRequested left from the last round, which would otherwise end Run's
    // inner loop at once. If the client is stopping, the state stays kStopping and the next line
    // gives up before connecting.
    SetState(kConnecting);
    if (state_.load() == kStopping) return;
    int rc;
    if (reconnect) {
        rc = Protocol::Reconnect(context_);
    } else {
        rc = Protocol::Connect(context_, config_.host.c_str(), config_.port,
                               static_cast<int>(config_.keepAliveSeconds));
    }
    // An attempt given up because the client is being destroyed is no failure to report.
    if (rc > Protocol::kErrSuccess && state_.load() != kStopping) {
        const std::string text = Protocol::ErrorText(rc);
        MQTT_LOG(3, "Failed to connect to the MQTT server (%s:%d): %d %s", config_.host.c_str(),
                 config_.port, rc, text.c_str());
        ConnectCallback callback;
        {
            std::lock_guard<std::mutex> lock(callbackMutex_);
            callback = connectCallback_;
        }
        if (callback) callback(Status::ConnectFailed, nullptr);
    }
}

void ClientImpl::Run() {
    // The back-off settings are copied once, so changing them after the thread has started has no
    // effect.
    backoff_ = Backoff{config_.backoffInitialMs, config_.backoffMaxMs, 2, config_.backoffInitialMs};
    bool reconnect = false;
    for (;;) {
        // A refused random id needs a new context, since the id is fixed when a context is
        // created. With a configured id the same context is kept and reconnected. The lock keeps
        // the destructor from abandoning a context that is being destroyed.
        if (recreate_ && config_.clientId.empty()) {
            std::lock_guard<std::mutex> lock(contextMutex_);
            Protocol::Destroy(context_);
            context_ = nullptr;
            recreate_ = false;
            reconnect = false;
        }
        // A failed creation ends the thread, while a failed connection goes on to the back-off.
        if (context_ == nullptr && !CreateContext()) return;
        ConnectContext(reconnect);
        // The product is clamped as 64 bits before the cast: 30 s gives 30000 ms, 3000000 s would
        // give 3000000000 and is held at 2147483647.
        const int waitMs = static_cast<int>(
            std::min<int64_t>(config_.keepAliveSeconds * 1000, std::numeric_limits<int>::max()));
        while (state_.load() != kStopping && state_.load() != kReconnectRequested) {
            if (Protocol::Loop(context_, waitMs, 1) != Protocol::kErrSuccess) break;
        }
        if (state_.load() == kStopping) return;

        const int64_t delay = backoff_.currentMs;
        // The delay used now is taken before doubling. With 1000 and 60000 the waits are 1, 2, 4,
        // 8, 16, 32, then 60 s each time. An initial value of 0 stays 0.
        backoff_.currentMs = std::min(backoff_.maxMs, backoff_.currentMs * backoff_.multiplier);
        MQTT_LOG(0, "Reconnecting in %d ms", static_cast<int>(delay));
        {
            std::unique_lock<std::mutex> lock(stateMutex_);
            if (timer_->WaitFor(lock, wake_, delay,
                                [this] { return state_.load() == kStopping; })) {
                return;
            }
        }
        // From now on Reconnect is used, which is passed no host, port or keep-alive; only a
        // recreated context goes through Connect again.
        reconnect = true;
    }
}

void ClientImpl::OnConnect(Protocol::Context*, void* self, int rc, const char* text) {
    ClientImpl* client = static_cast<ClientImpl*>(self);
    ConnectCallback callback;
    {
        std::lock_guard<std::mutex> lock(client->callbackMutex_);
        callback = client->connectCallback_;
    }
    if (rc == 0) {
        // Set before the callback runs: a failed Publish inside it requests a reconnect, and
        // setting kConnected afterwards would wipe that out.
        client->SetState(kConnected);
        // Reset on an accepted connection only, so a server that answers but refuses still meets
        // growing delays. backoff_ needs no lock, as the network thread alone uses it.
        client->backoff_.currentMs = client->backoff_.initialMs;
        if (callback) callback(Status::Connected, text);
        return;
    }
    client->MQTT_LOG(3, "Connection rejected: %d %s", rc, Protocol::ConnackText(rc));
    Status status = Status::Refused;
    // Return code 2 means that the server rejects the client id. Run acts on the flag in its next
    // round, after the delay.
    if (rc == 2) {
        client->recreate_ = true;
    } else if (rc == 4 || rc == 5) {
        status = Status::RefusedBadCredentials;
    }
    if (callback) callback(status, nullptr);
}

void ClientImpl::OnMessage(Protocol::Context*, void* self, const Protocol::Message* message) {
    ClientImpl* client = static_cast<ClientImpl*>(self);
    const std::string topic = message->topic;
    // Built with an explicit length, so zero bytes inside the payload are kept.
    const std::string payload(reinterpret_cast<const char*>(message->payload.data()),
                              static_cast<size_t>(message->payloadLen));
    // Payloads may carry tokens (the push-token registration answer): they are masked.
    if (client->WantsLog(0)) {
        client->MQTT_LOG(0, "Received a message on %s: %s", topic.c_str(),
                         QVN::Platform::MaskSecretsInJson(payload).c_str());
    }
    MessageCallback callback;
    {
        std::lock_guard<std::mutex> lock(client->callbackMutex_);
        callback = client->messageCallback_;
    }
    if (callback) callback(topic, payload);
}

void ClientImpl::OnSubscribe(Protocol::Context*, void* self, int, int, const int*) {
    ClientImpl* client = static_cast<ClientImpl*>(self);
    client->MQTT_LOG(0, "Subscribed to a topic");
    SubscribedCallback callback;
    {
        std::lock_guard<std::mutex> lock(client->callbackMutex_);
        callback = client->subscribedCallback_;
    }
    // The callback is not told which topic was meant, so a caller with several subscriptions
    // cannot tell the answers apart.
    if (callback) callback();
}

void ClientImpl::OnLog(Protocol::Context*, void* self, int level, const char* text) {
    ClientImpl* client = static_cast<ClientImpl*>(self);
    // Levels other than warning and debug are logged as info.
    int mapped = 1;
    if (level == Protocol::kLogWarning) {
        mapped = 2;
    } else if (level == Protocol::kLogDebug) {
        mapped = 0;
    }
    // Passed as an argument, not as the format, so that percent signs in the library's text are
    // not read as conversions.
    client->MQTT_LOG(mapped, "%s", text);
}

}  // namespace MQTT
}  // namespace QVN
