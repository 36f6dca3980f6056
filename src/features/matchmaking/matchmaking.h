#pragma once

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

private:
    Context* context_;
};

}  // namespace Platform
}  // namespace QVN
