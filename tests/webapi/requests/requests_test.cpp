// The request builders: field lists, value forms and the exact request of each builder.

#include "webapi/requests/requests.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "base/error.h"
#include "qvn_Options.h"
#include "runtime/optionsrecords.h"
#include "support/logcapture.h"
#include "webapi/requests/fieldlists.h"
#include "webapi/requests/matchmakingrequests.h"

using namespace QVN::Platform;

// Pins the field lists without repeating them. The exact lengths make an added, dropped or
// respaced field fail the test, though an edit that keeps the length gets past the size checks.
// The later checks cover nesting: the room list has to sit unbroken inside the longer lists, so a
// change to it must reach them too.
TEST(FieldLists, LengthsAndNesting) {
    EXPECT_EQ(FieldLists::UserFields().size(), 132u);
    EXPECT_EQ(FieldLists::RoomFields().size(), 837u);
    const std::string& room = FieldLists::RoomFields();
    auto count = [](const std::string& text, const std::string& part) {
        size_t n = 0;
        // The search restarts one character after the last hit rather than after the whole part,
        // so overlapping matches count as well: "aa" is found twice in "aaa". A result of 1
        // therefore means a single place where the text fits.
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count(FieldLists::UserAndRoomFields(), room), 1u);
    // The count is taken on the wrapped form, so the room list must stand directly between the
    // braces of a "room{...}" selection. The bare list somewhere else in the party fields would
    // not satisfy this.
    EXPECT_EQ(count(FieldLists::PartyFields(), "room{" + room + "}"), 1u);
    // Full equality fixes the order and the separator as well: base user fields first, then a
    // comma, then the room selection as the last item. The prefix is BaseUserFields(), not the
    // UserFields() list measured above.
    EXPECT_EQ(FieldLists::UserAndRoomFields(),
              FieldLists::BaseUserFields() + ",current_room{" + room + "}");
}

TEST(ValueForms, IdLists) {
    // UINT64_MAX is the largest 64-bit id. It must print as 18446744073709551615; a formatter that
    // went through a signed type would give -1.
    const qvnID ids[] = {1, 22, UINT64_MAX};
    // The array holds three ids but the count is 2, so the count alone decides where the list
    // stops and the third id stays out.
    EXPECT_EQ(FormatIdList(ids, 2, ","), "[1,22]");
    EXPECT_EQ(FormatIdList(ids, 3, ","), "[1,22,18446744073709551615]");
    // With nothing to format the result is an empty string, not "[]". Null ids with a count of 2
    // and a null separator take the same way out, so neither pointer may be read before it is
    // checked.
    EXPECT_EQ(FormatIdList(ids, 0, ","), "");
    EXPECT_EQ(FormatIdList(nullptr, 2, ","), "");
    EXPECT_EQ(FormatIdList(ids, 2, nullptr), "");
}

TEST(ValueForms, DataStoreJson) {
    // The keys are given as "b" then "a" to show that the JSON keeps the caller's order instead of
    // sorting. The quote inside the first value must come out escaped, so 2"q is written as 2\"q.
    const qvnKeyValuePair pairs[] = {qvnKeyValuePair_makeString("b", "2\"q"),
                                     qvnKeyValuePair_makeString("a", "1")};
    EXPECT_EQ(MakeDataStoreJson(pairs, 2),
              R"([{"key":"b","value":"2\"q"},{"key":"a","value":"1"}])");
    // A store without pairs becomes the JSON word null, not an empty array. The DataStoreEmpty row
    // of the builder table expects the same text as the "data_store" parameter.
    EXPECT_EQ(MakeDataStoreJson(pairs, 0), "null");
    // No fixed-size buffer: a long store comes through whole.
    std::string big(100000, 'x');
    const qvnKeyValuePair large[] = {qvnKeyValuePair_makeString("k", big.c_str())};
    EXPECT_EQ(MakeDataStoreJson(large, 1), R"([{"key":"k","value":")" + big + R"("}])");

    // The valid pair stands first, so the refusal is met after some output could already have been
    // made. The call must still throw as a whole rather than return JSON holding just "a".
    const qvnKeyValuePair mixed[] = {qvnKeyValuePair_makeString("a", "1"),
                                     qvnKeyValuePair_makeInt("n", 5)};
    LogCapture log;
    try {
        MakeDataStoreJson(mixed, 2);
        // Reached only when nothing was thrown. FAIL() records the failure and returns from the
        // test, so it does not end up in the catch block below.
        FAIL() << "an integer value must be refused";
    } catch (const QVNPlatformException& e) {
        // The message names the key of the offending pair, "n", so a host can tell which entry was
        // refused. The exception text has no "requests: " prefix; the log line checked next
        // carries the same words with it.
        EXPECT_STREQ(e.what(), "Room_UpdateDataStore only allows string values. Invalid key: 'n'");
    }
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"requests: Room_UpdateDataStore only allows "
                                                    "string values. Invalid key: 'n'"});
}

// The matchmaking builders' lines carry the catalogue's tag like every other builder's.
TEST(ValueForms, MatchmakingLinesCarryTheCatalogueTag) {
    // Made as an integer and then given the Unknown type, so the pair still has a key and a number
    // in it. The type field alone must make the builder leave it out.
    qvnKeyValuePair unknown = qvnKeyValuePair_makeInt("u", 1);
    unknown.valueType = qvnKeyValuePairType_Unknown;
    // The bad pair follows a good one in both lists, which shows that it is skipped on its own:
    // "level" and "p" still appear in the JSON, and no exception is thrown, unlike in
    // MakeDataStoreJson.
    qvnKeyValuePair pairs[] = {qvnKeyValuePair_makeInt("level", 3), unknown};
    qvnKeyValuePair parameters[] = {qvnKeyValuePair_makeString("p", "x"), unknown};
    qvnMatchmakingCriterion criterion{"near", qvnMatchmakingCriterionImportance_Required,
                                      parameters, 2};
    // The query data refers to the local arrays through pointers and counts, two pairs and one
    // criterion, so those arrays have to stay alive until AddCustomQueryData has returned.
    const qvnMatchmakingCustomQueryData data{pairs, 2, &criterion, 1};
    LogCapture log;
    HttpParams params;
    AddCustomQueryData(params, &data);
    // Called just for its log line, so the returned request is dropped. The Unknown approach is
    // reported, and this call adds nothing else to the captured lines.
    MakeMatchmakingGetStatsRequest("standard", 1, qvnMatchmakingStatApproach_Unknown);
    // The order of the lines matters. Each list is walked before its finished JSON is logged, so
    // the complaint about the bad pair comes before the "custom_data" or "custom_data_criteria"
    // line it belongs to. The two forms also differ: custom data is an array of key and value
    // objects, while a criterion's parameters are one object keyed by name, {"p":"x"}.
    EXPECT_EQ(
        log.Texts(),
        (std::vector<std::string>{
            "requests: AddCustomQueryData: bad qvnKeyValuePairType value",
            R"(requests: custom_data: [{"key":"level","value":3}])",
            "requests: AddCustomQueryData: bad qvnKeyValuePairType value",
            R"(requests: custom_data_criteria: [{"importance":"REQUIRED","key":"near","parameters":{"p":"x"}}])",
            "requests: GetStats: bad approach value"}));
}

namespace {

// One row of the builder table. The builder is stored as a function and not as a finished request,
// so it runs inside the loop, where the row's name is already attached to any failure.
struct Expected {
    const char* name;
    std::function<std::unique_ptr<HttpRequest>()> build;
    int method;
    std::string path;
    qvnMessageType type;
    // The complete set of parameters, not a selection: the loop compares for equality, so a
    // parameter missing from the row fails the test just as a wrong value does.
    std::map<std::string, std::string> params;
};

}  // namespace

TEST(Builders, MethodPathTypeAndParameters) {
    const std::string users = FieldLists::UserFields();
    const std::string rooms = FieldLists::RoomFields();
    const std::string userAndRoom = FieldLists::UserAndRoomFields();
    const std::string party = "current_party{" + FieldLists::PartyFields() + "}";
    qvnUserOptions userOptions;
    userOptions.timeWindow = qvnTimeWindow_OneDay;
    userOptions.maxUsers = 25;
    // Left at its defaults to show that unset options are not sent. The RecentlyMetZero row
    // expects "fields" alone, with neither "time_window" nor "max_users".
    qvnUserOptions zeroUserOptions;
    // Sets five options, and the Invitable2 row expects five parameters beside "fields". The
    // Invitable2Null row passes no options at all and must come down to "fields" only.
    qvnRoomOptions roomOptions;
    roomOptions.roomId = 77;
    roomOptions.ordering = qvnUserOrdering_PresenceAlphabetical;
    roomOptions.excludeRecentlyMet = true;
    roomOptions.maxUserResults = 9;
    roomOptions.recentlyMetTimeWindow = qvnTimeWindow_OneHour;
    const qvnKeyValuePair store[] = {qvnKeyValuePair_makeString("a", "1"),
                                     qvnKeyValuePair_makeString("b", "2")};
    // Lambdas that use the option objects or the store capture them by reference, which holds
    // because the rows are used up within this function. Ids are expected as unsigned decimal
    // text, up to 18446744073709551615, and a null device id is sent as an empty value instead of
    // being left out.
    const Expected rows[] = {
        {"User_Get",
         [] { return MakeUserGetRequest(18446744073709551615ULL); },
         kHttpGet,
         "18446744073709551615",
         qvnMessage_User_Get,
         {{"fields", users}}},
        {"User_GetOrgScopedID",
         [] { return MakeUserGetOrgScopedIDRequest(42); },
         kHttpGet,
         "42",
         qvnMessage_User_GetOrgScopedID,
         {{"fields", "org_scoped_id"}}},
        {"Friends",
         [] { return MakeUserGetLoggedInUserFriendsRequest(); },
         kHttpGet,
         "me/friends",
         qvnMessage_User_GetLoggedInUserFriends,
         {{"fields", users}}},
        {"FriendsAndRooms",
         [] { return MakeUserGetLoggedInUserFriendsAndRoomsRequest(); },
         kHttpGet,
         "me/friends",
         qvnMessage_User_GetLoggedInUserFriendsAndRooms,
         {{"fields", userAndRoom}}},
        {"RecentlyMet",
         [&] { return MakeUserGetLoggedInUserRecentlyMetUsersAndRoomsRequest(&userOptions); },
         kHttpGet,
         "me/recently_met_users",
         qvnMessage_User_GetLoggedInUserRecentlyMetUsersAndRooms,
         {{"fields", userAndRoom}, {"time_window", "ONE_DAY"}, {"max_users", "25"}}},
        {"RecentlyMetZero",
         [&] { return MakeUserGetLoggedInUserRecentlyMetUsersAndRoomsRequest(&zeroUserOptions); },
         kHttpGet,
         "me/recently_met_users",
         qvnMessage_User_GetLoggedInUserRecentlyMetUsersAndRooms,
         {{"fields", userAndRoom}}},
        {"SdkAccounts",
         [] { return MakeUserGetSdkAccountsRequest(); },
         kHttpGet,
         "me/sdk_accounts",
         qvnMessage_User_GetSdkAccounts,
         {{"fields", "account_type, user_id"}}},
        {"UserProof",
         [] { return MakeUserGetUserProofRequest(); },
         kHttpPost,
         "user_nonce_generate",
         qvnMessage_User_GetUserProof,
         {}},
        {"DeviceManifest",
         [] {
             // This array is gone once the lambda returns, while the request is checked later. The
             // ids must therefore be turned into the text "[1,22]" during the call and not kept as
             // a pointer.
             const qvnID apps[] = {1, 22};
             return MakeTestUserCreateDeviceManifestRequest("dev-1", apps, 2);
         },
         kHttpPost,
         "client_sdk_test_user_create_device_manifest",
         qvnMessage_User_TestUserCreateDeviceManifest,
         {{"device_id", "dev-1"}, {"app_ids", "[1,22]"}}},
        {"DeviceManifestWithoutIds",
         [] { return MakeTestUserCreateDeviceManifestRequest(nullptr, nullptr, 3); },
         kHttpPost,
         "client_sdk_test_user_create_device_manifest",
         qvnMessage_User_TestUserCreateDeviceManifest,
         {{"device_id", ""}, {"app_ids", ""}}},
        {"DeviceManifestNegativeCount",
         [] {
             // A negative count must be treated as an empty list. If it were converted to an
             // unsigned size it would become huge and the builder would read far beyond this one
             // id.
             const qvnID apps[] = {1};
             return MakeTestUserCreateDeviceManifestRequest("d", apps, -1);
         },
         kHttpPost,
         "client_sdk_test_user_create_device_manifest",
         qvnMessage_User_TestUserCreateDeviceManifest,
         {{"device_id", "d"}, {"app_ids", ""}}},
        {"MarkAsRead",
         [] { return MakeNotificationMarkAsReadRequest(9); },
         kHttpPost,
         "notification_mark_as_read",
         qvnMessage_Notification_MarkAsRead,
         {{"notification_id", "9"}}},
        {"RoomInvites",
         [] { return MakeNotificationGetRoomInvitesRequest(); },
         kHttpGet,
         "me/room_invite_notifications",
         qvnMessage_Notification_GetRoomInvites,
         {{"fields", "id,room_id,sent_time,sender_id"}, {"sent_seconds_ago", "600"}}},
        {"Room_Get",
         [] { return MakeRoomGetRequest(7); },
         kHttpGet,
         "7",
         qvnMessage_Room_Get,
         {{"fields", rooms}}},
        {"Room_GetCurrentForUser",
         [] { return MakeRoomGetCurrentForUserRequest(8); },
         kHttpGet,
         "8",
         qvnMessage_Room_GetCurrentForUser,
         {{"fields", "current_room{" + rooms + "}"}}},
        {"Moderated",
         [] { return MakeRoomGetModeratedRoomsRequest(); },
         kHttpGet,
         "application/moderated_rooms",
         qvnMessage_Room_GetModeratedRooms,
         {{"fields", rooms}}},
        {"Named",
         [] { return MakeRoomGetNamedRoomsRequest(42); },
         kHttpGet,
         "42/named_rooms",
         qvnMessage_Room_GetNamedRooms,
         {{"fields", rooms}}},
        {"Social",
         [] { return MakeRoomGetSocialRoomsRequest(1234); },
         kHttpGet,
         "1234/moderated_rooms",
         qvnMessage_Room_GetSocialRooms,
         {{"fields", rooms}}},
        {"Invitable",
         [] { return MakeRoomGetInvitableUsersRequest(); },
         kHttpGet,
         "me/invitable_users",
         qvnMessage_Room_GetInvitableUsers,
         {{"fields", users + ",token"}}},
        {"Invitable2Null",
         [] { return MakeRoomGetInvitableUsers2Request(nullptr); },
         kHttpGet,
         "me/invitable_users",
         qvnMessage_Room_GetInvitableUsers2,
         {{"fields", users + ",token"}}},
        {"Invitable2",
         [&] { return MakeRoomGetInvitableUsers2Request(&roomOptions); },
         kHttpGet,
         "me/invitable_users",
         qvnMessage_Room_GetInvitableUsers2,
         {{"fields", users + ",token"},
          {"room_id", "77"},
          {"ordering", "PRESENCE_ALPHABETICAL"},
          {"exclude_recently_met", "true"},
          {"max_users", "9"},
          {"time_window", "ONE_HOUR"}}},
        {"InviteUser",
         [] { return MakeRoomInviteUserRequest(3, "tok en"); },
         kHttpPost,
         "room_invite",
         qvnMessage_Room_InviteUser,
         {{"room_id", "3"}, {"token", "tok en"}}},
        {"JoinPolicy",
         [] {
             return MakeRoomUpdatePrivateRoomJoinPolicyRequest(3, qvnRoomJoinPolicy_InvitedUsers);
         },
         kHttpPost,
         "room_update_join_policy",
         qvnMessage_Room_UpdatePrivateRoomJoinPolicy,
         {{"room_id", "3"}, {"join_policy", "INVITED_USERS"}}},
        {"Description",
         [] { return MakeRoomSetDescriptionRequest(3, "hi"); },
         kHttpPost,
         "room_update_description",
         qvnMessage_Room_SetDescription,
         {{"room_id", "3"}, {"description", "hi"}}},
        {"Owner",
         [] { return MakeRoomUpdateOwnerRequest(3, 4); },
         kHttpPost,
         "room_update_owner",
         qvnMessage_Room_UpdateOwner,
         {{"room_id", "3"}, {"user_id", "4"}}},
        {"DataStore",
         [&] { return MakeRoomUpdateDataStoreRequest(3, store, 2); },
         kHttpPost,
         "room_update_data_store",
         qvnMessage_Room_UpdateDataStore,
         {{"room_id", "3"},
          {"data_store", R"([{"key":"a","value":"1"},{"key":"b","value":"2"}])"}}},
        {"DataStoreEmpty",
         [&] { return MakeRoomUpdateDataStoreRequest(3, store, 0); },
         kHttpPost,
         "room_update_data_store",
         qvnMessage_Room_UpdateDataStore,
         {{"room_id", "3"}, {"data_store", "null"}}},
        {"Party_Get",
         [] { return MakePartyGetRequest(5); },
         kHttpGet,
         "5",
         qvnMessage_Party_Get,
         {{"fields", FieldLists::PartyFields()}}},
        {"Party_GetCurrent",
         [] { return MakePartyGetCurrentRequest(); },
         kHttpGet,
         "me",
         qvnMessage_Party_GetCurrent,
         {{"fields", party}}},
        {"Party_GetCurrentForUser",
         [] { return MakePartyGetCurrentForUserRequest(6); },
         kHttpGet,
         "6",
         qvnMessage_Party_GetCurrentForUser,
         {{"fields", party}}},
        {"Party_Create",
         [] { return MakePartyCreateRequest(); },
         kHttpPost,
         "party_create",
         qvnMessage_Party_Create,
         {}},
        {"Party_Join",
         [] { return MakePartyJoinRequest(5); },
         kHttpPost,
         "party_join",
         qvnMessage_Party_Join,
         {{"party_id", "5"}}},
        {"Party_Leave",
         [] { return MakePartyLeaveRequest(5); },
         kHttpPost,
         "party_leave",
         qvnMessage_Party_Leave,
         {{"party_id", "5"}}},
        {"Party_Invite",
         [] { return MakePartyInviteRequest(5, 6); },
         kHttpPost,
         "party_invite",
         qvnMessage_Party_Invite,
         {{"party_id", "5"}, {"invited_user_id", "6"}}},
        {"Party_Gather",
         [] { return MakePartyGatherInApplicationRequest(5, 1234); },
         kHttpPost,
         "party_gather_in_application",
         qvnMessage_Party_GatherInApplication,
         {{"party_id", "5"}, {"application_id", "1234"}}},
    };
    for (const Expected& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<HttpRequest> request = row.build();
        // An assertion, because the lines below dereference the request. It leaves the whole test,
        // so later rows do not run, whereas a failed EXPECT lets the loop go on to the next row.
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->method_, row.method);
        EXPECT_EQ(request->path_, row.path);
        EXPECT_EQ(request->messageType_, row.type);
        // The paths in this table are relative to the web API, and none of these builders brings a
        // token of its own, so the flag stays false and the token empty for every row.
        EXPECT_FALSE(request->absoluteUrl_);
        EXPECT_TRUE(request->accessToken_.empty());
        // The row's map is converted to HttpParams so that both sides have the same type. Rows
        // with an empty map, such as UserProof and Party_Create, thereby require a request without
        // any parameters.
        EXPECT_EQ(request->params_, (HttpParams(row.params.begin(), row.params.end())));
        EXPECT_TRUE(request->parts_.empty());
    }
}

TEST(Builders, AvatarPartsAndPageRequests) {
    // Both arguments travel as body parts, so the parameter list must stay empty. Only the number
    // of parts is checked here, not their names or contents.
    auto avatar = MakeAvatarUpdateMetaDataRequest("{\"a\":1}", "/tmp/x.png");
    EXPECT_EQ(avatar->method_, kHttpPost);
    EXPECT_EQ(avatar->path_, "user_update_avatar_metadata");
    EXPECT_EQ(avatar->messageType_, qvnMessage_Avatar_UpdateMetaData);
    EXPECT_TRUE(avatar->params_.empty());
    EXPECT_EQ(avatar->parts_.size(), 2u);

    // A page request takes its URL as it is. The query "after=X" must stay inside path_ rather
    // than be split off into params_, and the message type is whatever the caller passes, since
    // the URL does not determine it.
    auto page = MakePageRequest("https://h.test/v1.20/me/friends?after=X",
                                qvnMessage_User_GetNextUserArrayPage);
    EXPECT_EQ(page->method_, kHttpGet);
    EXPECT_TRUE(page->absoluteUrl_);
    EXPECT_EQ(page->path_, "https://h.test/v1.20/me/friends?after=X");
    EXPECT_EQ(page->messageType_, qvnMessage_User_GetNextUserArrayPage);
    EXPECT_TRUE(page->params_.empty());
}
