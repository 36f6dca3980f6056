// The accessors of users, rooms, parties, purchases, test users and the library-built records,
// on records made by the message factory from reply texts (or built by hand where the library
// fills them itself). Each field has a value of its own so that a swapped member shows.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "accessorlines.h"
#include "capi/handles.h"
#include "messages/deserialize.h"
#include "messages/message.h"
#include "models/networking.h"
#include "models/testuser.h"
#include "qvn_Platform.h"
#include "support/logcapture.h"

using namespace QVN::Platform;

namespace {

using Lines = std::vector<std::string>;

// Turns a reply text into a message and fails the test, printing the text, if the factory answers
// with an error message. The failure is not fatal, so the message is returned even then. Callers
// keep the result in a local variable, because they go on reading handles obtained from it.
std::unique_ptr<qvnMessage> Parse(qvnMessageType type, const std::string& json) {
    std::unique_ptr<qvnMessage> message = DeserializeToMessage(type, json.c_str(), 7, false);
    EXPECT_FALSE(message->IsError()) << json;
    return message;
}

// A Room_Join reply, with the room wrapped in "viewer_room". Ids are written as texts while counts
// are numbers. It leaves out invited and matched users, gives the owner an empty token and the
// guest a real one, and uses -1 for min_users, so that the absent, empty and negative cases are
// covered by one room.
const char* kRoom = R"({"viewer_room": {"id": "900", "application": {"id": "1234"},
    "data_store": [{"key": "map", "value": "dust"}], "description": "d", "is_membership_locked": true,
    "join_policy": "INVITED_USERS", "joinability": "CAN_JOIN", "max_users": 8, "name": "n",
    "owner": {"id": "5", "alias": "owner", "token": "", "profile_url": ""},
    "users": {"data": [{"id": "5", "alias": "owner"}, {"id": "6", "alias": "guest", "token": "T6"}]},
    "teams": [{"name": "red", "min_users": -1, "max_users": 4,
               "assigned_users": {"data": [{"id": "6", "alias": "guest"}]}}],
    "type": "PRIVATE", "version": 3}})";

}  // namespace

// Reads one full room, then steps past the end of its user list, then reads a room holding nothing
// but an id. The capture starts after parsing, so it records the accessors and not the factory.
TEST(ModelAccessors, RoomsWithTheirMembersTeamsAndDataStore) {
    auto message = Parse(qvnMessage_Room_Join, kRoom);
    qvnRoomHandle room = qvn_Message_GetRoom(message.get());
    LogCapture log;
    // The text "900" in the reply arrives as the number 900.
    EXPECT_EQ(qvn_Room_GetID(room), 900u);
    EXPECT_EQ(qvn_Room_GetApplicationID(room), 1234u);
    // The data store is sent as a list of key and value pairs but is read by key through its own
    // handle.
    EXPECT_STREQ(qvn_DataStore_GetValue(qvn_Room_GetDataStore(room), "map"), "dust");
    EXPECT_STREQ(qvn_Room_GetDescription(room), "d");
    EXPECT_TRUE(qvn_Room_GetIsMembershipLocked(room));
    EXPECT_EQ(qvn_Room_GetJoinPolicy(room), qvnRoomJoinPolicy_InvitedUsers);
    EXPECT_EQ(qvn_Room_GetJoinability(room), qvnRoomJoinability_CanJoin);
    EXPECT_EQ(qvn_Room_GetMaxUsers(room), 8u);
    EXPECT_STREQ(qvn_Room_GetName(room), "n");
    EXPECT_EQ(qvn_Room_GetType(room), qvnRoomType_Private);
    EXPECT_EQ(qvn_Room_GetVersion(room), 3u);
    // A list that the reply does not mention reads as null, not as a list of size 0, so callers
    // must test the handle before asking for its size.
    EXPECT_EQ(qvn_Room_GetInvitedUsers(room), nullptr);
    EXPECT_EQ(qvn_Room_GetMatchedUsers(room), nullptr);

    qvnUserHandle owner = qvn_Room_GetOwner(room);
    EXPECT_EQ(qvn_User_GetID(owner), 5u);
    EXPECT_STREQ(qvn_User_GetQuivenID(owner), "owner");
    EXPECT_EQ(qvn_User_GetInviteToken(owner), nullptr) << "an empty token reads as null";
    EXPECT_STREQ(qvn_User_GetImageUrl(owner), "") << "other texts read as empty";

    qvnUserArrayHandle users = qvn_Room_GetUsers(room);
    // Fatal on purpose: element 1 is read below, and with a shorter list the later checks would
    // work on a null user.
    ASSERT_EQ(qvn_UserArray_GetSize(users), 2u);
    EXPECT_FALSE(qvn_UserArray_HasNextPage(users));
    EXPECT_STREQ(qvn_UserArray_GetNextUrl(users), "");
    EXPECT_STREQ(qvn_User_GetInviteToken(qvn_UserArray_GetElement(users, 1)), "T6");

    qvnTeamArrayHandle teams = qvn_Room_GetTeams(room);
    ASSERT_EQ(qvn_TeamArray_GetSize(teams), 1u);
    qvnTeamHandle team = qvn_TeamArray_GetElement(teams, 0);
    EXPECT_STREQ(qvn_Team_GetName(team), "red");
    // The minimum is signed and passes through as -1; it is not clamped to 0 or turned into a
    // large unsigned number.
    EXPECT_EQ(qvn_Team_GetMinUsers(team), -1);
    EXPECT_EQ(qvn_Team_GetMaxUsers(team), 4);
    qvnUserArrayHandle assigned = qvn_Team_GetAssignedUsers(team);
    // The assigned users are the first member of the team record, so both handles hold the same
    // address. The casts are needed because the two handle types cannot be compared directly.
    EXPECT_EQ(static_cast<const void*>(assigned), static_cast<const void*>(team));
    EXPECT_EQ(qvn_User_GetID(qvn_UserArray_GetElement(assigned, 0)), 6u);
    // Reading absent lists, an empty token and a missing next link has logged nothing so far;
    // absence is an ordinary answer.
    EXPECT_TRUE(log.Lines().empty());

    // Index 2 equals the size of the list and is the first one outside it.
    EXPECT_EQ(qvn_UserArray_GetElement(users, 2), nullptr);
    EXPECT_EQ(log.Texts(), Lines{OutOfRangeLine("qvn_UserArray_GetElement")});

    // A room without the optional members.
    auto bare = Parse(qvnMessage_Room_Get, R"({"id": "1"})");
    qvnRoomHandle b = qvn_Message_GetRoom(bare.get());
    // The application id is the one optional member here that reads as 0, since it is returned as
    // a number; the others below give null handles.
    EXPECT_EQ(qvn_Room_GetApplicationID(b), 0u);
    EXPECT_EQ(qvn_Room_GetOwner(b), nullptr);
    EXPECT_EQ(qvn_Room_GetUsers(b), nullptr);
    EXPECT_EQ(qvn_Room_GetTeams(b), nullptr);
    EXPECT_EQ(qvn_Room_GetDataStore(b), nullptr);
}

TEST(ModelAccessors, RoomListsInvitationsAndUsersWithRooms) {
    auto rooms = Parse(qvnMessage_Room_GetModeratedRooms, R"({"data": [{"id": "1"}, {"id": "2"}],
        "paging": {"next": "https://h.test/v1.20/application/moderated_rooms?after=2"}})");
    qvnRoomArrayHandle list = qvn_Message_GetRoomArray(rooms.get());
    EXPECT_EQ(qvn_RoomArray_GetSize(list), 2u);
    // The presence of a "next" link is what makes this true; the list with no "paging" in the room
    // test gives false.
    EXPECT_TRUE(qvn_RoomArray_HasNextPage(list));
    EXPECT_STREQ(qvn_RoomArray_GetNextUrl(list),
                 "https://h.test/v1.20/application/moderated_rooms?after=2");
    EXPECT_EQ(qvn_Room_GetID(qvn_RoomArray_GetElement(list, 1)), 2u);

    auto invites = Parse(qvnMessage_Notification_GetRoomInvites,
                         R"({"data": [{"id": "11", "room_id": "12", "sender_id": "13",
                             "sent_time": 1700000000}]})");
    // The element handle is taken from the array inside the message, so invites has to stay in
    // scope for the four reads that follow.
    auto invite = qvn_RoomInviteNotificationArray_GetElement(
        qvn_Message_GetRoomInviteNotificationArray(invites.get()), 0);
    EXPECT_EQ(qvn_RoomInviteNotification_GetID(invite), 11u);
    EXPECT_EQ(qvn_RoomInviteNotification_GetRoomID(invite), 12u);
    EXPECT_EQ(qvn_RoomInviteNotification_GetSenderID(invite), 13u);
    EXPECT_EQ(qvn_RoomInviteNotification_GetSentTime(invite), 1700000000u);

    auto friends = Parse(qvnMessage_User_GetLoggedInUserFriendsAndRooms,
                         R"({"data": [{"id": "3", "alias": "a", "current_room": {"id": "4"}},
                                      {"id": "5", "alias": "b"}]})");
    auto pairs = qvn_Message_GetUserAndRoomArray(friends.get());
    auto first = qvn_UserAndRoomArray_GetElement(pairs, 0);
    EXPECT_EQ(qvn_User_GetID(qvn_UserAndRoom_GetUser(first)), 3u);
    EXPECT_EQ(qvn_Room_GetID(qvn_UserAndRoom_GetRoom(first)), 4u);
    // The second friend has no "current_room". The pair still exists and its user can be read, but
    // its room is null.
    EXPECT_EQ(qvn_UserAndRoom_GetRoom(qvn_UserAndRoomArray_GetElement(pairs, 1)), nullptr);
}

TEST(ModelAccessors, PartiesPurchasesAndSmallRecords) {
    auto party = Parse(qvnMessage_Party_GetCurrent, R"({"current_party": {"id": "70",
        "leader": {"id": "5", "alias": "l"}, "users": {"data": [{"id": "5", "alias": "l"}]},
        "room": {"id": "900"}}})");
    qvnPartyHandle p = qvn_Message_GetParty(party.get());
    EXPECT_EQ(qvn_Party_GetID(p), 70u);
    EXPECT_EQ(qvn_User_GetID(qvn_Party_GetLeader(p)), 5u);
    EXPECT_EQ(qvn_UserArray_GetSize(qvn_Party_GetUsers(p)), 1u);
    // The party reply names no invited users, which again reads as null, whereas the member list
    // present in the reply has size 1.
    EXPECT_EQ(qvn_Party_GetInvitedUsers(p), nullptr);
    EXPECT_EQ(qvn_Room_GetID(qvn_Party_GetRoom(p)), 900u);

    auto id = Parse(qvnMessage_Party_Create, R"({"party_id": "71"})");
    EXPECT_EQ(qvn_PartyID_GetID(qvn_Message_GetPartyID(id.get())), 71u);

    auto products = Parse(qvnMessage_IAP_GetProductsBySKU, R"({"data": [{"sku": "s1",
        "current_offer": {"description": "de", "name": "na",
                          "price": {"currency": "EUR", "amount_in_hundredths": 199,
                                    "formatted": "1,99"}}}]})");
    // The reply nests name, description and price under "current_offer", but the product's
    // accessors give them directly. Of the price, the product offers its formatted text, "1,99".
    auto product = qvn_ProductArray_GetElement(qvn_Message_GetProductArray(products.get()), 0);
    EXPECT_STREQ(qvn_Product_GetSKU(product), "s1");
    EXPECT_STREQ(qvn_Product_GetDescription(product), "de");
    EXPECT_STREQ(qvn_Product_GetName(product), "na");
    EXPECT_STREQ(qvn_Product_GetFormattedPrice(product), "1,99");

    // Filled by hand to reach the price accessors. The handle made below refers to this local, so
    // it is usable while price is in scope.
    Price price;
    price.amount_in_hundredths_ = 250;
    price.currency_ = "USD";
    price.formatted_ = "$2.50";
    auto ph = ToHandle<qvnPriceHandle>(&price);
    // The amount comes back in hundredths, 250 for "$2.50", without being scaled.
    EXPECT_EQ(qvn_Price_GetAmountInHundredths(ph), 250u);
    EXPECT_STREQ(qvn_Price_GetCurrency(ph), "USD");
    EXPECT_STREQ(qvn_Price_GetFormatted(ph), "$2.50");

    auto proof = Parse(qvnMessage_User_GetUserProof, R"({"nonce": "n0nce"})");
    EXPECT_STREQ(qvn_UserProof_GetNonce(qvn_Message_GetUserProof(proof.get())), "n0nce");
    auto org = Parse(qvnMessage_User_GetOrgScopedID, R"({"org_scoped_id": "88"})");
    EXPECT_EQ(qvn_OrgScopedID_GetID(qvn_Message_GetOrgScopedID(org.get())), 88u);
    auto accounts = Parse(qvnMessage_User_GetSdkAccounts,
                          R"({"data": [{"account_type": "QUIVEN", "user_id": "9"}]})");
    auto account =
        qvn_SdkAccountArray_GetElement(qvn_Message_GetSdkAccountArray(accounts.get()), 0);
    EXPECT_EQ(qvn_SdkAccount_GetAccountType(account), qvnSdkAccountType_Quiven);
    EXPECT_EQ(qvn_SdkAccount_GetUserId(account), 9u);
}

TEST(ModelAccessors, LibraryBuiltRecordsAndTestUsers) {
    NetworkingPeer peer;
    peer.id_ = 42;
    peer.state_ = qvnPeerConnectionState_Closed;
    auto peerHandle = ToHandle<qvnNetworkingPeerHandle>(&peer);
    EXPECT_EQ(qvn_NetworkingPeer_GetID(peerHandle), 42u);
    EXPECT_EQ(qvn_NetworkingPeer_GetState(peerHandle), qvnPeerConnectionState_Closed);

    // The ping time is left as constructed, which stands for no answer: the timeout flag is true
    // and the time reads as 0. Setting the time to 1 below is enough to clear the flag.
    PingResult timedOut;
    timedOut.id_ = 42;
    auto t = ToHandle<qvnPingResultHandle>(&timedOut);
    EXPECT_TRUE(qvn_PingResult_IsTimeout(t));
    EXPECT_EQ(qvn_PingResult_GetPingTimeUsec(t), 0);
    PingResult answered;
    answered.ping_time_usec_ = 1;
    EXPECT_FALSE(qvn_PingResult_IsTimeout(ToHandle<qvnPingResultHandle>(&answered)));

    TestUser user;
    user.access_token_ = "tok";
    user.user_id_ = 3;
    user.user_zvid_ = 4;
    // The flag is set together with the array's contents. The friend's counterpart is left as
    // constructed, and its accessor gives null below.
    user.has_app_access_array_ = true;
    user.app_access_array_.data_.resize(1);
    user.app_access_array_.data_[0].app_id_ = 1234;
    auto u = ToHandle<qvnTestUserHandle>(&user);
    EXPECT_STREQ(qvn_TestUser_GetAccessToken(u), "tok");
    EXPECT_EQ(qvn_TestUser_GetUserId(u), 3u);
    EXPECT_EQ(qvn_TestUser_GetUserZvid(u), 4u);
    // A text that was not filled in reads as "", unlike the friend's array, which reads as null.
    EXPECT_STREQ(qvn_TestUser_GetFriendAccessToken(u), "");
    EXPECT_EQ(qvn_TestUser_GetFriendAppAccessArray(u), nullptr);
    auto apps = qvn_TestUser_GetAppAccessArray(u);
    EXPECT_EQ(qvn_TestUserAppAccessArray_GetSize(apps), 1u);
    EXPECT_EQ(qvn_TestUserAppAccess_GetAppId(qvn_TestUserAppAccessArray_GetElement(apps, 0)),
              1234u);
}
