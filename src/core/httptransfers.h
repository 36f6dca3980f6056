#pragma once

namespace QVN {
namespace Platform {

class Context;

// The streaming uploads of one Context by id; built by Context::Initialize.
class HttpTransfers {
public:
    explicit HttpTransfers(Context* context) : context_(context) {}
    ~HttpTransfers() = default;
    HttpTransfers(const HttpTransfers&) = delete;
    HttpTransfers& operator=(const HttpTransfers&) = delete;

private:
    Context* context_;
};

}  // namespace Platform
}  // namespace QVN
