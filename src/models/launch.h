#pragma once

#include <json/json.h>

#include <string>

#include "models/user.h"
#include "qvn_Enums.h"
#include "qvn_Types.h"

namespace QVN {
namespace Platform {

// How the application was launched, as the local runtime service reports it.
struct LaunchDetails {
    std::string deeplink_message_;
    std::string destination_api_name_;
    std::string launch_source_;
    qvnLaunchType launch_type_ = qvnLaunchType_Unknown;  // key "type"
    qvnID room_id_ = 0;
    bool has_users_ = false;
    UserArray users_;

    static const char* TypeName() { return "LaunchDetails"; }
    bool deserialize(const Json::Value& value);
};

// Outcomes of the system flows the application can open over itself.
struct LaunchBlockFlowResult {
    bool did_block_ = false;
    bool did_cancel_ = false;

    static const char* TypeName() { return "LaunchBlockFlowResult"; }
    bool deserialize(const Json::Value& value);
};

struct LaunchUnblockFlowResult {
    bool did_cancel_ = false;
    bool did_unblock_ = false;

    static const char* TypeName() { return "LaunchUnblockFlowResult"; }
    bool deserialize(const Json::Value& value);
};

struct LaunchFriendRequestFlowResult {
    bool did_cancel_ = false;
    bool did_send_request_ = false;

    static const char* TypeName() { return "LaunchFriendRequestFlowResult"; }
    bool deserialize(const Json::Value& value);
};

// The report ID is 0 when no report was filed.
struct LaunchReportFlowResult {
    bool did_cancel_ = false;
    qvnID user_report_id_ = 0;

    static const char* TypeName() { return "LaunchReportFlowResult"; }
    bool deserialize(const Json::Value& value);
};

struct UserReportID {
    bool did_cancel_ = false;
    qvnID user_report_id_ = 0;

    static const char* TypeName() { return "UserReportID"; }
    bool deserialize(const Json::Value& value);
};

// A recording that a later abuse report may attach.
struct AbuseReportRecording {
    std::string recording_uuid_;

    static const char* TypeName() { return "AbuseReportRecording"; }
    bool deserialize(const Json::Value& value);
};

struct ShareMediaResult {
    qvnShareMediaStatus status_ = qvnShareMediaStatus_Unknown;

    static const char* TypeName() { return "ShareMediaResult"; }
    bool deserialize(const Json::Value& value);
};

// Messages carrying these records have a text rendering for script hosts.

}  // namespace Platform
}  // namespace QVN
