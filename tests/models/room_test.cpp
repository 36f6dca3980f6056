/*
 * Pins the parsing of rooms and the records nested in them: teams, enqueued users, invites and
 * paged arrays. A room hands each nested value to that record's own parser and sets the matching
 * has_ flag once it succeeds, so the rows check flag, content and log lines together. One full
 * reply is compared field by field by CheckFullRoom, while the other rows use small replies to
 * show one rule at a time. The tests share no state and can run in any order.
 */
#include "models/room.h"

#include <gtest/gtest.h>

#include "tests/models/modelcases.h"

using namespace QVN::Platform;

namespace {

// Mixes both page shapes: invited_users and teams are objects with data, matched_users and users
// are bare arrays. Some values sit on an edge: the room's max_users is 8.0, a real without a
// fraction, the team's max_users is negative, and version is 4294967295, the largest 32-bit
// unsigned value. A change here needs the same change in CheckFullRoom.
const char kFullRoom[] = R"({
    "application": {"id": "100"},
    "data_store": [{"key": "b", "value": "2"}, {"key": "a", "value": "1"}],
    "description": "desc",
    "id": "5",
    "invited_users": {"data": [{"id": "21", "alias": "inv"}]},
    "is_membership_locked": true,
    "join_policy": "FRIENDS_OF_OWNER",
    "joinability": "CAN_JOIN",
    "matched_users": [{"additional_user_ids": ["31", "32"],
                       "custom_data": [{"key": "k", "value": "v"}],
                       "user": {"id": "30", "alias": "m"}}],
    "max_users": 8.0,
    "name": "room",
    "owner": {"id": "40", "alias": "own"},
    "ping_ms": 25,
    "pool_key": "pool",
    "teams": {"data": [{"assigned_users": [], "max_users": -1, "min_users": 1, "name": "red"}],
              "paging": {"next": "t2"}},
    "trace_id": "tr",
    "type": "MATCHMAKING",
    "users": [{"id": "40", "alias": "own"}, {"id": "41", "alias": "two"}],
    "version": 4294967295
})";

// ASSERT_ guards the lines that depend on a flag or index into a vector. It returns from this
// function alone, which is why the function must be void, and RunModelCases then goes on to its
// next row.
void CheckFullRoom(const Room& r) {
    EXPECT_EQ(r.application_.id_, 100u);
    ASSERT_TRUE(r.has_data_store_);
    // Key a comes second in the reply but first here, because the store orders its keys.
    EXPECT_STREQ(r.data_store_.GetKey(0), "a");
    EXPECT_EQ(r.description_, "desc");
    EXPECT_EQ(r.id_, 5u);
    ASSERT_TRUE(r.has_invited_users_);
    ASSERT_EQ(r.invited_users_.data_.size(), 1u);
    EXPECT_EQ(r.invited_users_.data_[0].alias_, "inv");
    EXPECT_TRUE(r.is_membership_locked_);
    EXPECT_EQ(r.join_policy_, qvnRoomJoinPolicy_FriendsOfOwner);
    EXPECT_EQ(r.joinability_, qvnRoomJoinability_CanJoin);
    ASSERT_TRUE(r.has_matched_users_);
    ASSERT_EQ(r.matched_users_.data_.size(), 1u);
    const MatchmakingEnqueuedUser& m = r.matched_users_.data_[0];
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(m.additional_user_ids_, (std::vector<qvnID>{31, 32}));
    EXPECT_TRUE(m.has_custom_data_);
    EXPECT_STREQ(m.custom_data_.GetValue("k"), "v");
    EXPECT_TRUE(m.has_user_);
    EXPECT_EQ(m.user_.id_, 30u);
    // 8.0 passes as an unsigned integer because nothing is lost; a fraction such as the 7.5 in the
    // team rows is refused.
    EXPECT_EQ(r.max_users_, 8u);
    EXPECT_EQ(r.name_, "room");
    ASSERT_TRUE(r.has_owner_);
    EXPECT_EQ(r.owner_.id_, 40u);
    EXPECT_EQ(r.ping_ms_, 25u);
    EXPECT_EQ(r.pool_key_, "pool");
    ASSERT_TRUE(r.has_teams_);
    ASSERT_EQ(r.teams_.data_.size(), 1u);
    // The team's limit is signed, so -1 is a legal value here, while -1 as the room's own
    // max_users fails.
    EXPECT_EQ(r.teams_.data_[0].max_users_, -1);
    EXPECT_EQ(r.teams_.data_[0].min_users_, 1);
    EXPECT_EQ(r.teams_.data_[0].name_, "red");
    EXPECT_EQ(r.teams_.next_, "t2");
    EXPECT_EQ(r.trace_id_, "tr");
    EXPECT_EQ(r.type_, qvnRoomType_Matchmaking);
    ASSERT_TRUE(r.has_users_);
    EXPECT_EQ(r.users_.data_.size(), 2u);
    // The top of the range. One more, 4294967296, is refused in the max_users row.
    EXPECT_EQ(r.version_, 4294967295u);
}

// Builds the line for a field that is present but bad. The argument starts with the quoted field
// name and must end in a newline, because a message that prints the value ends that way. Lines for
// missing fields are worded differently and are written out in full.
std::string RoomLine(const std::string& rest) {
    return "room: Room::deserialize: response object field " + rest;
}

// The has_ flags follow the nested parsers: a bad owner leaves its flag false. Room itself logs a
// field of the wrong JSON type, the nested record logs bad content, and a teams object without
// data fails silently. Description is read before id, so the row with the bad id still keeps "d".
TEST(RoomRecords, Room) {
    RunModelCases<Room>({
        {"full", kFullRoom, true, {}, CheckFullRoom},
        {"empty object",
         "{}",
         true,
         {},
         [](const Room& r) {
             // An ID of 0 is what a room without an application shows. A null application is
             // treated the same way, but an empty object fails, because Application needs its id.
             EXPECT_EQ(r.application_.id_, 0u);
             // An absent policy gives None, while a policy text that is not recognised, such as
             // ANYONE, gives Unknown. Joinability and type start as Unknown instead.
             EXPECT_EQ(r.join_policy_, qvnRoomJoinPolicy_None);
             EXPECT_EQ(r.joinability_, qvnRoomJoinability_Unknown);
             EXPECT_EQ(r.type_, qvnRoomType_Unknown);
             EXPECT_FALSE(r.has_owner_ || r.has_teams_ || r.has_data_store_ || r.has_users_ ||
                          r.has_invited_users_ || r.has_matched_users_);
             // Reads the same as the row that sends 0, so the value alone does not tell an absent
             // ping from a zero one.
             EXPECT_EQ(r.ping_ms_, 0u);
         }},
        {"null application",
         R"({"application": null})",
         true,
         {},
         [](const Room& r) { EXPECT_EQ(r.application_.id_, 0u); }},
        {"empty application",
         R"({"application": {}})",
         false,
         {"application: Application::deserialize: response object had no field named \"id\""}},
        {"unknown join policy",
         R"({"join_policy": "ANYONE"})",
         true,
         {},
         [](const Room& r) { EXPECT_EQ(r.join_policy_, qvnRoomJoinPolicy_Unknown); }},
        {"max_users -1",
         R"({"max_users": -1})",
         false,
         {RoomLine("\"max_users\" was not a uint. Value is: -1\n")}},
        {"max_users 2^32",
         R"({"max_users": 4294967296})",
         false,
         {RoomLine("\"max_users\" was not a uint. Value is: 4294967296\n")}},
        {"version as text",
         R"({"version": "3"})",
         false,
         {RoomLine("\"version\" was not a uint. Value is: \"3\"\n")}},
        {"ping 0", R"({"ping_ms": 0})", true, {}, [](const Room& r) { EXPECT_EQ(r.ping_ms_, 0u); }},
        {"teams as empty array",
         R"({"teams": []})",
         true,
         {},
         [](const Room& r) {
             // The flag means present and parsed, not filled: an empty array sets it too.
             EXPECT_TRUE(r.has_teams_);
             EXPECT_TRUE(r.teams_.data_.empty());
         }},
        {"teams with empty data",
         R"({"teams": {"data": []}})",
         true,
         {},
         [](const Room& r) { EXPECT_TRUE(r.has_teams_); }},
        {"teams without data",
         R"({"teams": {"paging": {}}})",
         false,
         {},
         [](const Room& r) { EXPECT_FALSE(r.has_teams_); }},
        {"teams as number",
         R"({"teams": 3})",
         false,
         {RoomLine("\"teams\" was not a object. Value is: 3\n")}},
        {"team without name",
         R"({"teams": [{"assigned_users": [], "max_users": 1, "min_users": 1}]})",
         false,
         {"team: Team::deserialize: response object had no field named \"name\""}},
        {"data store as object",
         R"({"data_store": {}})",
         false,
         {RoomLine("\"data_store\" was not a array. Value is: {}\n")}},
        {"owner as array",
         R"({"owner": []})",
         false,
         {RoomLine("\"owner\" was not a object. Value is: []\n")}},
        {"bad owner",
         R"({"owner": {"id": "1"}})",
         false,
         {"user: User::deserialize: response object had no field named \"alias\""},
         [](const Room& r) { EXPECT_FALSE(r.has_owner_); }},
        {"matched user with a bad id",
         R"({"matched_users": [{"additional_user_ids": ["1", "zz"]}]})",
         false,
         {"matchmakingenqueueduser: MatchmakingEnqueuedUser::deserialize: response object field "
          "\"additional_user_ids\" contains an invalid ID: \"zz\"\n"},
         [](const Room& r) {
             // The failed element takes the page with it, so neither the flag nor the ID "1" read
             // before "zz" shows in the room.
             EXPECT_FALSE(r.has_matched_users_);
             EXPECT_TRUE(r.matched_users_.data_.empty());
         }},
        {"matched user with a numeric id",
         R"({"matched_users": [{"additional_user_ids": ["1", 2]}]})",
         false,
         {"matchmakingenqueueduser: MatchmakingEnqueuedUser::deserialize: response object field "
          "\"additional_user_ids\" contains an invalid ID: 2\n"}},
        {"bad id",
         R"({"description": "d", "id": 5})",
         false,
         {RoomLine("\"id\" was not a string. Value is: 5\n")},
         [](const Room& r) { EXPECT_EQ(r.description_, "d"); }},
        {"root null",
         "null",
         false,
         {"room: Room::deserialize: response value was not an object. Value is: null\n"}},
    });
}

// Unlike a null application in a room, null assigned_users counts as a value of the wrong type and
// fails. That row also lacks the limits and the name but logs one line, so the users are read
// before them.
TEST(RoomRecords, TeamEnqueuedUserAndInvite) {
    RunModelCases<Team>({
        {"missing users",
         R"({"max_users": 1, "min_users": 1, "name": "n"})",
         false,
         {"team: Team::deserialize: response object had no field named \"assigned_users\""}},
        {"null users",
         R"({"assigned_users": null})",
         false,
         {"team: Team::deserialize: response object field \"assigned_users\" was not a object. "
          "Value is: null\n"}},
        {"users object without data", R"({"assigned_users": {}})", false, {}},
        {"max_users 7.5",
         R"({"assigned_users": [], "max_users": 7.5, "min_users": 1, "name": "n"})",
         false,
         {"team: Team::deserialize: response object field \"max_users\" was not a int. Value is: "
          "7.5\n"}},
    });
    // Nothing is required here, and an empty ID list is as good as none. Once the list is present,
    // it must be an array of valid ID strings.
    RunModelCases<MatchmakingEnqueuedUser>({
        {"empty",
         "{}",
         true,
         {},
         [](const MatchmakingEnqueuedUser& u) {
             EXPECT_TRUE(u.additional_user_ids_.empty());
             EXPECT_FALSE(u.has_custom_data_);
             EXPECT_FALSE(u.has_user_);
         }},
        {"empty id list", R"({"additional_user_ids": []})", true, {}},
        {"ids not an array",
         R"({"additional_user_ids": "1"})",
         false,
         {"matchmakingenqueueduser: MatchmakingEnqueuedUser::deserialize: response object field "
          "\"additional_user_ids\" was not a array. Value is: \"1\"\n"}},
        {"first ids kept",
         R"({"additional_user_ids": ["1", "x", "3"]})",
         false,
         {"matchmakingenqueueduser: MatchmakingEnqueuedUser::deserialize: response object field "
          "\"additional_user_ids\" contains an invalid ID: \"x\"\n"},
         [](const MatchmakingEnqueuedUser& u) {
             // The loop stores IDs as it goes and stops at the first bad one: 1 is kept, x ends
             // the parse and 3 is not reached. After a false result the list is therefore partial.
             // Inside a room the same failure leaves nothing behind, since the array drops its
             // elements.
             EXPECT_EQ(u.additional_user_ids_, std::vector<qvnID>{1});
         }},
    });
    // IDs must be strings and the time must be a bare number, so "5" is refused as a time. The
    // largest time tried, 18446744073709551615, is the top of the 64-bit unsigned range and must
    // come through exactly.
    RunModelCases<RoomInviteNotification>({
        {"ok",
         R"({"id": "1", "room_id": "2", "sender_id": "3", "sent_time": 0})",
         true,
         {},
         [](const RoomInviteNotification& n) {
             EXPECT_EQ(n.id_, 1u);
             EXPECT_EQ(n.room_id_, 2u);
             EXPECT_EQ(n.sender_id_, 3u);
             // A sent time of 0 counts as present and passes.
             EXPECT_EQ(n.sent_time_, 0u);
         }},
        {"big time",
         R"({"id": "1", "room_id": "2", "sender_id": "3", "sent_time": 18446744073709551615})",
         true,
         {},
         [](const RoomInviteNotification& n) { EXPECT_EQ(n.sent_time_, 18446744073709551615ull); }},
        {"time as text",
         R"({"id": "1", "room_id": "2", "sender_id": "3", "sent_time": "5"})",
         false,
         {"roominvitenotification: RoomInviteNotification::deserialize: response object field "
          "\"sent_time\" was not a uint64. Value is: \"5\"\n"}},
        {"missing sender",
         R"({"id": "1", "room_id": "2"})",
         false,
         {"roominvitenotification: RoomInviteNotification::deserialize: response object had no "
          "field named \"sender_id\""}},
    });
}

TEST(RoomRecords, RoomArrays) {
    RoomArray rooms;
    EXPECT_TRUE(ParseRecord(R"({"data": [{"id": "1"}, {"id": "2"}],
                                "paging": {"previous": "p", "next": 3}})",
                            rooms));
    ASSERT_EQ(rooms.data_.size(), 2u);
    // The reply has the number 3 here. A link that is not a string is left empty without failing
    // the page, and the previous link is still read.
    EXPECT_EQ(rooms.next_, "");
    EXPECT_EQ(rooms.previous_, "p");

    RoomInviteNotificationArray invites;
    std::vector<std::string> lines;
    // The first invite is complete; the second has nothing but its id.
    EXPECT_FALSE(ParseRecord(R"({"data": [{"id": "1", "room_id": "2", "sender_id": "3",
                                            "sent_time": 1}, {"id": "1"}]})",
                             invites, &lines));
    // The good first invite is dropped along with the bad one, so a failed page never looks like a
    // short one.
    EXPECT_TRUE(invites.data_.empty());
    // The second invite also lacks sender_id and sent_time, but parsing ends at room_id, the first
    // field found missing.
    EXPECT_EQ(lines, std::vector<std::string>{"roominvitenotification: "
                                              "RoomInviteNotification::deserialize: response "
                                              "object had no field named \"room_id\""});
}

}  // namespace
