/*
 * Receives push notifications for a Context and turns them into messages, networking signals or
 * registration state. The push client's callbacks record credentials and tokens, while parsing and
 * token registration are posted to the Context as function calls. Dispatch checks a notification
 * and picks its handler by type from a table filled in the constructor. The token and device id
 * share one mutex, and an atomic flag marks a token that still has to be registered. Nothing is
 * received until Start has run.
 */
#include "services/zvnsnotificationhandler.h"

#include <json/json.h>

#include <chrono>
#include <utility>

#include "base/helpers.h"
#include "base/json.h"
#include "base/log.h"
#include "base/secretmask.h"
#include "features/matchmaking/matchmaking.h"
#include "features/rooms/roommanager.h"
#include "http/curlglobal.h"
#include "messages/deserialize.h"
#include "messages/message.h"
#include "models/p2psignalblob.h"
#include "qvn_MessageType.h"
#include "runtime/context.h"
#include "runtime/networktransport.h"
#include "runtime/platformintegration.h"
#include "webapi/httprequest.h"

namespace QVN {
namespace Platform {

namespace {

constexpr const char kHandlerLogTag[] = "ZVNSHandler";
constexpr const char kHandlerLogEvent[] = "quiven_zvns_handler_log";
constexpr const char kNotificationEvent[] = "quiven_notification_received";
constexpr const char kNotificationTypeName[] = "Notification";
constexpr const char kSignalNotificationType[] = "quiven_networking_send_blob";
// The access token of the test back end: nothing is registered with it.
constexpr const char kTestSentinelToken[] = "mock_bearer_value";
constexpr int64_t kBackoffInitialMs = 1000;
constexpr int64_t kBackoffMaxMs = 30000;

// The push client's log lines, under the tag "ZVNS"; debug lines are left out.
class PlatformLogger : public ZVNS::Logger {
public:
    bool ShouldLog(int level) override { return level > 0; }
    void LogMessage(int level, const char* text) override { LogWithTag(level, "ZVNS", "%s", text); }
};

// Does nothing without a Context or platform, so callers need not check. The items hold bare
// pointers, whose strings must live until the call returns.
void SendEvent(Context* context, const char* name, const qvnLogItem* items, uint64_t count) {
    PlatformIntegration* platform = context != nullptr ? context->GetPlatform() : nullptr;
    if (platform != nullptr) platform->LogPlatformEvent(name, items, count);
}

// What happens to a message built from a notification before it is posted: it may be handed
// on (then it is not posted) or only looked at.
using MessageHook = void (*)(Context* context, std::unique_ptr<qvnMessage>& message);

void NoHook(Context*, std::unique_ptr<qvnMessage>&) {}

// The current-room state learns of the update; the message is still posted.
void RoomUpdateHook(Context* context, std::unique_ptr<qvnMessage>& message) {
    if (RoomManager* rooms = context->GetRoomManager()) rooms->OnRoomMessage(message.get());
}

// Matchmaking takes the message and decides what the host hears.
void MatchFoundHook(Context* context, std::unique_ptr<qvnMessage>& message) {
    Matchmaking* matchmaking = context->GetMatchmaking();
    if (matchmaking == nullptr) {
        Log(__FILE__, "No matchmaking service; a match-found notification was dropped");
        // The empty pointer tells MessageDispatcher that there is nothing left to post.
        message.reset();
        return;
    }
    matchmaking->HandleMatchFoundMessage(std::move(message));
}

// Builds a table entry that captures only the type and the hook. When run, it parses the payload
// into a message, lets the hook see or take it, and posts it if the hook left it in place.
ZVNSNotificationHandler::Dispatcher MessageDispatcher(qvnMessageType type, MessageHook hook) {
    return [type, hook](Context* context, const std::string& payload) {
        // A notification answers no request of the host, so it draws an id of its own; the id is
        // used up even when parsing fails.
        const qvnRequest id = context->NextRequestId();
        std::unique_ptr<qvnMessage> message = DeserializeToMessage(type, payload.c_str(), id, true);
        if (!message) {
            Log(__FILE__, "Failed to deserialize a notification into a message of type %d: %s",
                static_cast<int>(type), MaskSecretsInJson(payload).c_str());
            return;
        }
        hook(context, message);
        if (message) context->PostMessage(std::move(message));
    };
}

// Signals go straight to the networking transport and no message is posted. The payload is JSON
// inside a JSON string, so it is parsed a second time here.
void DispatchSignal(Context* context, const std::string& payload) {
    NetworkTransport* networking = context->GetNetworking();
    if (networking == nullptr) return;
    Json::Value value;
    P2PSignalBlob blob;
    if (!ParseJson(payload, value) || !blob.deserialize(value)) {
        Log(__FILE__, "Failed to deserialize a signal notification: %s",
            MaskSecretsInJson(payload).c_str());
        LogDeserializeObjectFailure(payload.c_str(), nullptr, P2PSignalBlob::TypeName(),
                                    "NetworkingNotification");
        return;
    }
    networking->OnSignalMessage(blob.sender_id_, blob.blob_);
}

}  // namespace

// Gives a fingerprint by which log lines about the same token can be matched without showing it: a
// prefix and the first 12 hex digits of its SHA-1. An empty token stays empty instead of being
// shown as the hash of nothing.
std::string PushTokenForLog(const std::string& token) {
    if (token.empty()) return std::string();
    return "sha1:" + Sha1Hex(token.data(), token.size()).substr(0, 12);
}

// The table is complete before the client can be started and is not changed afterwards, so
// Dispatch reads it without a lock. A null client makes the handler create its own.
ZVNSNotificationHandler::ZVNSNotificationHandler(ZVNS::PushServer server,
                                                 std::shared_ptr<ZVNS::Client> client)
    : server_(std::move(server)) {
    handlers_.emplace("quiven_room_update",
                      MessageDispatcher(qvnMessage_Notification_Room_RoomUpdate, &RoomUpdateHook));
    handlers_.emplace(
        "quiven_matchmaking_matchmade",
        MessageDispatcher(qvnMessage_Notification_Matchmaking_MatchFound, &MatchFoundHook));
    handlers_.emplace(kSignalNotificationType, &DispatchSignal);
    handlers_.emplace("quiven_push_token_registration",
                      [this](Context*, const std::string&) { MarkRegistered(); });
    handlers_.emplace("quiven_room_invite",
                      MessageDispatcher(qvnMessage_Notification_Room_InviteReceived, &NoHook));
    handlers_.emplace("quiven_cal_propose_application",
                      MessageDispatcher(qvnMessage_Notification_Cal_ProposeApplication, &NoHook));
    handlers_.emplace("quiven_cal_finalize_application",
                      MessageDispatcher(qvnMessage_Notification_Cal_FinalizeApplication, &NoHook));
    handlers_.emplace("quiven_party_update",
                      MessageDispatcher(qvnMessage_Notification_Party_PartyUpdate, &NoHook));
    client_ = client ? std::move(client) : ZVNS::CreateClient();
}

ZVNSNotificationHandler::~ZVNSNotificationHandler() {
    // The push client's network thread calls back into this handler: it ends here, before
    // anything else of the handler goes.
    client_.reset();
}

// The order counts: the Context is stored first because the callbacks read it, and the
// configuration, callbacks and credentials are in place before the client starts, since callbacks
// may then arrive on its network thread.
void ZVNSNotificationHandler::Start(Context* context) {
    context_ = context;
    PlatformIntegration* platform = context->GetPlatform();
    client_->SetLogger(std::make_unique<PlatformLogger>());
    if (platform != nullptr) {
        const char* packageName = platform->GetPackageName();
        if (packageName != nullptr) client_->SetPackageName(packageName);
    }
    // Certificates of the same roots the HTTP client trusts; peer and host name verified.
    client_->MqttConfiguration()
        .SetServer(server_.host, server_.port)
        .SetTls(3, CurlGlobal::Get().TrustedRootsText(), 0)
        .SetReconnectBackoff(kBackoffInitialMs, kBackoffMaxMs);
    client_->SetStatusCallback([this](MQTT::Status status, const ZVNS::Credentials* credentials) {
        OnStatus(status, credentials);
    });
    client_->SetPushTokenCallback([this](const ZVNS::PushToken& token) { OnPushToken(token); });
    client_->SetMessageCallback(
        [this](const std::string& notification) { OnNotification(notification); });
    client_->SetCredentials(platform != nullptr ? platform->GetZvnsCredentials()
                                                : ZVNS::Credentials::None());
    client_->Start();
}

void ZVNSNotificationHandler::OnStatus(MQTT::Status status, const ZVNS::Credentials* credentials) {
    Context* context = context_.load();
    PlatformIntegration* platform = context != nullptr ? context->GetPlatform() : nullptr;
    if (status == MQTT::Status::Connected && credentials != nullptr) {
        {
            std::lock_guard<std::mutex> lock(tokenMutex_);
            // Kept for RegisterPushTokenIfChanged, which sends it with the token. The lock ends
            // before the platform is called, so that call holds up nobody waiting for either
            // value.
            deviceId_ = credentials->deviceId;
        }
        if (platform != nullptr) platform->SetZvnsCredentials(*credentials);
    } else if (status == MQTT::Status::RefusedBadCredentials) {
        // The next connection asks the service for new credentials.
        client_->SetCredentials(ZVNS::Credentials::None());
    }
}

// The platform hears of each token and a registration call is queued each time, changed or not;
// the flag decides whether that call sends anything.
void ZVNSNotificationHandler::OnPushToken(const ZVNS::PushToken& token) {
    HandlerLog("Push token: " + PushTokenForLog(token.token));
    {
        std::lock_guard<std::mutex> lock(tokenMutex_);
        if (pushToken_ != token.token) {
            pushToken_ = token.token;
            // Set after the token is stored and under the same lock, so whoever sees the flag
            // reads this token or a later one.
            tokenChanged_.exchange(true);
        }
    }
    Context* context = context_.load();
    PlatformIntegration* platform = context != nullptr ? context->GetPlatform() : nullptr;
    if (platform != nullptr) platform->SetPushToken(token.token);
    if (context != nullptr) {
        // Registration waits for an HTTP reply, so it is queued instead of holding up the client's
        // callback.
        PostFunctionCall(context, [this](Context*, qvnRequest) { RegisterPushTokenIfChanged(); });
    }
}

void ZVNSNotificationHandler::OnNotification(const std::string& notification) {
    Context* context = context_.load();
    if (context == nullptr) return;
    // The text is captured by copy, because the reference need not outlive the callback.
    PostFunctionCall(context,
                     [this, notification](Context*, qvnRequest) { Dispatch(notification); });
}

namespace {

// A notification as log lines show it: secrets masked, and a peer's signal, which carries its
// SDP or ICE text, by the size of its extra data only.
std::string ShownNotification(const std::string& notification, const Json::Value* root) {
    // Tested left to right, so a null root is not dereferenced and a root that is no object is not
    // indexed by name.
    if (root == nullptr || !root->isObject() || !(*root)["type"].isString() ||
        (*root)["type"].asString() != kSignalNotificationType) {
        return MaskSecretsInJson(notification);
    }
    // A copy is edited, because Dispatch still needs the real extra data for the handler.
    Json::Value shown = *root;
    Json::Value& params = shown["params"];
    if (params.isObject() && params["extra_data"].isString()) {
        params["extra_data"] =
            "<" + std::to_string(params["extra_data"].asString().size()) + " bytes>";
    } else {
        // With no readable extra data the whole params node is hidden, and the size given is that
        // of the full notification.
        params = "<" + std::to_string(notification.size()) + " bytes>";
    }
    return MaskSecretsInJson(WriteJsonCompact(shown));
}

}  // namespace

// Checks from the outside in: the text parses, params is an object, extra_data is a string. Each
// failure is reported under its own name and ends the dispatch before any handler runs.
void ZVNSNotificationHandler::Dispatch(const std::string& notification) {
    Json::Value root;
    const bool parsed = ParseJson(notification, root);
    const std::string shown = ShownNotification(notification, parsed ? &root : nullptr);
    Log(__FILE__, "Notification received: %s", shown.c_str());
    if (!parsed) {
        Log(__FILE__, "Error parsing notification: %s", shown.c_str());
        LogDeserializeObjectFailure(notification.c_str(), nullptr, kNotificationTypeName,
                                    "NotificationTopLevelParseError");
        return;
    }
    // A root that is an array or plain value must not be indexed by name; the null value used
    // instead fails the next check.
    const Json::Value& params = root.isObject() ? root["params"] : Json::Value::nullSingleton();
    if (!params.isObject()) {
        Log(__FILE__, "Bad structure in notification json: %s", shown.c_str());
        LogDeserializeObjectFailure(notification.c_str(), nullptr, kNotificationTypeName,
                                    "NotificationBadStructureError");
        return;
    }
    const Json::Value& extraData = params["extra_data"];
    if (!extraData.isString()) {
        Log(__FILE__, "Failed to coerce extra_data node to string: %s", shown.c_str());
        LogDeserializeObjectFailure(notification.c_str(), nullptr, kNotificationTypeName,
                                    "NotificationExtraDataError");
        return;
    }
    const Json::Value& typeNode = root["type"];
    const Json::Value& idNode = params["PushNotifID"];
    // A missing or non-string type becomes empty text, which matches no table entry and ends in
    // the unrecognized branch below. A missing id is merely reported as empty.
    const std::string type = typeNode.isString() ? typeNode.asString() : std::string();
    const std::string notificationId = idNode.isString() ? idNode.asString() : std::string();
    std::string tokenShown;
    {
        std::lock_guard<std::mutex> lock(tokenMutex_);
        tokenShown = PushTokenForLog(pushToken_);
    }
    // The items point into these three strings, so tokenShown is declared outside the lock's
    // block.
    const qvnLogItem items[] = {{"notification_type", type.c_str()},
                                {"notification_uuid", notificationId.c_str()},
                                {"push_token", tokenShown.c_str()}};
    // OnNotification queues this work only once Start has stored a Context; the message and signal
    // handlers rely on that and use the pointer unchecked.
    Context* context = context_.load();
    SendEvent(context, kNotificationEvent, items, 3);

    auto handler = handlers_.find(type);
    if (handler == handlers_.end()) {
        HandlerLog("Unrecognized notification type: " + type + " in " + shown);
        return;
    }
    handler->second(context, extraData.asString());
}

void ZVNSNotificationHandler::RegisterPushTokenIfChanged() {
    bool expected = true;
    // Tests and clears the flag in one atomic step, so of several queued calls only one registers
    // a given change.
    if (!tokenChanged_.compare_exchange_strong(expected, false)) return;
    Context* context = context_.load();
    if (context == nullptr) return;
    std::string token;
    std::string deviceId;
    {
        // Both values are copied so that the HTTP call runs without the mutex. A new token can
        // arrive meanwhile; it raises the flag again and queues its own call.
        std::lock_guard<std::mutex> lock(tokenMutex_);
        token = pushToken_;
        deviceId = deviceId_;
    }
    PlatformIntegration* platform = context->GetPlatform();
    if (platform == nullptr) return;
    Result<std::string> accessToken = platform->GetAccessToken();
    if (accessToken.error || *accessToken.value == kTestSentinelToken) return;

    HttpRequest request(kHttpPost, "push_token_register", qvnMessage_SkeinAPI_Post);
    request.params_["os_version"] = "5.0";
    request.params_["device_id"] = deviceId;
    request.params_["token"] = token;
    Result<std::string> result = request.ExecuteNoHandler(context);
    // Success sets nothing here: registered_ waits for the confirming notification, which calls
    // MarkRegistered.
    if (result.error) {
        HandlerLog("Failed to register a push token: " + MaskSecretsInJson(result.error->message));
        // Raises the flag again but queues nothing; the next OnPushToken brings the retry, even
        // with the same token.
        tokenChanged_.store(true);
    }
}

// Blocks until MarkRegistered has run or the limit passes, and returns whether registration is
// confirmed. A limit of zero or less just reads the current state.
bool ZVNSNotificationHandler::WaitForPushTokenRegistration(int limitSeconds) {
    std::unique_lock<std::mutex> lock(registrationMutex_);
    if (limitSeconds <= 0) return registered_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    // The fixed deadline keeps spurious wake-ups from lengthening the wait.
    registrationCondition_.wait_until(lock, deadline, [this] { return registered_; });
    return registered_;
}

void ZVNSNotificationHandler::MarkRegistered() {
    {
        // Setting the flag under the mutex keeps a waiter from missing it between testing the
        // condition and going to sleep.
        std::lock_guard<std::mutex> lock(registrationMutex_);
        registered_ = true;
    }
    registrationCondition_.notify_all();
}

// The text goes both to the log and to the platform as an event, and nothing is masked here:
// callers must hide secrets first.
void ZVNSNotificationHandler::HandlerLog(const std::string& text) {
    LogWithTag(0, kHandlerLogTag, "%s", text.c_str());
    const qvnLogItem item{"message", text.c_str()};
    SendEvent(context_.load(), kHandlerLogEvent, &item, 1);
}

}  // namespace Platform
}  // namespace QVN
