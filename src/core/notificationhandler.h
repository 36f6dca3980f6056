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
};

}  // namespace Platform
}  // namespace QVN
