#pragma once

// The "fields" lists of the web-API reads: which members the server is to return. Nested
// members are written "name{member,member}". Each list is built once, on first use, from the
// lists above it, and is read-only afterwards.

#include <string>

namespace QVN {
namespace Platform {
namespace FieldLists {

// "id,alias,presence,...,profile_url_small"
const std::string& BaseUserFields();
// BaseUserFields() + ",current_room"
const std::string& UserFields();
// Rooms with owner, users, invited and matched users, data store, teams (837 characters).
const std::string& RoomFields();
// BaseUserFields() + ",current_room{" + RoomFields() + "}"
const std::string& UserAndRoomFields();
// Party members, invited users, leader and room.
const std::string& PartyFields();
const std::string& LeaderboardEntryFields();
// RoomFields() + ",trace_id,host_user_id,ip_address,ping_ms"
const std::string& MatchmakingRoomFields();
const std::string& DestinationFields();
const std::string& AchievementProgressFields();
const std::string& RoomInviteNotificationFields();
// The printf template of the matchmaking statistics list: pool name (%s), number of levels
// (%d) and approach (%s).
extern const char* const kMatchmakingStatsFieldsFormat;

}  // namespace FieldLists
}  // namespace Platform
}  // namespace QVN
