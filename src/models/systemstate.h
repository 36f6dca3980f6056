#pragma once

#include <json/json.h>

#include <cstdint>

#include "qvn_Enums.h"

namespace QVN {
namespace Platform {

// Whether a system permission is held.
struct SystemPermission {
    bool has_permission_ = false;
    qvnPermissionGrantStatus permission_grant_status_ = qvnPermissionGrantStatus_Unknown;

    static const char* TypeName() { return "SystemPermission"; }
    bool deserialize(const Json::Value& value);
};

// The state of the platform's system VoIP.
struct SystemVoipState {
    qvnVoipMuteState microphone_muted_ = qvnVoipMuteState_Unknown;
    bool passthrough_ = false;
    int32_t shared_memory_handle_ = 0;
    qvnSystemVoipStatus status_ = qvnSystemVoipStatus_Unknown;

    static const char* TypeName() { return "SystemVoipState"; }
    bool deserialize(const Json::Value& value);
};

// Messages carrying these records have a text rendering for script hosts.

}  // namespace Platform
}  // namespace QVN
