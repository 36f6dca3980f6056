#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

#include "models/pagedarray.h"
#include "qvn_Enums.h"

namespace QVN {
namespace Platform {

// A rich-presence destination of the application.
struct Destination {
    std::string api_name_;
    std::string deeplink_message_;
    std::string display_name_;

    static const char* TypeName() { return "Destination"; }
    bool deserialize(const Json::Value& value);
};

// An application installed on the device. Its ID is kept as text.
struct InstalledApplication {
    std::string application_id_;
    std::string package_name_;
    std::string status_;
    int32_t version_code_ = 0;
    std::string version_name_;

    static const char* TypeName() { return "InstalledApplication"; }
    bool deserialize(const Json::Value& value);
};

// A process registered for the application; the process ID is kept as text.
struct Pid {
    std::string id_;

    static const char* TypeName() { return "Pid"; }
    bool deserialize(const Json::Value& value);
};

// The outcome of initializing the library.
struct PlatformInitialize {
    qvnPlatformInitializeResult result_ = qvnPlatformInitializeResult_Success;  // 0

    static const char* TypeName() { return "PlatformInitialize"; }
    bool deserialize(const Json::Value& value);
};

// Whether a leaderboard write changed the leaderboard.
struct LeaderboardUpdateStatus {
    bool did_update_ = false;

    static const char* TypeName() { return "LeaderboardUpdateStatus"; }
    bool deserialize(const Json::Value& value);
};

using DestinationArray = PagedArray<Destination>;
using InstalledApplicationArray = PagedArray<InstalledApplication>;
using PidArray = PagedArray<Pid>;

}  // namespace Platform
}  // namespace QVN
