/*
 * Fills the launch and system-flow records from JSON, each through one RecordParser whose ok()
 * becomes the result. Key order matters: it decides which fault is logged and which members are
 * already set when a parse returns false.
 */
#include "models/launch.h"

#include "models/fields.h"

namespace QVN {
namespace Platform {

bool LaunchDetails::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.String("deeplink_message", deeplink_message_, kOptional);
    p.String("destination_api_name", destination_api_name_, kOptional);
    p.String("launch_source", launch_source_, kOptional);
    // An unrecognised type string still passes, as the unknown value, but a missing or non-string
    // type fails and leaves the room and users unread.
    p.Enum("type", launch_type_, kRequired);
    p.Id("room_id", room_id_, kOptional);
    // A list that is present but fails to parse fails the whole record, though the key is
    // optional.
    p.Paged("users", has_users_, users_, kOptional);
    return p.ok();
}

bool LaunchBlockFlowResult::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    // Both flags must be present: {"did_block": true} alone returns false with did_block_ already
    // set.
    p.Bool("did_block", did_block_, kRequired);
    p.Bool("did_cancel", did_cancel_, kRequired);
    return p.ok();
}

bool LaunchUnblockFlowResult::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Bool("did_cancel", did_cancel_, kRequired);
    p.Bool("did_unblock", did_unblock_, kRequired);
    return p.ok();
}

bool LaunchFriendRequestFlowResult::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Bool("did_cancel", did_cancel_, kRequired);
    p.Bool("did_send_request", did_send_request_, kRequired);
    return p.ok();
}

bool LaunchReportFlowResult::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Bool("did_cancel", did_cancel_, kRequired);
    // {"did_cancel": true} passes and leaves a fresh record's ID at 0.
    p.Id("user_report_id", user_report_id_, kOptional);
    return p.ok();
}

bool UserReportID::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Bool("did_cancel", did_cancel_, kRequired);
    p.Id("user_report_id", user_report_id_, kOptional);
    return p.ok();
}

bool AbuseReportRecording::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.String("recording_uuid", recording_uuid_, kRequired);
    return p.ok();
}

bool ShareMediaResult::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    // A status string the enum doesn't know gives the unknown value, not a failure.
    p.Enum("status", status_, kRequired);
    return p.ok();
}

}  // namespace Platform
}  // namespace QVN
