#pragma once

namespace QVN {
namespace Platform {

class Context;

// Push notifications: handed to the Context at initialization, which owns it from then on.
class NotificationHandler {
public:
    virtual ~NotificationHandler() = default;
    // Called by Context::Initialize once every component is in place, before the Context is
    // marked initialized. Returns without waiting for the push connection.
    virtual void Start(Context* context) = 0;
    // Registers the push token with the web API when it changed since it was last registered
    // (the handler clears its mark before it sends); otherwise returns at once. Every web-API
    // call runs this first.
    virtual void RegisterPushTokenIfChanged() {}
    // Waits up to `limitSeconds` for the push token to be registered; true when it is. A
    // handler without a push token has nothing to wait for.
    virtual bool WaitForPushTokenRegistration(int limitSeconds) {
        (void)limitSeconds;
        return true;
    }
};

}  // namespace Platform
}  // namespace QVN
