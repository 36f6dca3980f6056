#pragma once

#include <memory>

#include "messages/message.h"

namespace QVN {
namespace Platform {

class Context;

// Matchmaking state of one Context; built by Context::Initialize.
class Matchmaking {
public:
    explicit Matchmaking(Context* context) : context_(context) {}
    ~Matchmaking() = default;
    Matchmaking(const Matchmaking&) = delete;
    Matchmaking& operator=(const Matchmaking&) = delete;

    // A match-found notification, handed over with ownership.
    void HandleMatchFoundMessage(std::unique_ptr<qvnMessage> message) { (void)message; }

private:
    Context* context_;
};

}  // namespace Platform
}  // namespace QVN
