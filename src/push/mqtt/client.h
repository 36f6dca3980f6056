#pragma once

// The MQTT client the push client runs on: one connection kept alive on a thread of its own,
// with reconnects after an exponential back-off.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace QVN {
namespace MQTT {

// What the connect callback is told.
enum class Status : int {
    Connected = 0,              // CONNACK return code 0
    ConnectFailed = 1,          // the TCP/TLS connection or the sending of CONNECT failed
    Refused = 2,                // CONNACK return code 1, 2, 3 or above 5
    RefusedBadCredentials = 3,  // CONNACK return code 4 or 5
};

// Receives the client's log lines. Levels: 0 debug, 1 info, 2 warning, 3 error. A line is
// formatted only when ShouldLog answers true for its level.
class Logger {
public:
    virtual ~Logger() = default;
    virtual bool ShouldLog(int level) = 0;
    virtual void LogMessage(int level, const char* text) = 0;
};

// Connection settings; each setter returns the configuration so that calls can be chained.
// Adjust before Start.
class Configuration {
public:
    virtual ~Configuration() = default;
    virtual Configuration& SetServer(const std::string& host, int port) = 0;
    virtual Configuration& SetKeepAlive(int64_t seconds) = 0;
    // A fixed client id; empty: a random id per protocol context.
    virtual Configuration& SetClientId(const std::string& clientId) = 0;
    // The first characters of random client ids.
    virtual Configuration& SetClientIdPrefix(const std::string& prefix) = 0;
    // mode 0: no TLS; 1: `value` is a CA file; 2: a CA directory; 3: PEM text in memory.
    // insecure 1: neither peer nor host name is checked; 0: both are.
    virtual Configuration& SetTls(int mode, const std::string& value, int insecure) = 0;
    virtual Configuration& SetReconnectBackoff(int64_t initialMs, int64_t maxMs) = 0;
};

using ConnectCallback = std::function<void(Status status, const char* connackText)>;
using MessageCallback = std::function<void(const std::string& topic, const std::string& payload)>;
using SubscribedCallback = std::function<void()>;

class Client {
public:
    // Stops the network thread (without waiting for a back-off delay) and joins it. Must not
    // run on the network thread.
    virtual ~Client() = default;
    // Starts the network thread; later calls do nothing.
    virtual void Start() = 0;
    // Publishes with retain set. False when refused (then a reconnect is requested). Run on the
    // network thread (from a callback).
    virtual bool Publish(const std::string& topic, int qos, const std::string& payload) = 0;
    // Subscribes to one topic filter; true only when the request was queued. Run on the network
    // thread (from a callback).
    virtual bool Subscribe(const std::string& topic, int qos) = 0;
    virtual Configuration& GetConfiguration() = 0;
    // User name and password for the next connection attempt.
    virtual void SetCredentials(const std::string& username, const std::string& password) = 0;
    virtual void SetConnectCallback(ConnectCallback callback) = 0;
    virtual void SetMessageCallback(MessageCallback callback) = 0;
    virtual void SetSubscribedCallback(SubscribedCallback callback) = 0;
    virtual void SetLogger(std::unique_ptr<Logger> logger) = 0;
    // Publish, after dropping the QoS 1 and 2 messages of the same topic that the server has
    // not yet taken (not yet sent, or sent and unacknowledged, as after failed connections): at
    // most the latest of them stays pending. Run on the network thread (from a callback).
    virtual bool PublishLatest(const std::string& topic, int qos, const std::string& payload) = 0;
};

// A new client. The first one made in the process initializes the protocol library.
std::unique_ptr<Client> CreateClient();

}  // namespace MQTT
}  // namespace QVN
