/*
 * Runs three party records through RunModelCases: the party itself, a reply that carries a party
 * ID, and the update notification. A party accepts an empty object and marks each nested record it
 * did read with a has_ flag, while the notification fails without its action or alias. Each row
 * pairs the result with the exact log lines, which also fixes which record reports an error.
 */
#include "models/party.h"

#include <gtest/gtest.h>

#include "tests/models/modelcases.h"

using namespace QVN::Platform;

namespace {

// Where an error is logged depends on its depth. A room of the wrong JSON type is reported by
// Party; a room object with bad content is reported by Room, and Party adds no second line. A
// users object without data fails with no line at all.
TEST(PartyRecords, Party) {
    RunModelCases<Party>({
        {"full",
         R"({"id": "10", "invited_users": [{"id": "2", "alias": "i"}],
             "leader": {"id": "1", "alias": "l"}, "room": {"id": "77"},
             "users": {"data": [{"id": "1", "alias": "l"}], "paging": {"next": "nx"}}})",
         true,
         {},
         [](const Party& p) {
             EXPECT_EQ(p.id_, 10u);
             EXPECT_TRUE(p.has_invited_users_);
             // Invited users arrive as a bare array and users as an object with data and paging;
             // both fill the same kind of paged array.
             EXPECT_EQ(p.invited_users_.data_.size(), 1u);
             EXPECT_TRUE(p.has_leader_);
             EXPECT_EQ(p.leader_.alias_, "l");
             EXPECT_TRUE(p.has_room_);
             EXPECT_EQ(p.room_.id_, 77u);
             EXPECT_TRUE(p.has_users_);
             EXPECT_EQ(p.users_.next_, "nx");
         }},
        {"empty",
         "{}",
         true,
         {},
         [](const Party& p) {
             EXPECT_EQ(p.id_, 0u);
             // The flags tell an absent record from a present one, since the nested members exist
             // with default content either way.
             EXPECT_FALSE(p.has_leader_ || p.has_room_ || p.has_users_ || p.has_invited_users_);
         }},
        {"room with a bad id",
         R"({"room": {"id": "1.5"}})",
         false,
         {"room: Room::deserialize: response object field \"id\" is not a valid ID. Value is: "
          "\"1.5\"\n"},
         [](const Party& p) { EXPECT_FALSE(p.has_room_); }},
        {"room a string",
         R"({"room": "r"})",
         false,
         {"party: Party::deserialize: response object field \"room\" was not a object. Value is: "
          "\"r\"\n"}},
        {"users without data", R"({"users": {"paging": {"next": "n"}}})", false, {}},
        {"leader a number",
         R"({"leader": 1})",
         false,
         {"party: Party::deserialize: response object field \"leader\" was not a object. Value "
          "is: 1\n"}},
        {"root array",
         "[]",
         false,
         {"party: Party::deserialize: response value was not an object. Value is: []\n"}},
    });
}

TEST(PartyRecords, PartyIDAndUpdate) {
    // IDs travel as JSON strings: "123" in quotes becomes 123, while the bare number fails.
    RunModelCases<PartyID>({
        {"ok",
         R"({"party_id": "123"})",
         true,
         {},
         [](const PartyID& p) { EXPECT_EQ(p.party_id_, 123u); }},
        {"number",
         R"({"party_id": 123})",
         false,
         {"partyid: PartyID::deserialize: response object field \"party_id\" was not a string. "
          "Value is: 123\n"}},
    });
    // A run of members without braces. Each row adds the braces and any leading members with their
    // comma; the row for the missing action wraps it alone and gets a valid object that lacks just
    // that field.
    const std::string update =
        R"("party_id": "1", "sender_id": "2", "update_timestamp": "2024-01-01T00:00:00",
           "user_alias": "al", "user_id": "3")";
    // The parse stops at its first error: the row with the numeric timestamp also lacks the alias
    // and user ID, yet logs one line.
    RunModelCases<PartyUpdateNotification>({
        {"no user name",
         R"({"action": "Join", )" + update + "}",
         true,
         {},
         [](const PartyUpdateNotification& n) {
             EXPECT_EQ(n.action_, qvnPartyUpdateAction_Join);
             EXPECT_EQ(n.party_id_, 1u);
             EXPECT_EQ(n.sender_id_, 2u);
             EXPECT_EQ(n.update_timestamp_, "2024-01-01T00:00:00");
             EXPECT_EQ(n.user_alias_, "al");
             EXPECT_EQ(n.user_id_, 3u);
             // The name is optional: left out, it stays empty and nothing is logged.
             EXPECT_EQ(n.user_name_, "");
         }},
        {"case differs",
         R"({"action": "JOIN", "user_name": "nm", )" + update + "}",
         true,
         {},
         [](const PartyUpdateNotification& n) {
             // Action names match by exact case. An unmatched one becomes Unknown and does not
             // reject the notification.
             EXPECT_EQ(n.action_, qvnPartyUpdateAction_Unknown);
             EXPECT_EQ(n.user_name_, "nm");
         }},
        {"no alias",
         R"({"action": "Leave", "party_id": "1", "sender_id": "2", "update_timestamp": "t",
             "user_id": "3"})",
         false,
         {"partyupdatenotification: PartyUpdateNotification::deserialize: response object had "
          "no field named \"user_alias\""}},
        {"numeric timestamp",
         R"({"action": "Leave", "party_id": "1", "sender_id": "2", "update_timestamp": 17})",
         false,
         {"partyupdatenotification: PartyUpdateNotification::deserialize: response object field "
          "\"update_timestamp\" was not a string. Value is: 17\n"}},
        {"missing action",
         "{" + update + "}",
         false,
         {"partyupdatenotification: PartyUpdateNotification::deserialize: response object had "
          "no field named \"action\""}},
    });
}

}  // namespace
