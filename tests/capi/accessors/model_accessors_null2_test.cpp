// Every model accessor of users, rooms, parties, purchases, test users, networking and system
// records given a null handle: one log line under the tag of the accessor's own
// source file, and the zero value of its result (0, false, 0.0, null, or the unknown value 0 of
// an enumeration). Index and key arguments are not looked at.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accessorlines.h"
#include "qvn_Platform.h"
#include "support/logcapture.h"

namespace {

// clang-format off
const NullRow kRows[] = {
    NULL_ROW(qvn_NetworkingPeer_GetID),
    NULL_ROW(qvn_NetworkingPeer_GetState),
    NULL_ROW(qvn_PingResult_GetID),
    NULL_ROW(qvn_PingResult_GetPingTimeUsec),
    NULL_ROW(qvn_PingResult_IsTimeout),
    NULL_ROW(qvn_OrgScopedID_GetID),
    NULL_ROW(qvn_Party_GetID),
    NULL_ROW(qvn_Party_GetInvitedUsers),
    NULL_ROW(qvn_Party_GetLeader),
    NULL_ROW(qvn_Party_GetRoom),
    NULL_ROW(qvn_Party_GetUsers),
    NULL_ROW(qvn_PartyID_GetID),
    NULL_ROW(qvn_PartyUpdateNotification_GetAction),
    NULL_ROW(qvn_PartyUpdateNotification_GetPartyId),
    NULL_ROW(qvn_PartyUpdateNotification_GetSenderId),
    NULL_ROW(qvn_PartyUpdateNotification_GetUpdateTimestamp),
    NULL_ROW(qvn_PartyUpdateNotification_GetUserAlias),
    NULL_ROW(qvn_PartyUpdateNotification_GetUserId),
    NULL_ROW(qvn_PartyUpdateNotification_GetUserName),
    NULL_ROW(qvn_Pid_GetId),
    NULL_ROW(qvn_PidArray_GetElement),
    NULL_ROW(qvn_PidArray_GetSize),
    NULL_ROW(qvn_Price_GetAmountInHundredths),
    NULL_ROW(qvn_Price_GetCurrency),
    NULL_ROW(qvn_Price_GetFormatted),
    NULL_ROW(qvn_Product_GetDescription),
    NULL_ROW(qvn_Product_GetFormattedPrice),
    NULL_ROW(qvn_Product_GetName),
    NULL_ROW(qvn_Product_GetSKU),
    NULL_ROW(qvn_ProductArray_GetElement),
    NULL_ROW(qvn_ProductArray_GetSize),
    NULL_ROW(qvn_ProductArray_GetNextUrl),
    NULL_ROW(qvn_ProductArray_HasNextPage),
    NULL_ROW(qvn_Purchase_GetExpirationTime),
    NULL_ROW(qvn_Purchase_GetGrantTime),
    NULL_ROW(qvn_Purchase_GetPurchaseID),
    NULL_ROW(qvn_Purchase_GetSKU),
    NULL_ROW(qvn_PurchaseArray_GetElement),
    NULL_ROW(qvn_PurchaseArray_GetSize),
    NULL_ROW(qvn_PurchaseArray_GetNextUrl),
    NULL_ROW(qvn_PurchaseArray_HasNextPage),
    NULL_ROW(qvn_Room_GetApplicationID),
    NULL_ROW(qvn_Room_GetDataStore),
    NULL_ROW(qvn_Room_GetDescription),
    NULL_ROW(qvn_Room_GetID),
    NULL_ROW(qvn_Room_GetInvitedUsers),
    NULL_ROW(qvn_Room_GetIsMembershipLocked),
    NULL_ROW(qvn_Room_GetJoinability),
    NULL_ROW(qvn_Room_GetMatchedUsers),
    NULL_ROW(qvn_Room_GetMaxUsers),
    NULL_ROW(qvn_Room_GetName),
    NULL_ROW(qvn_Room_GetOwner),
    NULL_ROW(qvn_Room_GetTeams),
    NULL_ROW(qvn_Room_GetType),
    NULL_ROW(qvn_Room_GetUsers),
    NULL_ROW(qvn_Room_GetVersion),
    NULL_ROW(qvn_RoomArray_GetElement),
    NULL_ROW(qvn_RoomArray_GetSize),
    NULL_ROW(qvn_RoomArray_GetNextUrl),
    NULL_ROW(qvn_RoomArray_HasNextPage),
    NULL_ROW(qvn_RoomInviteNotification_GetID),
    NULL_ROW(qvn_RoomInviteNotification_GetRoomID),
    NULL_ROW(qvn_RoomInviteNotification_GetSenderID),
    NULL_ROW(qvn_RoomInviteNotification_GetSentTime),
    NULL_ROW(qvn_RoomInviteNotificationArray_GetElement),
    NULL_ROW(qvn_RoomInviteNotificationArray_GetSize),
    NULL_ROW(qvn_RoomInviteNotificationArray_GetNextUrl),
    NULL_ROW(qvn_RoomInviteNotificationArray_HasNextPage),
    NULL_ROW(qvn_SdkAccount_GetAccountType),
    NULL_ROW(qvn_SdkAccount_GetUserId),
    NULL_ROW(qvn_SdkAccountArray_GetElement),
    NULL_ROW(qvn_SdkAccountArray_GetSize),
    NULL_ROW(qvn_ShareMediaResult_GetStatus),
    NULL_ROW(qvn_SystemPermission_GetHasPermission),
    NULL_ROW(qvn_SystemPermission_GetPermissionGrantStatus),
    NULL_ROW(qvn_SystemVoipState_GetMicrophoneMuted),
    NULL_ROW(qvn_SystemVoipState_GetStatus),
    NULL_ROW(qvn_Team_GetAssignedUsers),
    NULL_ROW(qvn_Team_GetMaxUsers),
    NULL_ROW(qvn_Team_GetMinUsers),
    NULL_ROW(qvn_Team_GetName),
    NULL_ROW(qvn_TeamArray_GetElement),
    NULL_ROW(qvn_TeamArray_GetSize),
    NULL_ROW(qvn_TestUser_GetAccessToken),
    NULL_ROW(qvn_TestUser_GetAppAccessArray),
    NULL_ROW(qvn_TestUser_GetZvAppAccessArray),
    NULL_ROW(qvn_TestUser_GetFriendAccessToken),
    NULL_ROW(qvn_TestUser_GetFriendAppAccessArray),
    NULL_ROW(qvn_TestUser_GetUserAlias),
    NULL_ROW(qvn_TestUser_GetUserZvid),
    NULL_ROW(qvn_TestUser_GetUserId),
    NULL_ROW(qvn_TestUserAppAccess_GetAccessToken),
    NULL_ROW(qvn_TestUserAppAccess_GetAppId),
    NULL_ROW(qvn_TestUserAppAccess_GetUserId),
    NULL_ROW(qvn_TestUserAppAccessArray_GetElement),
    NULL_ROW(qvn_TestUserAppAccessArray_GetSize),
    NULL_ROW(qvn_User_GetID),
    NULL_ROW(qvn_User_GetImageUrl),
    NULL_ROW(qvn_User_GetInviteToken),
    NULL_ROW(qvn_User_GetQuivenID),
    NULL_ROW(qvn_User_GetPresence),
    NULL_ROW(qvn_User_GetPresenceDeeplinkMessage),
    NULL_ROW(qvn_User_GetPresenceDestinationApiName),
    NULL_ROW(qvn_User_GetPresenceStatus),
    NULL_ROW(qvn_User_GetSmallImageUrl),
    NULL_ROW(qvn_UserAndRoom_GetRoom),
    NULL_ROW(qvn_UserAndRoom_GetUser),
    NULL_ROW(qvn_UserAndRoomArray_GetElement),
    NULL_ROW(qvn_UserAndRoomArray_GetSize),
    NULL_ROW(qvn_UserAndRoomArray_GetNextUrl),
    NULL_ROW(qvn_UserAndRoomArray_HasNextPage),
    NULL_ROW(qvn_UserArray_GetElement),
    NULL_ROW(qvn_UserArray_GetSize),
    NULL_ROW(qvn_UserArray_GetNextUrl),
    NULL_ROW(qvn_UserArray_HasNextPage),
    NULL_ROW(qvn_UserProof_GetNonce),
    NULL_ROW(qvn_UserReportID_GetDidCancel),
    NULL_ROW(qvn_UserReportID_GetID),
};
// clang-format on

}  // namespace

// Makes one pass over kRows and then checks two enumeration accessors by hand, because a row
// compares the result with a value-initialised result type, and that is 0 for an enumeration. An
// accessor whose unknown value is 0 fits the table; one with a different unknown value needs its
// own expectation here and its own entry in the expected lines at the end.
TEST(ModelAccessors, UsersRoomsPartiesAndTheRestGiveTheZeroValueOfANullHandle) {
    // The checks inside are EXPECT rather than ASSERT, so a failing row is recorded and the loop
    // goes on to the next one. A single run therefore reports the whole set of accessors that
    // misbehave.
    for (const NullRow& row : kRows) {
        // The loop body has the same source position for each row, so without this trace a failure
        // would not say which accessor it belongs to.
        SCOPED_TRACE(row.name);
        // Made anew in each pass so that its texts belong to this row. A capture kept across rows
        // would still hold the earlier lines, and the second row would already find two lines
        // where one is expected.
        LogCapture log;
        // This call is what runs the accessor and makes it log, so it has to come before the texts
        // are read. For a text accessor such as qvn_Price_GetCurrency the result must be a null
        // pointer; an empty string would count as a failure.
        EXPECT_TRUE(row.callReturnsZero());
        // Compares the complete list, so a missing line, a repeated line and a line for another
        // accessor fail alike. The expected text is made from row.name, which is why the name must
        // be spelled exactly as the accessor is.
        EXPECT_EQ(log.Texts(), std::vector<std::string>{NullHandleLine(row.name)});
    }
    // The two enumerations whose unknown value is not 0.
    LogCapture log;
    // A null room gives 5 here, so a comparison with a value-initialised result would fail
    // although the accessor behaves as intended.
    EXPECT_EQ(qvn_Room_GetJoinPolicy(nullptr), 5);
    // The result for null is negative here. This call comes second, and the order of the expected
    // lines below depends on it.
    EXPECT_EQ(qvn_PlatformInitialize_GetResult(nullptr), -7);
    // Both calls write to the same capture, so the list must hold two entries in call order. The
    // outer parentheses keep the commas of the braced list from being taken as further macro
    // arguments.
    EXPECT_EQ(log.Texts(),
              (std::vector<std::string>{NullHandleLine("qvn_Room_GetJoinPolicy"),
                                        NullHandleLine("qvn_PlatformInitialize_GetResult")}));
}
