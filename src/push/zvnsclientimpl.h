#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "push/mqtt/client.h"
#include "push/zvnsclient.h"

namespace QVN {
namespace ZVNS {

// Hands the MQTT client's log lines to the owner's logger: levels 1 to 3 as they are, any other
// level as 0.
class ZVNSLogger : public MQTT::Logger {
public:
    explicit ZVNSLogger(std::shared_ptr<ZVNS::Logger> logger) : logger_(std::move(logger)) {}
    bool ShouldLog(int level) override;
    void LogMessage(int level, const char* text) override;

private:
    static int Level(int level) { return level >= 1 && level <= 3 ? level : 0; }
    std::shared_ptr<ZVNS::Logger> logger_;
};

// Always held by shared ownership: the MQTT callbacks refer to it weakly.
class ClientImpl : public Client {
public:
    explicit ClientImpl(std::unique_ptr<MQTT::Client> mqtt);
    ~ClientImpl() override;
    ClientImpl(const ClientImpl&) = delete;
    ClientImpl& operator=(const ClientImpl&) = delete;

    void Start() override;
    MQTT::Configuration& MqttConfiguration() override;
    void SetPackageName(std::string packageName) override;
    void SetCredentials(Credentials credentials) override;
    void SetStatusCallback(StatusCallback callback) override;
    void SetPushTokenCallback(PushTokenCallback callback) override;
    void SetMessageCallback(MessageCallback callback) override;
    void SetLogger(std::unique_ptr<Logger> logger) override;

    // Registers OnConnect and OnMessage with the MQTT client (the factory does, once).
    void ConnectMqttCallbacks(const std::shared_ptr<ClientImpl>& self);

    // The MQTT client's callbacks (network thread).
    void OnConnect(MQTT::Status status, const char* connackText);
    void OnMessage(const std::string& topic, const std::string& payload);

private:
    void Log(int level, int line, const char* format, ...) __attribute__((format(printf, 4, 5)));
    bool WantsLog(int level);

    std::unique_ptr<MQTT::Client> mqtt_;
    std::mutex mutex_;  // guards everything below
    std::string packageName_;
    Credentials credentials_;
    std::shared_ptr<Logger> logger_;
    StatusCallback statusCallback_;
    PushTokenCallback pushTokenCallback_;
    MessageCallback messageCallback_;
    int64_t connectionKey_ = -1;  // of the last credentials that came in a CONNACK
};

}  // namespace ZVNS
}  // namespace QVN
