/*
 * Settles the push server's address in two layers: the compile-time host and port come first, then
 * each environment variable may replace its own half. A bad port therefore leaves a good host in
 * effect.
 */
#include "push/pushserver.h"

#include <cstdlib>

#include "base/helpers.h"
#include "base/log.h"

#ifndef QVN_PUSH_HOST
#define QVN_PUSH_HOST "push.quiven.com"
#endif
#ifndef QVN_PUSH_PORT
#define QVN_PUSH_PORT 443
#endif

namespace QVN {
namespace ZVNS {

namespace {

bool UsableHost(const std::string& host) {
    // 253 characters is the longest a DNS name can be in text form.
    if (host.empty() || host.size() > 253) return false;
    for (char c : host) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

}  // namespace

PushServer ConfiguredPushServer() {
    PushServer server{QVN_PUSH_HOST, QVN_PUSH_PORT};
    if (const char* host = std::getenv("QVN_PUSH_HOST")) {
        if (UsableHost(host)) {
            server.host = host;
        } else {
            Platform::Log(__FILE__, "QVN_PUSH_HOST is not a host name; using %s",
                          server.host.c_str());
        }
    }
    if (const char* port = std::getenv("QVN_PUSH_PORT")) {
        Platform::Result<uint64_t> parsed = Platform::ParseUInt64(port);
        // The value is read only once the error test has passed. The first-character test refuses
        // text such as "+443" or an empty string, whatever ParseUInt64 makes of it.
        if (!parsed.error && *parsed.value >= 1 && *parsed.value <= 65535 && port[0] >= '0' &&
            port[0] <= '9') {
            server.port = static_cast<int>(*parsed.value);
        } else {
            Platform::Log(__FILE__, "QVN_PUSH_PORT is not a port number; using %d", server.port);
        }
    }
    return server;
}

}  // namespace ZVNS
}  // namespace QVN
