#pragma once

#include <json/json.h>

#include <string>

namespace QVN {
namespace Platform {

// Replies of the real-time connection service that carries live video and party chat. They
// go to the connection, never to the host.

// The answer to joining a session or renegotiating its offer.
struct TandrelJoinResponse {
    std::string answer_sdp_;
    std::string rtc_connection_id_;
    std::string rtc_session_id_;

    static const char* TypeName() { return "TandrelJoinResponse"; }
    bool deserialize(const Json::Value& value);
};

// The current description of a session.
struct TandrelSession {
    std::string client_sdp_;
    std::string server_sdp_;
    std::string rtc_session_id_;

    static const char* TypeName() { return "TandrelSession"; }
    bool deserialize(const Json::Value& value);
};

struct TandrelHangupResponse {
    bool success_ = false;

    static const char* TypeName() { return "TandrelHangupResponse"; }
    bool deserialize(const Json::Value& value);
};

}  // namespace Platform
}  // namespace QVN
