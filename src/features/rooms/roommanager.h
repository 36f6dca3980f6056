#pragma once

namespace QVN {
namespace Platform {

class Context;

// Current-room state of one Context; built by Context::Initialize.
class RoomManager {
public:
    explicit RoomManager(Context* context) : context_(context) {}
    ~RoomManager() = default;
    RoomManager(const RoomManager&) = delete;
    RoomManager& operator=(const RoomManager&) = delete;

private:
    Context* context_;
};

}  // namespace Platform
}  // namespace QVN
