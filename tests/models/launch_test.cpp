/*
 * Feeds JSON text to the launch, flow-result, report and share-media records and checks what each
 * one makes of it. Every `RunModelCases` call names one record type and gives it a table of rows:
 * a label, the JSON, whether parsing should succeed, the messages expected and, on some rows, a
 * check of the resulting record. An expected message starts with the type name in lower case, then
 * names the type, its `deserialize` method and the problem. Rows that fail with an empty message
 * list pin down failures that report nothing.
 */
#include "models/launch.h"

#include <gtest/gtest.h>

#include "tests/models/modelcases.h"

using namespace QVN::Platform;

namespace {

// `type` is the one key this record insists on: a row with nothing else parses, while `{"room_id":
// "1"}` fails for lack of it. The `users` rows separate two failures: a string there is reported
// as a wrong type, but an object without `data` fails with no message at all and leaves
// `has_users_` false.
TEST(LaunchRecords, LaunchDetails) {
    RunModelCases<LaunchDetails>({
        {"full",
         R"({"deeplink_message": "dm", "destination_api_name": "dest", "launch_source": "src",
             "type": "INVITE", "room_id": "55", "users": [{"id": "1", "alias": "a"}]})",
         true,
         {},
         [](const LaunchDetails& d) {
             EXPECT_EQ(d.deeplink_message_, "dm");
             EXPECT_EQ(d.destination_api_name_, "dest");
             EXPECT_EQ(d.launch_source_, "src");
             // The JSON key is `type` but the field is `launch_type_`, and "INVITE" is mapped to
             // an enum value. The room id likewise travels as the text "55" and is stored as the
             // number 55.
             EXPECT_EQ(d.launch_type_, qvnLaunchType_Invite);
             EXPECT_EQ(d.room_id_, 55u);
             // `users` is a bare array in this row, while a later row wraps the list in an object
             // with `data`. Both forms must end up in `users_.data_`.
             EXPECT_TRUE(d.has_users_);
             EXPECT_EQ(d.users_.data_.size(), 1u);
         }},
        {"only type",
         R"({"type": "SOMETHING_NEW"})",
         true,
         {},
         [](const LaunchDetails& d) {
             // An unlisted type string is not an error. It maps to the unknown value and the parse
             // still succeeds, so code that switches on the type has to handle that value.
             EXPECT_EQ(d.launch_type_, qvnLaunchType_Unknown);
             EXPECT_EQ(d.room_id_, 0u);
             EXPECT_FALSE(d.has_users_);
             EXPECT_EQ(d.deeplink_message_, "");
         }},
        {"users with empty data",
         R"({"type": "NORMAL", "users": {"data": []}})",
         true,
         {},
         [](const LaunchDetails& d) {
             // The flag says that the list was present and parsed, not that it holds a user. Code
             // that needs a first element must still look at the size of `data_`.
             EXPECT_TRUE(d.has_users_);
             EXPECT_TRUE(d.users_.data_.empty());
         }},
        {"users a string",
         R"({"type": "NORMAL", "users": "u"})",
         false,
         {"launchdetails: LaunchDetails::deserialize: response object field \"users\" was not a "
          "object. Value is: \"u\"\n"}},
        {"users without data",
         R"({"type": "NORMAL", "users": {}})",
         false,
         {},
         [](const LaunchDetails& d) { EXPECT_FALSE(d.has_users_); }},
        {"missing type",
         R"({"room_id": "1"})",
         false,
         {"launchdetails: LaunchDetails::deserialize: response object had no field named "
          "\"type\""}},
    });
}

// The flow results have strictly typed flags: a number is no substitute for a bool, so
// `did_cancel` given as 0 fails instead of being read as false.
TEST(LaunchRecords, FlowResults) {
    RunModelCases<LaunchBlockFlowResult>({
        {"ok",
         R"({"did_block": true, "did_cancel": false})",
         true,
         {},
         [](const LaunchBlockFlowResult& r) {
             EXPECT_TRUE(r.did_block_);
             EXPECT_FALSE(r.did_cancel_);
         }},
        {"no cancel",
         R"({"did_block": true})",
         false,
         {"launchblockflowresult: LaunchBlockFlowResult::deserialize: response object had no "
          "field named \"did_cancel\""}},
        {"cancel 0",
         R"({"did_block": true, "did_cancel": 0})",
         false,
         {"launchblockflowresult: LaunchBlockFlowResult::deserialize: response object field "
          "\"did_cancel\" was not a bool. Value is: 0\n"}},
    });
    RunModelCases<LaunchUnblockFlowResult>({
        {"ok",
         R"({"did_cancel": false, "did_unblock": true})",
         true,
         {},
         [](const LaunchUnblockFlowResult& r) { EXPECT_TRUE(r.did_unblock_); }},
        {"missing",
         R"({"did_cancel": false})",
         false,
         {"launchunblockflowresult: LaunchUnblockFlowResult::deserialize: response object had no "
          "field named \"did_unblock\""}},
    });
    // A root that is not an object is rejected as a whole, so the message names no field. The
    // offending value is printed as JSON, which is why "x" keeps its quotes in the expected text.
    RunModelCases<LaunchFriendRequestFlowResult>({
        {"ok",
         R"({"did_cancel": true, "did_send_request": false})",
         true,
         {},
         [](const LaunchFriendRequestFlowResult& r) { EXPECT_TRUE(r.did_cancel_); }},
        {"root string",
         R"("x")",
         false,
         {"launchfriendrequestflowresult: LaunchFriendRequestFlowResult::deserialize: response "
          "value was not an object. Value is: \"x\"\n"}},
    });
    // The report id is optional in this record, and null passes just as a missing key does. When
    // it has a value it must be text: "123" becomes 123, but the bare number 123 is refused.
    RunModelCases<LaunchReportFlowResult>({
        {"no report id",
         R"({"did_cancel": true})",
         true,
         {},
         [](const LaunchReportFlowResult& r) { EXPECT_EQ(r.user_report_id_, 0u); }},
        {"null report id", R"({"did_cancel": true, "user_report_id": null})", true, {}},
        {"text report id",
         R"({"did_cancel": false, "user_report_id": "123"})",
         true,
         {},
         [](const LaunchReportFlowResult& r) { EXPECT_EQ(r.user_report_id_, 123u); }},
        {"numeric report id",
         R"({"did_cancel": false, "user_report_id": 123})",
         false,
         {"launchreportflowresult: LaunchReportFlowResult::deserialize: response object field "
          "\"user_report_id\" was not a string. Value is: 123\n"}},
    });
    // Digits followed by something else are not cut short: "9a" fails and does not become 9. The
    // wording for this, "is not a valid ID", differs from the message for a value that is not a
    // string.
    RunModelCases<UserReportID>({
        {"text report id",
         R"({"did_cancel": false, "user_report_id": "9"})",
         true,
         {},
         [](const UserReportID& r) { EXPECT_EQ(r.user_report_id_, 9u); }},
        {"bad report id",
         R"({"did_cancel": false, "user_report_id": "9a"})",
         false,
         {"userreportid: UserReportID::deserialize: response object field \"user_report_id\" is "
          "not a valid ID. Value is: \"9a\"\n"}},
    });
    RunModelCases<AbuseReportRecording>({
        {"ok",
         R"({"recording_uuid": "u-1"})",
         true,
         {},
         [](const AbuseReportRecording& r) { EXPECT_EQ(r.recording_uuid_, "u-1"); }},
        {"missing",
         "{}",
         false,
         {"abusereportrecording: AbuseReportRecording::deserialize: response object had no field "
          "named \"recording_uuid\""}},
    });
    // Unlisted text and a wrong type part ways here. "MAYBE" succeeds with the unknown status, but
    // null fails because it is not a string, unlike the null report id above.
    RunModelCases<ShareMediaResult>({
        {"shared",
         R"({"status": "SHARED"})",
         true,
         {},
         [](const ShareMediaResult& r) { EXPECT_EQ(r.status_, qvnShareMediaStatus_Shared); }},
        {"unknown",
         R"({"status": "MAYBE"})",
         true,
         {},
         [](const ShareMediaResult& r) { EXPECT_EQ(r.status_, qvnShareMediaStatus_Unknown); }},
        {"null",
         R"({"status": null})",
         false,
         {"sharemediaresult: ShareMediaResult::deserialize: response object field \"status\" was "
          "not a string. Value is: null\n"}},
    });
}

}  // namespace
