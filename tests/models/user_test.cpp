/*
 * Checks how user records, proofs, org-scoped ids, linked and SDK accounts, and users with their
 * current room are read from JSON. Most tests pass tables of rows to RunModelCases: the JSON, the
 * expected result, the expected log lines and an optional check of the record. The last test calls
 * ParseRecord directly, for the array types. Nested records report their own faults, so the type
 * named in a log line is the one whose parsing failed, not always the one that was asked for.
 */
#include "models/user.h"

#include <gtest/gtest.h>

#include "models/room.h"
#include "tests/models/modelcases.h"

using namespace QVN::Platform;

namespace {

TEST(UserRecords, User) {
    // Only id and alias are required here. A null is accepted for the optional presence but
    // refused for alias. Fields are filled in as parsing goes: without an alias the call fails,
    // yet id_ already holds 7. With both alias and presence of the wrong type, only alias is
    // reported. The token 99 is printed as "***", while other wrong values are printed as they
    // came.
    RunModelCases<User>({
        {"full",
         R"({"id": "12", "profile_url": "p", "token": "t", "alias": "al", "presence": "pr",
             "presence_deeplink_message": "dm", "presence_destination_api_name": "dn",
             "presence_status": "ONLINE", "profile_url_small": "ps", "unknown_key": [1]})",
         true,
         {},
         [](const User& u) {
             EXPECT_EQ(u.id_, 12u);
             EXPECT_EQ(u.profile_url_, "p");
             EXPECT_EQ(u.token_, "t");
             EXPECT_EQ(u.alias_, "al");
             EXPECT_EQ(u.presence_, "pr");
             EXPECT_EQ(u.presence_deeplink_message_, "dm");
             EXPECT_EQ(u.presence_destination_api_name_, "dn");
             // The status text is mapped to an enum value: "ONLINE" becomes Online. The row's
             // unknown_key is ignored, even though it holds an array.
             EXPECT_EQ(u.presence_status_, qvnUserPresenceStatus_Online);
             EXPECT_EQ(u.profile_url_small_, "ps");
         }},
        {"minimal",
         R"({"id": "1", "alias": "a", "presence": null})",
         true,
         {},
         [](const User& u) {
             EXPECT_EQ(u.id_, 1u);
             // A null leaves the string empty, just like a missing key.
             EXPECT_EQ(u.presence_, "");
             // A missing status gives Unknown, and so does an unrecognised text such as "AWAY" in
             // the next row; neither makes the parse fail.
             EXPECT_EQ(u.presence_status_, qvnUserPresenceStatus_Unknown);
         }},
        {"unknown status",
         R"({"id": "1", "alias": "a", "presence_status": "AWAY"})",
         true,
         {},
         [](const User& u) { EXPECT_EQ(u.presence_status_, qvnUserPresenceStatus_Unknown); }},
        {"missing alias keeps the id",
         R"({"id": "7"})",
         false,
         {"user: User::deserialize: response object had no field named \"alias\""},
         [](const User& u) { EXPECT_EQ(u.id_, 7u); }},
        {"missing id",
         R"({"alias": "a"})",
         false,
         {"user: User::deserialize: response object had no field named \"id\""}},
        {"numeric id",
         R"({"id": 5, "alias": "a"})",
         false,
         {"user: User::deserialize: response object field \"id\" was not a string. Value is: "
          "5\n"}},
        {"bad id",
         R"({"id": "abc", "alias": "a"})",
         false,
         {"user: User::deserialize: response object field \"id\" is not a valid ID. Value is: "
          "\"abc\"\n"}},
        {"null alias",
         R"({"id": "1", "alias": null})",
         false,
         {"user: User::deserialize: response object field \"alias\" was not a string. Value is: "
          "null\n"}},
        {"only the first fault",
         R"({"id": "1", "alias": 3, "presence": 4})",
         false,
         {"user: User::deserialize: response object field \"alias\" was not a string. Value is: "
          "3\n"}},
        {"invite token is masked",
         R"({"id": "1", "token": 99, "alias": "a"})",
         false,
         {"user: User::deserialize: response object field \"token\" was not a string. Value is: "
          "\"***\"\n"}},
        {"root array",
         "[]",
         false,
         {"user: User::deserialize: response value was not an object. Value is: []\n"}},
    });
}

TEST(UserRecords, UserProofAndOrgScopedID) {
    // The nonce is treated like a token: the number 12345 is reported as "***".
    RunModelCases<UserProof>({
        {"ok",
         R"({"nonce": "n1"})",
         true,
         {},
         [](const UserProof& p) { EXPECT_EQ(p.nonce_, "n1"); }},
        {"missing",
         "{}",
         false,
         {"userproof: UserProof::deserialize: response object had no field named \"nonce\""}},
        {"wrong type is masked",
         R"({"nonce": 12345})",
         false,
         {"userproof: UserProof::deserialize: response object field \"nonce\" was not a string. "
          "Value is: \"***\"\n"}},
    });
    // The ok row uses 18446744073709551615, which is 2^64 - 1, the largest value an unsigned
    // 64-bit id can hold; a signed or narrower conversion would fail it. A single space is a
    // string but not a valid ID, so it gets the ID message rather than the type message.
    RunModelCases<OrgScopedID>({
        {"ok",
         R"({"org_scoped_id": "18446744073709551615"})",
         true,
         {},
         [](const OrgScopedID& o) { EXPECT_EQ(o.org_scoped_id_, 18446744073709551615ull); }},
        {"bad",
         R"({"org_scoped_id": " "})",
         false,
         {"orgscopedid: OrgScopedID::deserialize: response object field \"org_scoped_id\" is not "
          "a valid ID. Value is: \" \"\n"}},
        {"root string",
         R"("x")",
         false,
         {"orgscopedid: OrgScopedID::deserialize: response value was not an object. Value is: "
          "\"x\"\n"}},
    });
}

TEST(UserRecords, LinkedAndSdkAccounts) {
    // access_token is optional, service_provider and user_id are not. The masked row lacks both
    // required keys, yet only the token is reported, so the token is checked first.
    RunModelCases<LinkedAccount>({
        {"text user id",
         R"({"access_token": "tok", "service_provider": "GOOGLE",
                            "user_id": "not-a-number"})",
         true,
         {},
         [](const LinkedAccount& a) {
             EXPECT_EQ(a.access_token_, "tok");
             EXPECT_EQ(a.service_provider_, qvnServiceProvider_Google);
             // This user id belongs to the other service and is kept as text, so it need not be a
             // number; the next row even passes an empty one. It must still be a JSON string: 5 is
             // refused.
             EXPECT_EQ(a.user_id_, "not-a-number");
         }},
        {"no token",
         R"({"service_provider": "ELSEWHERE", "user_id": ""})",
         true,
         {},
         [](const LinkedAccount& a) {
             EXPECT_EQ(a.access_token_, "");
             // A provider that is not recognised, here "ELSEWHERE", parses as Unknown instead of
             // failing.
             EXPECT_EQ(a.service_provider_, qvnServiceProvider_Unknown);
         }},
        {"missing provider",
         R"({"access_token": "secret-value", "user_id": "u"})",
         false,
         {"linkedaccount: LinkedAccount::deserialize: response object had no field named "
          "\"service_provider\""}},
        {"token of the wrong type is masked",
         R"({"access_token": ["secret-value"]})",
         false,
         {"linkedaccount: LinkedAccount::deserialize: response object field \"access_token\" was "
          "not a string. Value is: \"***\"\n"}},
        {"numeric user id",
         R"({"service_provider": "GOOGLE", "user_id": 5})",
         false,
         {"linkedaccount: LinkedAccount::deserialize: response object field \"user_id\" was not "
          "a string. Value is: 5\n"}},
    });
    // Unlike in LinkedAccount, user_id is a numeric ID here: "77" is stored as 77 and "abc" is
    // refused.
    RunModelCases<SdkAccount>({
        {"ok",
         R"({"account_type": "QUIVEN", "user_id": "77"})",
         true,
         {},
         [](const SdkAccount& a) {
             EXPECT_EQ(a.account_type_, qvnSdkAccountType_Quiven);
             EXPECT_EQ(a.user_id_, 77u);
         }},
        {"bad user id",
         R"({"account_type": "QUIVEN", "user_id": "abc"})",
         false,
         {"sdkaccount: SdkAccount::deserialize: response object field \"user_id\" is not a valid "
          "ID. Value is: \"abc\"\n"}},
        {"missing type",
         R"({"user_id": "1"})",
         false,
         {"sdkaccount: SdkAccount::deserialize: response object had no field named "
          "\"account_type\""}},
    });
}

TEST(UserRecords, UserAndRoom) {
    // The user's keys sit beside current_room in the same object, not under a key of their own.
    // The room is parsed first, and a fault in it ends the parse before the user is read. A fault
    // inside the room or the user is logged under "room" or "user", with no second line for the
    // outer record.
    RunModelCases<UserAndRoom>({
        {"no room",
         R"({"id": "3", "alias": "a"})",
         true,
         {},
         [](const UserAndRoom& r) {
             EXPECT_FALSE(r.has_room_);
             // The user is filled in although there is no room.
             EXPECT_EQ(r.user_.id_, 3u);
         }},
        {"null room",
         R"({"current_room": null, "id": "3", "alias": "a"})",
         true,
         {},
         [](const UserAndRoom& r) { EXPECT_FALSE(r.has_room_); }},
        {"with room",
         R"({"current_room": {"id": "9"}, "id": "3", "alias": "a"})",
         true,
         {},
         [](const UserAndRoom& r) {
             // The flag is set only once the room has parsed: the bad room row, whose room id is
             // "x", expects it false.
             EXPECT_TRUE(r.has_room_);
             EXPECT_EQ(r.room_.id_, 9u);
             EXPECT_EQ(r.user_.alias_, "a");
         }},
        {"room is a string",
         R"({"current_room": "r", "id": "3", "alias": "a"})",
         false,
         {"userandroom: UserAndRoom::deserialize: response object field \"current_room\" was not "
          "a object. Value is: \"r\"\n"},
         [](const UserAndRoom& r) {
             // A room of the wrong type is an error, unlike a null one, which means no room.
             EXPECT_FALSE(r.has_room_);
             EXPECT_EQ(r.user_.id_, 0u);  // the user is not parsed
         }},
        {"bad room",
         R"({"current_room": {"id": "x"}, "id": "3", "alias": "a"})",
         false,
         {"room: Room::deserialize: response object field \"id\" is not a valid ID. Value is: "
          "\"x\"\n"},
         [](const UserAndRoom& r) { EXPECT_FALSE(r.has_room_); }},
        {"room fine, user without alias",
         R"({"current_room": {}, "id": "3"})",
         false,
         {"user: User::deserialize: response object had no field named \"alias\""}},
        {"root array",
         "[1]",
         false,
         {"userandroom: UserAndRoom::deserialize: response value was not an object. Value is: "
          "[\n\t1\n]\n"}},
    });
}

TEST(UserRecords, ArraysOfUserRecords) {
    // The arrays of this family in both reply shapes; an element failure empties the page.
    UserAndRoomArray rooms;
    EXPECT_TRUE(ParseRecord(
        R"({"data": [{"id": "1", "alias": "a"}, {"id": "2", "alias": "b", "current_room": {}}],
            "paging": {"next": "n"}})",
        rooms));
    // Stops the test before element 1 is indexed if the page is short.
    ASSERT_EQ(rooms.data_.size(), 2u);
    // An empty room object still counts as a room; a room needs no id to parse.
    EXPECT_TRUE(rooms.data_[1].has_room_);
    EXPECT_EQ(rooms.next_, "n");

    // The bare list shape: the first element is valid and the second is a string, so the whole
    // parse fails.
    SdkAccountArray accounts;
    std::vector<std::string> lines;
    EXPECT_FALSE(
        ParseRecord(R"([{"account_type": "QUIVEN", "user_id": "1"}, "x"])", accounts, &lines));
    // The good first element is dropped too, so a caller does not get a partial page.
    EXPECT_TRUE(accounts.data_.empty());
    // Exactly one line is expected, from the element; the array adds none of its own.
    EXPECT_EQ(lines, std::vector<std::string>{"sdkaccount: SdkAccount::deserialize: response "
                                              "value was not an object. Value is: \"x\"\n"});

    LinkedAccountArray linked;
    // Without the third argument the log lines are not collected. This object has data but no
    // paging, which is accepted.
    EXPECT_TRUE(
        ParseRecord(R"({"data": [{"service_provider": "DROPBOX", "user_id": "u"}]})", linked));
    ASSERT_EQ(linked.data_.size(), 1u);
    EXPECT_EQ(linked.data_[0].service_provider_, qvnServiceProvider_Dropbox);
    // Compares the characters of the names, not the pointers.
    EXPECT_STREQ(LinkedAccountArray::TypeName(), "LinkedAccountArray");
}

}  // namespace
