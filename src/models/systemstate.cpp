/*
 * Parses two system states, a permission and the VoIP status, each through a RecordParser whose
 * ok() decides the result.
 */
#include "models/systemstate.h"

#include "models/fields.h"

namespace QVN {
namespace Platform {

bool SystemPermission::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Bool("has_permission", has_permission_, kRequired);
    p.Enum("permission_grant_status", permission_grant_status_, kRequired);
    return p.ok();
}

bool SystemVoipState::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    // An enum rather than a bool, so the member can start as Unknown instead of claiming a mute
    // state before parsing.
    p.Enum("microphone_muted", microphone_muted_, kRequired);
    p.Bool("passthrough", passthrough_, kRequired);
    // The only optional key here; with no flag beside it, 0 can also mean that no handle was sent.
    p.Int("shared_memory_handle", shared_memory_handle_, kOptional);
    p.Enum("status", status_, kRequired);
    return p.ok();
}

}  // namespace Platform
}  // namespace QVN
