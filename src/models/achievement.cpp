/*
 * Fills achievement and application-version records from parsed JSON. A RecordParser is set up on
 * the value, the fields are read in turn straight into the members, and p.ok() gives the outcome.
 * Results of single reads go unchecked because the parser remembers a failure. A false return can
 * leave a record partly filled.
 */
#include "models/achievement.h"

#include "models/fields.h"

namespace QVN {
namespace Platform {

bool AchievementDefinition::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Enum("achievement_type", achievement_type_, kRequired);
    p.String("api_name", api_name_, kRequired);
    p.UInt("bitfield_length", bitfield_length_, kRequired);
    // The number must arrive in quotes: "100" gives 100, while a bare 100 fails as not being a
    // string.
    p.UInt64Text("target", target_, kRequired);
    return p.ok();
}

bool AchievementProgress::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.String("bitfield_progress", bitfield_progress_, kOptional);
    p.UInt64Text("count_progress", count_progress_, kRequired);
    p.Bool("is_unlocked", is_unlocked_, kRequired);
    p.SubObject("definition", [this](RecordParser& definition) {
        definition.String("api_name", api_name_, kRequired);
    });
    // Here the reverse holds: a bare JSON number is needed, and a quoted one fails.
    p.UInt64("unlock_time", unlock_time_, kRequired);
    return p.ok();
}

bool AchievementUpdate::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Bool("just_unlocked", just_unlocked_, kRequired);
    p.String("api_name", api_name_, kRequired);
    return p.ok();
}

bool ApplicationVersion::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Int("currentVersionCode", current_version_code_, kRequired);
    p.String("currentVersion", current_version_, kRequired);
    p.Int("latestVersionCode", latest_version_code_, kRequired);
    p.String("latestVersion", latest_version_, kRequired);
    return p.ok();
}

}  // namespace Platform
}  // namespace QVN
