#pragma once

#include <string>

namespace QVN {
namespace ZVNS {

// Where the push service's MQTT server is.
struct PushServer {
    std::string host;
    int port = 0;
};

// The build settings QVN_PUSH_HOST and QVN_PUSH_PORT, each overridden at run time by the
// environment variable of the same name when that holds a usable value (a host name without
// blanks, quotes or slashes; a port from 1 to 65535). A value that is set but unusable is
// ignored with a log line.
PushServer ConfiguredPushServer();

}  // namespace ZVNS
}  // namespace QVN
