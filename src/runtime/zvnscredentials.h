#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace QVN {
namespace ZVNS {

// What the push service handed out for this device. A connection key of -1 with both texts
// empty means that no credentials are known; a default-constructed value is that sentinel.
struct Credentials {
    int64_t connectionKey = -1;
    std::string connectionSecret;
    std::string deviceId;

    Credentials() = default;
    Credentials(int64_t key, std::string secret, std::string device)
        : connectionKey(key), connectionSecret(std::move(secret)), deviceId(std::move(device)) {}

    // The "none known" value: key -1, empty secret, empty device id.
    static Credentials None() { return Credentials(); }
    bool IsNone() const {
        return connectionKey == -1 && connectionSecret.empty() && deviceId.empty();
    }

    bool operator==(const Credentials& other) const {
        return connectionKey == other.connectionKey && connectionSecret == other.connectionSecret &&
               deviceId == other.deviceId;
    }
    bool operator!=(const Credentials& other) const { return !(*this == other); }
};

}  // namespace ZVNS
}  // namespace QVN
