#pragma once

#include <cstdint>
#include <string>

namespace QVN {
namespace Platform {

// One notification of a streaming upload: a piece of the reply body (any bytes, zero bytes
// included; empty in the final update) or the end of the reply. Built by the transfer itself,
// never parsed from a text.
struct HttpTransferUpdate {
    uint64_t id_ = 0;
    std::string bytes_;
    bool completed_ = false;

    static const char* TypeName() { return "HttpTransferUpdate"; }
};

}  // namespace Platform
}  // namespace QVN
