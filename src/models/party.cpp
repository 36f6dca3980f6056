/*
 * Parses a party, the bare ID that party requests answer with, and the notification of a party
 * change. Party nests users and a room through their own models and marks each nested value with a
 * flag, while the other two records are flat.
 */
#include "models/party.h"

#include "models/fields.h"

namespace QVN {
namespace Platform {

bool Party::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    // Optional without a flag, so an id_ of 0 is the only sign of a party that came without an ID.
    p.Id("id", id_, kOptional);
    p.Paged("invited_users", has_invited_users_, invited_users_, kOptional);
    p.Record("leader", has_leader_, leader_, kOptional);
    p.Record("room", has_room_, room_, kOptional);
    p.Paged("users", has_users_, users_, kOptional);
    return p.ok();
}

bool PartyID::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Id("party_id", party_id_, kRequired);
    return p.ok();
}

bool PartyUpdateNotification::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Enum("action", action_, kRequired);
    p.Id("party_id", party_id_, kRequired);
    p.Id("sender_id", sender_id_, kRequired);
    p.String("update_timestamp", update_timestamp_, kRequired);
    p.String("user_alias", user_alias_, kRequired);
    p.Id("user_id", user_id_, kRequired);
    // The only optional key of an update; an empty user_name_ may mean that it was not sent,
    // whereas the alias is required.
    p.String("user_name", user_name_, kOptional);
    return p.ok();
}

}  // namespace Platform
}  // namespace QVN
