/*
 * Turns MQTT events into calls of the owner's callbacks, and the owner's settings into MQTT
 * credentials and requests. OnConnect stores the credentials a CONNACK brought and publishes a
 * registration request; the reply reaches OnMessage as a push token, and notifications come the
 * same way but must also pass a check of their connection key. One mutex guards the state shared
 * by the owner's threads and the network thread. The owner's callbacks are copied under it and
 * called after it is released, so they may use the setters.
 */
#include "push/zvnsclientimpl.h"

#include <json/json.h>
#include <stdarg.h>
#include <stdio.h>

#include <utility>

#include "base/helpers.h"
#include "base/json.h"
#include "base/secretmask.h"
#include "push/mqtt/logline.h"

#ifndef QVN_PUSH_APP_ID
#define QVN_PUSH_APP_ID 1000000000000003LL
#endif
#ifndef QVN_PUSH_CLIENT_PACKAGE
#define QVN_PUSH_CLIENT_PACKAGE "com.quiven.platformsdk"
#endif

// A macro, because __LINE__ must be taken where the message is logged, not inside Log.
#define ZVNS_LOG(level, ...) Log(level, __LINE__, __VA_ARGS__)

namespace QVN {
namespace ZVNS {

const char kRegistrationRequestTopic[] = "/zvns_reg_req";
const char kRegistrationResponseTopic[] = "/zvns_reg_resp";
const char kNotificationTopic[] = "/zvns_msg";

namespace {

// The readers below look members up by name, which jsoncpp allows only on an object or null, so an
// array or a bare string has to be turned away here.
bool ParseObject(const std::string& text, Json::Value& out) {
    return Platform::ParseJson(text, out) && out.isObject();
}

std::string WriteLine(const Json::Value& value) {
    return Platform::WriteJsonCompact(value) + "\n";
}

}  // namespace

int64_t PushApplicationId() {
    return QVN_PUSH_APP_ID;
}

const char* DefaultPackageName() {
    return QVN_PUSH_CLIENT_PACKAGE;
}

std::string ConnectPayload(const Credentials& credentials) {
    Json::Value payload(Json::objectValue);
    payload["a"] = "zvnsclient";
    payload["aid"] = std::to_string(PushApplicationId());
    payload["cp"] = 1;
    payload["ct"] = "device_auth";
    payload["d"] = credentials.deviceId;
    Json::Value topics(Json::arrayValue);
    // These are the two topics OnMessage handles. One added here needs a branch there, or its
    // messages are dropped.
    topics.append(kRegistrationResponseTopic);
    topics.append(kNotificationTopic);
    payload["st"] = topics;
    // A negative key is sent as an empty string: -1 gives "" while 0 gives "0".
    payload["u"] =
        credentials.connectionKey < 0 ? std::string() : std::to_string(credentials.connectionKey);
    return WriteLine(payload);
}

std::string RegistrationPayload(const std::string& packageName) {
    Json::Value payload(Json::objectValue);
    // A JSON number here, while ConnectPayload sends the same id as a string.
    payload["app_id"] = Json::Int64(PushApplicationId());
    payload["pkg_name"] = packageName;
    return WriteLine(payload);
}

bool ParseCredentials(const std::string& text, Credentials& out) {
    Json::Value root;
    if (!ParseObject(text, root)) return false;
    // root is not const, so looking up a missing name adds it as null, which then fails the type
    // tests below. References taken earlier stay valid when that happens.
    const Json::Value& key = root["ck"];
    const Json::Value& secret = root["cs"];
    // jsoncpp's isInt64 also accepts a real number without a fraction, so 5.0 passes and 5.5 does
    // not. Values beyond 64 signed bits fail here, before asInt64 could throw on them.
    if (!key.isNumeric() || key.isBool() || !key.isInt64() || !secret.isString()) return false;
    const Json::Value& device = root["di"];
    out = Credentials(key.asInt64(), secret.asString(),
                      device.isString() ? device.asString() : std::string());
    return true;
}

bool ParsePushToken(const std::string& text, PushToken& out) {
    Json::Value root;
    if (!ParseObject(text, root)) return false;
    const Json::Value& package = root["pkg_name"];
    const Json::Value& token = root["token"];
    if (!package.isString() || !token.isString()) return false;
    out.packageName = package.asString();
    out.token = token.asString();
    return true;
}

bool ParseEnvelope(const std::string& text, Envelope& out) {
    Json::Value root;
    if (!ParseObject(text, root)) return false;
    const Json::Value& key = root["ck"];
    const Json::Value& notification = root["zvpushnotif"];
    if (!key.isString() || !notification.isString()) return false;
    // The key is text in an envelope but a number in a CONNACK: "5" is read as 5 here, and a bare
    // 5 has already been refused.
    Platform::Result<int64_t> parsed = Platform::ParseInt64(key.asString());
    if (parsed.error) return false;
    const Json::Value& package = root["pn"];
    // The output is written only after the last check, so a false return leaves the caller's
    // envelope as it was.
    out.connectionKey = *parsed.value;
    out.packageName = package.isString() ? package.asString() : std::string();
    out.notification = notification.asString();
    return true;
}

// ---- ZVNSLogger --------------------------------------------------------------------------

bool ZVNSLogger::ShouldLog(int level) {
    // logger_ may be null: SetLogger installs this adapter even when the owner passes no logger,
    // and it then asks for no lines.
    return logger_ && logger_->ShouldLog(Level(level));
}

void ZVNSLogger::LogMessage(int level, const char* text) {
    if (logger_) logger_->LogMessage(Level(level), text);
}

// ---- ClientImpl --------------------------------------------------------------------------

std::shared_ptr<Client> CreateClient(std::unique_ptr<MQTT::Client> mqtt) {
    auto client = std::make_shared<ClientImpl>(mqtt ? std::move(mqtt) : MQTT::CreateClient());
    // A separate step after construction, because the callbacks keep a weak pointer and the shared
    // ownership it needs does not exist inside the constructor.
    client->ConnectMqttCallbacks(client);
    return client;
}

ClientImpl::ClientImpl(std::unique_ptr<MQTT::Client> mqtt)
    : mqtt_(std::move(mqtt)), packageName_(DefaultPackageName()) {
    mqtt_->GetConfiguration().SetClientIdPrefix("ZVNS");
    // The device identifies itself even before the owner hands over stored credentials.
    mqtt_->SetCredentials(ConnectPayload(credentials_), credentials_.connectionSecret);
}

// Left to the reverse order of declaration, mqtt_ would go last, after the mutex and callbacks its
// thread still uses. reset() would clear the pointer before deleting, hence the delete through
// get(); the release then prevents a second delete.
ClientImpl::~ClientImpl() {
    // The MQTT client goes first: its destructor stops and joins the network thread. mqtt_
    // keeps pointing at it meanwhile, so a callback still running there can finish its call.
    delete mqtt_.get();
    (void)mqtt_.release();
}

void ClientImpl::ConnectMqttCallbacks(const std::shared_ptr<ClientImpl>& self) {
    // The callbacks run on the network thread, which the destructor joins before any member
    // goes; they hold no share of the client, so its last share is never let go there (that
    // would join the thread from itself). One that comes while the client is being destroyed
    // does nothing.
    std::weak_ptr<ClientImpl> weak = self;
    ClientImpl* raw = self.get();
    mqtt_->SetConnectCallback([weak, raw](MQTT::Status status, const char* text) {
        if (!weak.expired()) raw->OnConnect(status, text);
    });
    mqtt_->SetMessageCallback([weak, raw](const std::string& topic, const std::string& payload) {
        if (!weak.expired()) raw->OnMessage(topic, payload);
    });
}

void ClientImpl::Start() {
    mqtt_->Start();
}

MQTT::Configuration& ClientImpl::MqttConfiguration() {
    return mqtt_->GetConfiguration();
}

void ClientImpl::SetPackageName(std::string packageName) {
    std::lock_guard<std::mutex> lock(mutex_);
    packageName_ = std::move(packageName);
}

void ClientImpl::SetCredentials(Credentials credentials) {
    std::lock_guard<std::mutex> lock(mutex_);
    // connectionKey_ is left alone: the notification filter follows only keys that came in a
    // CONNACK, not those the owner sets.
    credentials_ = std::move(credentials);
    mqtt_->SetCredentials(ConnectPayload(credentials_), credentials_.connectionSecret);
}

void ClientImpl::SetStatusCallback(StatusCallback callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    statusCallback_ = std::move(callback);
}

void ClientImpl::SetPushTokenCallback(PushTokenCallback callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    pushTokenCallback_ = std::move(callback);
}

void ClientImpl::SetMessageCallback(MessageCallback callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    messageCallback_ = std::move(callback);
}

void ClientImpl::SetLogger(std::unique_ptr<Logger> logger) {
    std::shared_ptr<Logger> shared(std::move(logger));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        logger_ = shared;
    }
    mqtt_->SetLogger(std::make_unique<ZVNSLogger>(shared));
}

void ClientImpl::OnConnect(MQTT::Status status, const char* connackText) {
    Credentials received;
    // A null or unparsable text counts as no credentials, and the stored ones stay in use.
    const bool hasCredentials = connackText != nullptr && ParseCredentials(connackText, received);
    std::string packageName;
    Credentials stored;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (hasCredentials) {
            credentials_ = received;
            connectionKey_ = received.connectionKey;
            // Done under the lock, as in the setter, so that credentials_ and the MQTT client's
            // copy cannot end up from different updates.
            mqtt_->SetCredentials(ConnectPayload(credentials_), credentials_.connectionSecret);
        }
        packageName = packageName_;
        stored = credentials_;
    }
    // Only a CONNACK that came can lack them: a connection that failed (refused, a name that
    // did not resolve, a TLS failure) has had no CONNACK and says so in the MQTT client's line.
    if (!hasCredentials && status != MQTT::Status::ConnectFailed && WantsLog(3)) {
        ZVNS_LOG(3, "Received a CONNACK without valid credentials");
    }
    // One registration request per connection attempt: the requests of earlier attempts that
    // never reached the service (an outage) are dropped, not sent all at once after it.
    if (!mqtt_->PublishLatest(kRegistrationRequestTopic, 1, RegistrationPayload(packageName))) {
        return;
    }
    StatusCallback callback;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        callback = statusCallback_;
    }
    // The pointer refers to a local copy and is good only during the call; an owner that wants to
    // keep the credentials must copy them.
    if (callback) callback(status, hasCredentials ? &stored : nullptr);
}

void ClientImpl::OnMessage(const std::string& topic, const std::string& payload) {
    if (topic == kRegistrationResponseTopic) {
        PushToken token;
        if (!ParsePushToken(payload, token)) return;
        PushTokenCallback callback;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            callback = pushTokenCallback_;
        }
        if (callback) callback(token);
        return;
    }
    if (topic != kNotificationTopic) return;
    MessageCallback callback;
    int64_t connectionKey;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        callback = messageCallback_;
        connectionKey = connectionKey_;
    }
    // Without a callback the payload is not even parsed, so a malformed one leaves no log line
    // either.
    if (!callback) return;
    Envelope envelope;
    if (!ParseEnvelope(payload, envelope)) {
        // Masked (and cut) as every other push payload that reaches a log line.
        if (WantsLog(3)) {
            ZVNS_LOG(3, "Failed to parse notification payload: %s",
                     Platform::MaskSecretsInJson(payload).c_str());
        }
        return;
    }
    // Until a CONNACK has brought credentials the key is -1 and any envelope that parses is
    // delivered. Once it is 7, an envelope for 7 is delivered and one for 8 is dropped silently.
    if (connectionKey < 0 || connectionKey == envelope.connectionKey) {
        callback(envelope.notification);
    }
}

// Lets a caller skip costly arguments, such as the masked JSON in OnMessage. Log asks again, since
// the logger may have been replaced in between.
bool ClientImpl::WantsLog(int level) {
    std::shared_ptr<Logger> logger;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        logger = logger_;
    }
    return logger && logger->ShouldLog(level);
}

// Must not be called with mutex_ held, because std::mutex cannot be locked twice by one thread.
// The shared copy keeps the logger alive if SetLogger replaces it during the call.
void ClientImpl::Log(int level, int line, const char* format, ...) {
    std::shared_ptr<Logger> logger;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        logger = logger_;
    }
    if (!logger || !logger->ShouldLog(level)) return;
    char buffer[2048];
    va_list args;
    va_start(args, format);
    // The result is kept so that va_end runs in either case; a line that could not be formatted is
    // dropped.
    const bool formatted =
        MQTT::FormatSourceLine(buffer, sizeof(buffer), __FILE__, line, format, args);
    va_end(args);
    if (formatted) logger->LogMessage(level, buffer);
}

}  // namespace ZVNS
}  // namespace QVN
