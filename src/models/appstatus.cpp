/*
 * Reads small status records from JSON through a RecordParser, whose final ok() covers the reads
 * before it. An absent or null optional text leaves its member as it was, so a fresh record keeps
 * an empty string there.
 */
#include "models/appstatus.h"

#include "models/fields.h"

namespace QVN {
namespace Platform {

bool Destination::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.String("api_name", api_name_, kRequired);
    p.String("deeplink_message", deeplink_message_, kOptional);
    p.String("display_name", display_name_, kRequired);
    return p.ok();
}

bool InstalledApplication::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    // Read as plain text, so unlike a field read with Id its digits are not checked.
    p.String("application_id", application_id_, kRequired);
    p.String("package_name", package_name_, kRequired);
    // Null is accepted here, but in a required text such as version_name it fails the record.
    p.String("status", status_, kOptional);
    p.Int("version_code", version_code_, kRequired);
    p.String("version_name", version_name_, kRequired);
    return p.ok();
}

bool Pid::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.String("id", id_, kRequired);
    return p.ok();
}

bool PlatformInitialize::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Enum("result", result_, kRequired);
    return p.ok();
}

bool LeaderboardUpdateStatus::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Bool("did_update", did_update_, kRequired);
    return p.ok();
}

}  // namespace Platform
}  // namespace QVN
