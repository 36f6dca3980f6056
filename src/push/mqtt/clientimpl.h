#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "push/mqtt/client.h"
#include "push/mqtt/mqttprotocol.h"

namespace QVN {
namespace MQTT {

class ConfigurationImpl : public Configuration {
public:
    ConfigurationImpl();

    Configuration& SetServer(const std::string& host, int port) override;
    Configuration& SetKeepAlive(int64_t seconds) override;
    Configuration& SetClientId(const std::string& clientId) override;
    Configuration& SetClientIdPrefix(const std::string& prefix) override;
    Configuration& SetTls(int mode, const std::string& value, int insecure) override;
    Configuration& SetReconnectBackoff(int64_t initialMs, int64_t maxMs) override;

    std::string clientId;
    std::string clientIdPrefix;
    std::string host;
    int port = 443;
    int64_t keepAliveSeconds = 30;
    int tlsMode = 0;
    // With mode 3 the protocol context points into this text: the configuration outlives it.
    std::string tlsValue;
    int tlsInsecure = 0;
    int64_t backoffInitialMs = 1000;
    int64_t backoffMaxMs = 60000;
};

// The time seam of the reconnect back-off.
class BackoffTimer {
public:
    virtual ~BackoffTimer() = default;
    // Waits on `wake` (with `lock` held) until `delayMs` have passed or `stopped` answers true;
    // returns whether `stopped` ended the wait. No wait when delayMs <= 0.
    virtual bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                         int64_t delayMs, const std::function<bool()>& stopped);
};

class ClientImpl : public Client {
public:
    enum State : int {
        kIdle = 0,
        kStarted = 1,
        kConnecting = 2,
        kConnected = 3,
        kStopping = 4,
        kReconnectRequested = 5,
    };

    explicit ClientImpl(std::unique_ptr<BackoffTimer> timer = nullptr);
    ~ClientImpl() override;

    void Start() override;
    bool Publish(const std::string& topic, int qos, const std::string& payload) override;
    bool Subscribe(const std::string& topic, int qos) override;
    Configuration& GetConfiguration() override { return config_; }
    void SetCredentials(const std::string& username, const std::string& password) override;
    void SetConnectCallback(ConnectCallback callback) override;
    void SetMessageCallback(MessageCallback callback) override;
    void SetSubscribedCallback(SubscribedCallback callback) override;
    void SetLogger(std::unique_ptr<Logger> logger) override;
    bool PublishLatest(const std::string& topic, int qos, const std::string& payload) override;

    // A random client id: the prefix followed by alphanumerics up to 23 characters.
    std::string RandomClientId();
    int GetState() const { return state_.load(); }

private:
    struct Backoff {
        int64_t initialMs;
        int64_t maxMs;
        int64_t multiplier;
        int64_t currentMs;
    };

    void Run();
    bool CreateContext();
    void ConnectContext(bool reconnect);
    // Sets the state unless it is kStopping, which is final.
    void SetState(int state);
    bool WantsLog(int level);
    void Log(int level, int line, const char* format, ...) __attribute__((format(printf, 4, 5)));

    static void OnConnect(Protocol::Context*, void* self, int rc, const char* text);
    static void OnMessage(Protocol::Context*, void* self, const Protocol::Message* message);
    static void OnSubscribe(Protocol::Context*, void* self, int mid, int count, const int* qos);
    static void OnLog(Protocol::Context*, void* self, int level, const char* text);

    std::mutex credentialsMutex_;
    std::string username_;
    std::string password_;
    ConfigurationImpl config_;
    std::mutex callbackMutex_;  // guards the logger and the three callbacks
    std::shared_ptr<Logger> logger_;
    ConnectCallback connectCallback_;
    MessageCallback messageCallback_;
    SubscribedCallback subscribedCallback_;
    std::atomic<int> state_{kIdle};
    std::mutex stateMutex_;
    std::thread thread_;
    Backoff backoff_{0, 0, 2, 0};
    std::condition_variable wake_;
    std::mt19937 random_;
    bool recreate_ = false;
    std::unique_ptr<BackoffTimer> timer_;
    std::mutex contextMutex_;  // guards swapping the context against the destructor's wake-up
    Protocol::Context* context_ = nullptr;
};

}  // namespace MQTT
}  // namespace QVN
