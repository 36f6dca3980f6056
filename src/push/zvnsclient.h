#pragma once

// The push client: speaks the push service's protocol over one MQTT connection. It identifies
// the device in the MQTT user name, keeps the credentials the service returns in the CONNACK,
// asks for a push token after every connection and hands push tokens and notification texts
// to its owner. It knows nothing of the Context.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "push/mqtt/client.h"
#include "runtime/zvnscredentials.h"

namespace QVN {
namespace ZVNS {

// Topics of the push service (the service subscribes the client to the two it delivers on).
extern const char kRegistrationRequestTopic[];   // "/zvns_reg_req"
extern const char kRegistrationResponseTopic[];  // "/zvns_reg_resp"
extern const char kNotificationTopic[];          // "/zvns_msg"

struct PushToken {
    std::string packageName;  // "pkg_name"
    std::string token;        // "token"
};

// Implemented by the owner. Levels: 0 debug, 1 info, 2 warning, 3 error.
class Logger {
public:
    virtual ~Logger() = default;
    virtual bool ShouldLog(int level) = 0;
    virtual void LogMessage(int level, const char* text) = 0;
};

// Told after every connection attempt whose registration request was accepted: the MQTT status
// and the credentials of that CONNACK (null when it carried none).
using StatusCallback = std::function<void(MQTT::Status status, const Credentials* credentials)>;
using PushTokenCallback = std::function<void(const PushToken& token)>;
// Receives the notification text of each envelope meant for this connection.
using MessageCallback = std::function<void(const std::string& notification)>;

// Every callback runs on the MQTT network thread; the owner must not block in them.
class Client {
public:
    // Stops and joins the MQTT network thread first.
    virtual ~Client() = default;
    virtual void Start() = 0;
    // The MQTT client's settings, for adjustment before Start.
    virtual MQTT::Configuration& MqttConfiguration() = 0;
    virtual void SetPackageName(std::string packageName) = 0;
    // Takes effect at the next connection attempt.
    virtual void SetCredentials(Credentials credentials) = 0;
    virtual void SetStatusCallback(StatusCallback callback) = 0;
    virtual void SetPushTokenCallback(PushTokenCallback callback) = 0;
    virtual void SetMessageCallback(MessageCallback callback) = 0;
    virtual void SetLogger(std::unique_ptr<Logger> logger) = 0;
};

// A new push client on a new MQTT client (or on `mqtt` when given). Not connected.
std::shared_ptr<Client> CreateClient(std::unique_ptr<MQTT::Client> mqtt = nullptr);

// ---- Wire texts (each JSON object compact, keys in byte order, then one line feed) ----------

// The MQTT user name that identifies the device.
std::string ConnectPayload(const Credentials& credentials);
// The push-token registration request.
std::string RegistrationPayload(const std::string& packageName);
// Credentials from a CONNACK text: an object with "ck" a whole number of 64 signed bits and
// "cs" a string ("di" read when it is a string). False otherwise, `out` untouched.
bool ParseCredentials(const std::string& text, Credentials& out);
// A push token: an object whose "pkg_name" and "token" are strings.
bool ParsePushToken(const std::string& text, PushToken& out);

struct Envelope {
    int64_t connectionKey = -1;  // "ck": a signed decimal integer in a string
    std::string packageName;     // "pn", when it is a string
    std::string notification;    // "zvpushnotif", required string
};
bool ParseEnvelope(const std::string& text, Envelope& out);

// The push application id and the default package name (build settings).
int64_t PushApplicationId();
const char* DefaultPackageName();

}  // namespace ZVNS
}  // namespace QVN
