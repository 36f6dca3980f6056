/*
 * Parses rooms and the records around them: applications, teams, matched users, invitations, and a
 * user paired with a current room. Room is the centre, pulling in the smaller records through
 * Record and Paged, and is itself nested in UserAndRoom. Optional nested values mostly come with a
 * flag that callers check before reading the value; plain optional members just have their
 * defaults.
 */
#include "models/room.h"

#include "models/fields.h"

namespace QVN {
namespace Platform {

bool Application::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Id("id", id_, kRequired);
    return p.ok();
}

bool Team::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Paged("assigned_users", assigned_users_, kRequired);
    p.Int("max_users", max_users_, kRequired);
    p.Int("min_users", min_users_, kRequired);
    p.String("name", name_, kRequired);
    return p.ok();
}

bool MatchmakingEnqueuedUser::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    // No flag here, unlike the two members below: an absent list and an empty one both show as an
    // empty vector.
    p.IdList("additional_user_ids", additional_user_ids_, kOptional);
    p.Store("custom_data", has_custom_data_, custom_data_, kOptional);
    p.Record("user", has_user_, user_, kOptional);
    return p.ok();
}

bool Room::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    // The one nested record of Room without a flag. Application requires its "id", so after a
    // successful parse an application_.id_ of 0 points to a room sent without an application.
    p.Record("application", application_, kOptional);
    p.Store("data_store", has_data_store_, data_store_, kOptional);
    p.String("description", description_, kOptional);
    p.Id("id", id_, kOptional);
    // The user, matched-user and team lists each have a flag, because a room with nobody invited,
    // {"data": []}, and a reply that leaves the list out both give an empty data_.
    p.Paged("invited_users", has_invited_users_, invited_users_, kOptional);
    p.Bool("is_membership_locked", is_membership_locked_, kOptional);
    p.Enum("join_policy", join_policy_, kOptional);
    p.Enum("joinability", joinability_, kOptional);
    p.Paged("matched_users", has_matched_users_, matched_users_, kOptional);
    // Unsigned, while the limits of a Team are signed; mind the conversion when comparing the two.
    p.UInt("max_users", max_users_, kOptional);
    p.String("name", name_, kOptional);
    p.Record("owner", has_owner_, owner_, kOptional);
    p.UInt("ping_ms", ping_ms_, kOptional);
    p.String("pool_key", pool_key_, kOptional);
    p.Paged("teams", has_teams_, teams_, kOptional);
    p.String("trace_id", trace_id_, kOptional);
    p.Enum("type", type_, kOptional);
    p.Paged("users", has_users_, users_, kOptional);
    p.UInt("version", version_, kOptional);
    return p.ok();
}

bool RoomInviteNotification::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Id("id", id_, kRequired);
    p.Id("room_id", room_id_, kRequired);
    p.Id("sender_id", sender_id_, kRequired);
    p.UInt64("sent_time", sent_time_, kRequired);
    return p.ok();
}

bool UserAndRoom::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    // The two parts do not mix up keys they share: an "id" inside "current_room" goes to
    // room_.id_, while the keys beside "current_room" are offered to the user by Whole. A user
    // without a room leaves the flag to say so.
    p.Record("current_room", has_room_, room_, kOptional);
    p.Whole(user_);
    return p.ok();
}

}  // namespace Platform
}  // namespace QVN
