#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "push/pushserver.h"
#include "push/zvnsclient.h"
#include "runtime/notificationhandler.h"

namespace QVN {
namespace Platform {

class Context;

// The Context's push notifications: keeps the push client connected, stores the credentials
// and the push token the push service hands out, registers the token with the web API once per
// change, and turns every notification into a message on the host's queue or a call into a
// feature service, always on a request worker.
class ZVNSNotificationHandler : public NotificationHandler {
public:
    using Dispatcher = std::function<void(Context* context, const std::string& payload)>;

    // Makes the push client (or takes `client`), aimed at `server`; does not connect.
    explicit ZVNSNotificationHandler(ZVNS::PushServer server = ZVNS::ConfiguredPushServer(),
                                     std::shared_ptr<ZVNS::Client> client = nullptr);
    // Lets go of the push client, which stops its network thread.
    ~ZVNSNotificationHandler() override;
    ZVNSNotificationHandler(const ZVNSNotificationHandler&) = delete;
    ZVNSNotificationHandler& operator=(const ZVNSNotificationHandler&) = delete;

    // Configures and starts the push client (it connects on its own thread).
    void Start(Context* context) override;
    bool WaitForPushTokenRegistration(int limitSeconds) override;
    void RegisterPushTokenIfChanged() override;

    // The push client's callbacks (its network thread).
    void OnStatus(MQTT::Status status, const ZVNS::Credentials* credentials);
    void OnPushToken(const ZVNS::PushToken& token);
    void OnNotification(const std::string& notification);

    // Runs one notification text through the dispatch table (on a request worker).
    void Dispatch(const std::string& notification);

private:
    // A line of the handler log: logged under "ZVNSHandler" and sent as a platform event.
    void HandlerLog(const std::string& text);
    void MarkRegistered();

    ZVNS::PushServer server_;
    std::string deviceId_;
    std::atomic<Context*> context_{nullptr};
    std::unordered_map<std::string, Dispatcher> handlers_;
    std::mutex tokenMutex_;
    std::atomic<bool> tokenChanged_{false};
    std::string pushToken_;
    std::mutex registrationMutex_;
    std::condition_variable registrationCondition_;
    bool registered_ = false;
    std::shared_ptr<ZVNS::Client> client_;
};

// How a push token shows in log lines and events: a short digest, never the token.
std::string PushTokenForLog(const std::string& token);

}  // namespace Platform
}  // namespace QVN
