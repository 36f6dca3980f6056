// The user exports: web-API reads against the stand-in over HTTPS (what the server receives,
// what the host reads), the flows that reach the back end, and the argument checks of the user,
// room and party exports.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qvn_Platform.h"
#include "support/hostmessages.h"
#include "support/logcapture.h"
#include "support/standinserver.h"
#include "support/webapicontext.h"
#include "webapi/requests/fieldlists.h"

using namespace QVN::Platform;
using RoomsTest::kSelf;
using Params = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;
using QVNTest::WaitForAnswer;
using RoomsTest::QueryWithoutAppVersion;

// The server is declared before the context that uses its URL, so it is destroyed after it.
// CallsTo lists calls by path in the order they came, and the checks below index into those lists,
// so a new request to a path already used here shifts the expected positions.
TEST(UsersAgainstStandin, ReadsUsersFriendsAndAccounts) {
    RoomsTest::StandinServer server;
    QVNHttpTest::WebApiContext context(server.BaseUrl());

    auto user = WaitForAnswer(qvn_User_Get(kSelf + 1));
    ASSERT_NE(user, nullptr);
    EXPECT_STREQ(qvn_User_GetQuivenID(qvn_Message_GetUser(user.get())), "friend_1");
    // The org-scoped ID is read from the same user path with another field list, which is why that
    // path has two calls below: index 0 for the user, index 1 for this one.
    auto org = WaitForAnswer(qvn_User_GetOrgScopedID(kSelf + 1));
    EXPECT_NE(qvn_OrgScopedID_GetID(qvn_Message_GetOrgScopedID(org.get())), 0u);
    auto userCalls = server.CallsTo("/v1.20/" + std::to_string(kSelf + 1));
    ASSERT_EQ(userCalls.size(), 2u);
    // Whole maps are compared, so a missing parameter fails the check just as an unexpected extra
    // one does.
    EXPECT_EQ(QueryWithoutAppVersion(userCalls[0]), (Params{{"fields", FieldLists::UserFields()}}));
    EXPECT_EQ(QueryWithoutAppVersion(userCalls[1]), (Params{{"fields", "org_scoped_id"}}));

    // Three friends in pages of two.
    auto friends = WaitForAnswer(qvn_User_GetLoggedInUserFriendsAndRooms());
    ASSERT_NE(friends, nullptr);
    // The page handle is read out of the `friends` message, so that message stays in scope until
    // the next page has been asked for.
    qvnUserAndRoomArrayHandle page = qvn_Message_GetUserAndRoomArray(friends.get());
    EXPECT_EQ(qvn_UserAndRoomArray_GetSize(page), 2u);
    ASSERT_TRUE(qvn_UserAndRoomArray_HasNextPage(page));
    auto rest = WaitForAnswer(qvn_User_GetNextUserAndRoomArrayPage(page));
    ASSERT_NE(rest, nullptr);
    // The follow-up answer carries its own message type, not that of the request which gave the
    // first page.
    EXPECT_EQ(qvn_Message_GetType(rest.get()), qvnMessage_User_GetNextUserAndRoomArrayPage);
    qvnUserAndRoomArrayHandle last = qvn_Message_GetUserAndRoomArray(rest.get());
    EXPECT_EQ(qvn_UserAndRoomArray_GetSize(last), 1u);
    EXPECT_FALSE(qvn_UserAndRoomArray_HasNextPage(last));
    // The capture starts here, and its text is read straight after the refused call, so the
    // expected list holds that one line. A page without a successor gives request id 0.
    LogCapture log;
    EXPECT_EQ(qvn_User_GetNextUserAndRoomArrayPage(last), 0u);
    EXPECT_EQ(log.Texts(),
              Lines{"capi: qvn_User_GetNextUserAndRoomArrayPage: array has no next page"});
    auto friendCalls = server.CallsTo("/v1.20/me/friends");
    // Two calls, not three: the refused request for a page after the last one sent nothing.
    ASSERT_EQ(friendCalls.size(), 2u);
    EXPECT_EQ(QueryWithoutAppVersion(friendCalls[0]),
              (Params{{"fields", FieldLists::UserAndRoomFields()}}));
    // The next page is the URL the reply gave, as it stands.
    EXPECT_EQ(QueryWithoutAppVersion(friendCalls[1]),
              (Params{{"after", "2"}, {"fields", FieldLists::UserAndRoomFields()}}));

    qvnUserOptionsHandle options = qvn_UserOptions_Create();
    qvn_UserOptions_SetTimeWindow(options, qvnTimeWindow_OneDay);
    qvn_UserOptions_SetMaxUsers(options, 25);
    qvnRequest recent = qvn_User_GetLoggedInUserRecentlyMetUsersAndRooms(options);
    // The options are destroyed before the answer is awaited, so the request must have taken the
    // values it needs during the call above.
    qvn_UserOptions_Destroy(options);
    ASSERT_NE(WaitForAnswer(recent), nullptr);
    // The enum goes out as the text ONE_DAY and the number 25 as decimal digits. If the call never
    // came, at(0) throws and fails the test instead of reading past the end.
    EXPECT_EQ(QueryWithoutAppVersion(server.CallsTo("/v1.20/me/recently_met_users").at(0)),
              (Params{{"fields", FieldLists::UserAndRoomFields()},
                      {"time_window", "ONE_DAY"},
                      {"max_users", "25"}}));

    auto accounts = WaitForAnswer(qvn_User_GetSdkAccounts());
    auto account =
        qvn_SdkAccountArray_GetElement(qvn_Message_GetSdkAccountArray(accounts.get()), 0);
    EXPECT_EQ(qvn_SdkAccount_GetUserId(account), kSelf);
    // The field list is compared as exact text, so the space after the comma counts.
    EXPECT_EQ(QueryWithoutAppVersion(server.CallsTo("/v1.20/me/sdk_accounts").at(0)),
              (Params{{"fields", "account_type, user_id"}}));

    auto proof = WaitForAnswer(qvn_User_GetUserProof());
    // Wrapping the C string in std::string makes size() count the characters before the
    // terminator; 32 are expected.
    EXPECT_EQ(std::string(qvn_UserProof_GetNonce(qvn_Message_GetUserProof(proof.get()))).size(),
              32u);
    auto nonceCall = server.CallsTo("/v1.20/user_nonce_generate").at(0);
    EXPECT_EQ(nonceCall.method, "POST");
    // The nonce is asked for by POST with nothing else in the query, unlike the reads above, which
    // name their fields there.
    EXPECT_TRUE(QueryWithoutAppVersion(nonceCall).empty());

    auto token = WaitForAnswer(qvn_User_GetAccessToken());
    EXPECT_STREQ(qvn_Message_GetString(token.get()), RoomsTest::kToken);
}

TEST(UserFlows, ReachTheBackEnd) {
    QVNHttpTest::WebApiContext context("https://127.0.0.1:1");
    FakePlatform* platform = context.platform;
    // The answer has to be in place before the flow is launched. Its did_block value of true is
    // what the result accessor must give back below.
    platform->SetHandlerAnswer(
        "LaunchBlockFlow",
        FakePlatform::HandlerAnswer::Success(R"({"did_block": true, "did_cancel": false})"));

    auto blocked = WaitForAnswer(qvn_User_LaunchBlockFlow(9));
    ASSERT_NE(blocked, nullptr);
    EXPECT_EQ(qvn_Message_GetType(blocked.get()), qvnMessage_User_LaunchBlockFlow);
    EXPECT_TRUE(
        qvn_LaunchBlockFlowResult_GetDidBlock(qvn_Message_GetLaunchBlockFlowResult(blocked.get())));

    // The deprecated report flow always fails, with its own error.
    auto deprecated = WaitForAnswer(qvn_User_LaunchReportFlow(9));
    ASSERT_NE(deprecated, nullptr);
    EXPECT_EQ(qvn_Message_GetType(deprecated.get()), qvnMessage_User_LaunchReportFlow);
    EXPECT_EQ(qvn_Error_GetCode(qvn_Message_GetError(deprecated.get())), 8);
    EXPECT_STREQ(qvn_Error_GetMessage(qvn_Message_GetError(deprecated.get())),
                 "Deprecated. Use qvn_User_LaunchReportFlow2 instead.");
    // The answer has already arrived, so a zero count shows that the error was made without asking
    // the back end. The wait near the end of this test depends on it, because
    // qvn_User_LaunchReportFlow2 is counted under this same name.
    EXPECT_EQ(platform->CallCount("LaunchReportFlow"), 0u);

    // Dropped by the back end: an id, but no message.
    EXPECT_NE(qvn_User_LaunchProfile(9), 0u);
    // With no message to wait for, the test waits for the recorded call itself. ASSERT stops the
    // test here, so the index 0 below is not used on an empty list.
    ASSERT_TRUE(platform->WaitForCalls("LaunchProfile", 1));
    EXPECT_EQ(platform->CallsOf("LaunchProfile")[0].args, std::vector<std::string>{"9"});

    // A null recording UUID reaches the back end as an empty string, and the third recorded
    // argument is "true" for this export.
    EXPECT_NE(qvn_User_StopRecordingAndLaunchReportFlow(4, nullptr), 0u);
    ASSERT_TRUE(platform->WaitForCalls("StopRecordingAndLaunchReportFlow", 1));
    EXPECT_EQ(platform->CallsOf("StopRecordingAndLaunchReportFlow")[0].args,
              (std::vector<std::string>{"4", "", "true"}));
    qvnAbuseReportOptionsHandle options = qvn_AbuseReportOptions_Create();
    EXPECT_NE(qvn_User_StopRecordingAndLaunchReportFlow2(4, "uuid", options), 0u);
    // Both exports land on the same back-end entry, so the count has grown to two and the newer
    // call is at index 1. Its third argument is "false", where the export without options gave
    // "true".
    ASSERT_TRUE(platform->WaitForCalls("StopRecordingAndLaunchReportFlow", 2));
    EXPECT_EQ(platform->CallsOf("StopRecordingAndLaunchReportFlow")[1].args,
              (std::vector<std::string>{"4", "uuid", "false"}));
    // A user ID of zero is accepted here, while qvn_User_LaunchReportFlow refuses it in the
    // argument checks further down. The options are destroyed before the call is awaited, so the
    // request cannot lean on the host's record.
    EXPECT_NE(qvn_User_LaunchReportFlow2(0, options), 0u);
    qvn_AbuseReportOptions_Destroy(options);
    ASSERT_TRUE(platform->WaitForCalls("LaunchReportFlow", 1));

    // The linked-accounts request keeps a copy of the options, not the host's record.
    qvnUserOptionsHandle userOptions = qvn_UserOptions_Create();
    qvn_UserOptions_AddServiceProvider(userOptions, qvnServiceProvider_Zentrova);
    EXPECT_NE(qvn_User_GetLinkedAccounts(userOptions), 0u);
    qvn_UserOptions_Destroy(userOptions);
    ASSERT_TRUE(platform->WaitForCalls("GetLinkedAccounts", 1));
    // The fake notes the word "options" and not their contents, so this proves that options
    // arrived, not which provider they hold.
    EXPECT_EQ(platform->CallsOf("GetLinkedAccounts")[0].args, std::vector<std::string>{"options"});
}

// The user requests that the back end answers each report their time as a request stopwatch
// event named after the request.
TEST(UserFlows, BackEndRequestsReportTheirStopwatches) {
    // Two of the three requests get their answers through this set-up callback. The access token
    // has none here and relies on what the fixture already gives.
    QVNHttpTest::WebApiContext context("https://127.0.0.1:1", [](FakePlatform& p) {
        p.SetResultAnswer("GetLoggedInUser",
                          FakePlatform::ResultAnswer::Text(R"({"id":"5","alias":"me"})"));
        p.SetResultAnswer("GetLinkedAccounts", FakePlatform::ResultAnswer::Text(R"({"data":[]})"));
    });
    FakePlatform* platform = context.platform;
    // Each name serves twice: as the trace label and as the request_name the stopwatch event must
    // carry. The lambdas capture nothing, which lets them convert to plain function pointers.
    const struct {
        const char* name;
        qvnRequest (*call)();
    } cases[] = {
        {"AccessTokenRequest", [] { return qvn_User_GetAccessToken(); }},
        {"GetLoggedInUserRequest", [] { return qvn_User_GetLoggedInUser(); }},
        {"GetLinkedAccountsRequest", [] { return qvn_User_GetLinkedAccounts(nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = WaitForAnswer(c.call());
        ASSERT_NE(answer, nullptr);
        EXPECT_FALSE(qvn_Message_IsError(answer.get()));
        // The stopwatch reports once the request's work has returned, just after the answer.
        auto reported = [&] {
            for (const auto& event : platform->PlatformEvents()) {
                if (event.type != "request_stopwatch") continue;
                for (const auto& item : event.items) {
                    if (item.first == "request_name" && item.second == c.name) return true;
                }
            }
            return false;
        };
        // Checking once could come too early, so the condition is polled until it holds or the
        // wait gives up.
        EXPECT_TRUE(WaitUntil(reported));
    }
}

TEST(UserRoomAndPartyExports, ArgumentChecksComeFirst) {
    // No Context is needed: a refused argument never reaches the submission.
    struct Row {
        const char* name;
        qvnRequest (*call)();
        Lines lines;
    };
    // The rows hold plain function pointers, so their lambdas cannot capture a local. Static
    // storage lets one of them use this array without a capture.
    static qvnKeyValuePair mixed[2];
    mixed[0] = qvnKeyValuePair_makeString("a", "1");
    // The string pair before it is acceptable, so the integer under "n" is what gets the store
    // refused. The refusal is logged twice, first under "requests" where it is raised and then
    // under "capi" where the export catches it.
    mixed[1] = qvnKeyValuePair_makeInt("n", 5);
    // Checks stop at the first bad argument. Kicking user 0 from room 0 logs the room line alone,
    // and the user line appears once the room is 3. The lock status rows follow the same pattern.
    const Row rows[] = {
        {"kick both zero",
         [] { return qvn_Room_KickUser(0, 0, 10); },
         {"capi: qvn_Room_KickUser: roomID was zero, which is not a valid ID, ignoring request"}},
        {"kick user zero",
         [] { return qvn_Room_KickUser(3, 0, 10); },
         {"capi: qvn_Room_KickUser: userID was zero, which is not a valid ID, ignoring request"}},
        {"lock room zero",
         [] { return qvn_Room_UpdateMembershipLockStatus(0, qvnRoomMembershipLockStatus_Unknown); },
         {"capi: qvn_Room_UpdateMembershipLockStatus: roomID was zero, which is not a valid ID, "
          "ignoring request"}},
        {"lock status zero",
         [] { return qvn_Room_UpdateMembershipLockStatus(3, qvnRoomMembershipLockStatus_Unknown); },
         {"capi: qvn_Room_UpdateMembershipLockStatus: got an invalid enum value for "
          "membershipLockStatus, ignoring request"}},
        {"create policy 5",
         [] { return qvn_Room_CreateAndJoinPrivate(qvnRoomJoinPolicy_Unknown, 4, true); },
         {"capi: qvn_Room_CreateAndJoinPrivate: got an invalid enum value for joinPolicy, "
          "ignoring request"}},
        {"data store with a number",
         [] { return qvn_Room_UpdateDataStore(3, mixed, 2); },
         {"requests: Room_UpdateDataStore only allows string values. Invalid key: 'n'",
          "capi: qvn_Room_UpdateDataStore: caught an QVNPlatformException: Room_UpdateDataStore "
          "only allows string values. Invalid key: 'n'"}},
        {"null description",
         [] { return qvn_Room_SetDescription(3, nullptr); },
         {"capi: qvn_Room_SetDescription: description was null, ignoring request"}},
        {"null room name",
         [] {
             // The other arguments are ordinary values, so the null name is the one thing to
             // refuse.
             return qvn_Room_CreateOrUpdateAndJoinNamed(nullptr, qvnRoomJoinPolicy_Everyone, 4,
                                                        true);
         },
         {"capi: qvn_Room_CreateOrUpdateAndJoinNamed: roomName was null, ignoring request"}},
        {"report flow user zero",
         [] { return qvn_User_LaunchReportFlow(0); },
         {"capi: qvn_User_LaunchReportFlow: userID was zero, which is not a valid ID, ignoring "
          "request"}},
        {"party invite",
         [] { return qvn_Party_Invite(1, 0); },
         {"capi: qvn_Party_Invite: userID was zero, which is not a valid ID, ignoring request"}},
        {"cancel recording",
         [] { return qvn_User_CancelRecordingForReportFlow(nullptr); },
         {"capi: qvn_User_CancelRecordingForReportFlow: recordingUUID was null, ignoring "
          "request"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh capture per row, made before the call, keeps one row's lines out of the next.
        // The comparison is exact, so a second complaint about the same call would fail the row.
        LogCapture log;
        EXPECT_EQ(row.call(), 0u);
        EXPECT_EQ(log.Texts(), row.lines);
    }
}
