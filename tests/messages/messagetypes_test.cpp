/*
 * Checks the message type table from two sides. One test walks the rows of AllMessageTypes and
 * asks the exported functions and FindMessageType about each value, so table and lookups must
 * agree. A second pins chosen constants to literal numbers, names and payload kinds, which catches
 * a table that agrees with itself but has changed. The last asks for values that have no row and
 * expects the fallback answers.
 */
#include "messages/messagetypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "qvn_Platform.h"

using namespace QVN::Platform;

// Counts, order and uniqueness of the rows are checked where the table is compiled; here the
// exports answer for every row.
TEST(MessageTypes, ExportsAnswerForEveryRow) {
    // Bind the row by reference: the lookup at the end of the loop is compared with this row's
    // address, and a copy would have a different one.
    for (const MessageTypeInfo& row : AllMessageTypes()) {
        // A null publicName marks a row that is known inside but not named to callers.
        // qvnMessage_Party_Create is such a type: its row is found, yet the export answers
        // "UNKNOWN".
        if (row.publicName != nullptr) {
            EXPECT_STREQ(qvnMessageType_ToString(row.value), row.name);
        } else {
            EXPECT_STREQ(qvnMessageType_ToString(row.value), "UNKNOWN") << row.name;
        }
        // The prefix has 24 characters, the count given to strncmp. The rule runs one way:
        // qvnMessage_Notification_MarkAsRead carries the prefix too, but its notification flag is
        // false, so the flag can't be derived from the name.
        if (row.isNotification) {
            EXPECT_EQ(std::strncmp(row.name, "qvnMessage_Notification_", 24), 0) << row.name;
        }
        EXPECT_EQ(qvnMessageType_IsNotification(row.value), row.isNotification) << row.name;
        // Compares pointers, so the lookup has to return the table's own row, not an equal one.
        EXPECT_EQ(FindMessageType(row.value), &row) << row.name;
    }
}

TEST(MessageTypes, ConstantsAndRows) {
    // The expected answers are written out here instead of being read from the table. toString and
    // payloadName are separate because they vary independently: qvnMessage_Party_Create answers
    // "UNKNOWN" for its name but "PartyID" for its payload.
    struct Case {
        qvnMessageType value;
        uint32_t expected;
        const char* toString;
        bool notification;
        PayloadKind payload;
        const char* payloadName;
    } cases[] = {
        {qvnMessage_Room_Join, 0x16ca8f09, "qvnMessage_Room_Join", false, PayloadKind::Room,
         "Room"},
        {qvnMessage_Media_ShareToZentrova, 0x51c18361, "qvnMessage_Media_ShareToZentrova", false,
         PayloadKind::ShareMediaResult, "ShareMediaResult"},
        {qvnMessage_Party_Create, 0x1ad31b4f, "UNKNOWN", false, PayloadKind::PartyID, "PartyID"},
        {qvnMessage_Room_LaunchInvitableUserFlow, 0x323fe273,
         "qvnMessage_Room_LaunchInvitableUserFlow", false, PayloadKind::Empty, "Empty"},
        {qvnMessage_User_GetAccessToken, 0x06a85abe, "qvnMessage_User_GetAccessToken", false,
         PayloadKind::String, "String"},
        {qvnMessage_Matchmaking_Browse, 0x1e6532c8, "qvnMessage_Matchmaking_Browse", false,
         PayloadKind::MatchmakingBrowseResult, "MatchmakingBrowseResult"},
        {qvnMessage_Notification_Room_RoomUpdate, 0x60ec3c2f,
         "qvnMessage_Notification_Room_RoomUpdate", true, PayloadKind::Room, "Room"},
        {qvnMessage_Notification_MarkAsRead, 0x717259e3, "qvnMessage_Notification_MarkAsRead",
         false, PayloadKind::Empty, "Empty"},
        {qvnMessage_Notification_GetRoomInvites, 0x6f916b92,
         "qvnMessage_Notification_GetRoomInvites", false, PayloadKind::RoomInviteNotificationArray,
         "RoomInviteNotificationArray"},
        {qvnMessage_Notification_GetNextRoomInviteNotificationArrayPage, 0x0621fb77,
         "qvnMessage_Notification_GetNextRoomInviteNotificationArrayPage", false,
         PayloadKind::RoomInviteNotificationArray, "RoomInviteNotificationArray"},
        {qvnMessage_SkeinAPI_Get, 0x2b1b6c9c, "UNKNOWN", false, PayloadKind::String, "String"},
        {qvnMessage_SkeinAPI_Post, 0x33d972d0, "UNKNOWN", false, PayloadKind::String, "String"},
        // Values that do not follow the naming hash; initialization results are unknown to the
        // message factory.
        {qvnMessage_PlatformInitializeWindowsAsynchronous, 0x6da7ba8f, "UNKNOWN", false,
         PayloadKind::PlatformInitialize, "UNKNOWN_PAYLOAD"},
        {qvnMessage_PlatformInitializeWithAccessToken, 0x35692f2b, "UNKNOWN", false,
         PayloadKind::PlatformInitialize, "UNKNOWN_PAYLOAD"},
        {qvnMessage_Platform_InitializeStandaloneQuiven, 0x74369947, "UNKNOWN", false,
         PayloadKind::PlatformInitialize, "UNKNOWN_PAYLOAD"},
        // Notifications the library builds itself: the getter hint names their real accessor.
        {qvnMessage_Notification_Networking_PingResult, 0x51153012,
         "qvnMessage_Notification_Networking_PingResult", true, PayloadKind::PingResult,
         "PingResult"},
        {qvnMessage_Notification_Voip_StateChange, 0x34efa660,
         "qvnMessage_Notification_Voip_StateChange", true, PayloadKind::NetworkingPeer,
         "NetworkingPeer"},
        {qvnMessage_Notification_HTTP_Transfer, 0x7dd46e2f, "qvnMessage_Notification_HTTP_Transfer",
         true, PayloadKind::HttpTransferUpdate, "HttpTransferUpdate"},
        {qvnMessage_Notification_Voip_SystemVoipState, 0x58d254a5,
         "qvnMessage_Notification_Voip_SystemVoipState", true, PayloadKind::SystemVoipState,
         "SystemVoipState"},
        {qvnMessage_Notification_ApplicationLifecycle_LaunchIntentChanged, 0x04b34ca3,
         "qvnMessage_Notification_ApplicationLifecycle_LaunchIntentChanged", true,
         PayloadKind::String, "String"},
        {qvnMessage_Voip_SetSystemVoipSuppressed, 0x453fc9aa,
         "qvnMessage_Voip_SetSystemVoipSuppressed", false, PayloadKind::SystemVoipState,
         "SystemVoipState"},
        {qvnMessage_User_LaunchReportFlow2, 0x7f835863, "UNKNOWN", false,
         PayloadKind::LaunchReportFlowResult, "LaunchReportFlowResult"},
        {qvnMessage_Achievements_AddCount, 0x03e76231, "qvnMessage_Achievements_AddCount", false,
         PayloadKind::AchievementUpdate, "AchievementUpdate"},
        {qvnMessage_User_GetUserProof, 0x22810483, "qvnMessage_User_GetUserProof", false,
         PayloadKind::UserProof, "UserProof"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toString);
        // The cast lets the signed constant be compared with an unsigned literal. The listed
        // values are below 0x80000000, so it doesn't alter them.
        EXPECT_EQ(static_cast<uint32_t>(c.value), c.expected);
        EXPECT_STREQ(qvnMessageType_ToString(c.value), c.toString);
        EXPECT_EQ(qvnMessageType_IsNotification(c.value), c.notification);
        const MessageTypeInfo* info = FindMessageType(c.value);
        // Must be an ASSERT, because info is dereferenced next. A missing row therefore ends the
        // test and the remaining cases don't run.
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->value, c.value);
        EXPECT_EQ(info->payload, c.payload);
        // Asks by type, not by row. A row with a payload kind can still give "UNKNOWN_PAYLOAD", as
        // the PlatformInitialize cases show, so this isn't implied by the check of info->payload.
        EXPECT_STREQ(GetPayloadTypeName(c.value), c.payloadName);
    }
}

TEST(MessageTypes, UndefinedValues) {
    // Covers zero, negatives, both ends of the 32-bit range and near misses. Room_Join is
    // 0x16ca8f09, so 0x16ca8f0a and 0x16ca8f08 must fail: the lookup has to match exactly, not
    // settle for the nearest row.
    const qvnMessageType values[] = {0,
                                     -1,
                                     INT32_MIN,
                                     INT32_MAX,
                                     1,
                                     qvnMessage_Room_Join + 1,
                                     qvnMessage_Room_Join - 1,
                                     static_cast<qvnMessageType>(0x5827c2af)};
    for (qvnMessageType v : values) {
        SCOPED_TRACE(v);
        EXPECT_STREQ(qvnMessageType_ToString(v), "UNKNOWN");
        EXPECT_FALSE(qvnMessageType_IsNotification(v));
        // The row lookup reports an unknown value with null, while the two name functions return a
        // fallback text that callers can print.
        EXPECT_EQ(FindMessageType(v), nullptr);
        EXPECT_STREQ(GetPayloadTypeName(v), "UNKNOWN_PAYLOAD");
    }
    // The smallest and largest defined values are found; their neighbours are not.
    qvnMessageType lo = INT32_MAX, hi = 0;
    // Finds the ends by scanning, so the test doesn't depend on row order. With no rows lo would
    // stay INT32_MAX and hi 0, both of which are undefined, and the checks below would fail.
    for (const MessageTypeInfo& row : AllMessageTypes()) {
        lo = std::min(lo, row.value);
        hi = std::max(hi, row.value);
    }
    EXPECT_NE(FindMessageType(lo), nullptr);
    EXPECT_NE(FindMessageType(hi), nullptr);
    // One step outside each end, where a search could run past the table. hi + 1 can't overflow as
    // long as INT32_MAX itself has no row, which the list above requires.
    EXPECT_EQ(FindMessageType(lo - 1), nullptr);
    EXPECT_EQ(FindMessageType(hi + 1), nullptr);
}
