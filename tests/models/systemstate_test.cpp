/*
 * Checks a permission record and a voice state record through RunModelCases. In both, a status
 * text that is not recognised parses as Unknown, while a missing status or a value of the wrong
 * JSON type fails with one log line. Values are not converted between JSON types, so the string
 * "true" is no bool.
 */
#include "models/systemstate.h"

#include <gtest/gtest.h>

#include "tests/models/modelcases.h"

using namespace QVN::Platform;

namespace {

// The permission flag is read before the status: when the status is missing the parse fails, yet
// the flag is already true. A caller must look at the result before using the record.
TEST(SystemStateRecords, SystemPermission) {
    RunModelCases<SystemPermission>({
        {"ok",
         R"({"has_permission": true, "permission_grant_status": "GRANTED"})",
         true,
         {},
         [](const SystemPermission& p) {
             EXPECT_TRUE(p.has_permission_);
             EXPECT_EQ(p.permission_grant_status_, qvnPermissionGrantStatus_Granted);
         }},
        {"unlisted status",
         R"({"has_permission": false, "permission_grant_status": "MAYBE"})",
         true,
         {},
         [](const SystemPermission& p) {
             // MAYBE matches no known status. The parse still passes, so code that reads the
             // status has to handle Unknown.
             EXPECT_EQ(p.permission_grant_status_, qvnPermissionGrantStatus_Unknown);
         }},
        {"permission a string",
         R"({"has_permission": "true", "permission_grant_status": "GRANTED"})",
         false,
         {"systempermission: SystemPermission::deserialize: response object field "
          "\"has_permission\" was not a bool. Value is: \"true\"\n"}},
        {"status missing",
         R"({"has_permission": true})",
         false,
         {"systempermission: SystemPermission::deserialize: response object had no field named "
          "\"permission_grant_status\""},
         [](const SystemPermission& p) { EXPECT_TRUE(p.has_permission_); }},
    });
}

// The microphone state is read first: given as a bool it is the one field reported, although
// passthrough and status are missing as well. It travels as text such as MUTED, while passthrough
// is a real JSON bool. A root that is not an object is refused before any field is looked at.
TEST(SystemStateRecords, SystemVoipState) {
    RunModelCases<SystemVoipState>({
        {"ok",
         R"({"microphone_muted": "MUTED", "passthrough": true, "shared_memory_handle": 77,
             "status": "SUPPRESSED"})",
         true,
         {},
         [](const SystemVoipState& s) {
             EXPECT_EQ(s.microphone_muted_, qvnVoipMuteState_Muted);
             EXPECT_TRUE(s.passthrough_);
             EXPECT_EQ(s.shared_memory_handle_, 77);
             EXPECT_EQ(s.status_, qvnSystemVoipStatus_Suppressed);
         }},
        {"handle null, lower-case status",
         R"({"microphone_muted": "UNMUTED", "passthrough": false, "shared_memory_handle": null,
             "status": "active"})",
         true,
         {},
         [](const SystemVoipState& s) {
             EXPECT_EQ(s.microphone_muted_, qvnVoipMuteState_Unmuted);
             // A null handle is accepted and reads as 0, whereas 2.5 fails the parse rather than
             // being cut to 2.
             EXPECT_EQ(s.shared_memory_handle_, 0);
             // Status names match by exact case, so lower-case "active" is not recognised, and the
             // record is still accepted.
             EXPECT_EQ(s.status_, qvnSystemVoipStatus_Unknown);
         }},
        {"passthrough missing",
         R"({"microphone_muted": "MUTED", "status": "ACTIVE"})",
         false,
         {"systemvoipstate: SystemVoipState::deserialize: response object had no field named "
          "\"passthrough\""}},
        {"handle a fraction",
         R"({"microphone_muted": "MUTED", "passthrough": true, "shared_memory_handle": 2.5,
             "status": "ACTIVE"})",
         false,
         {"systemvoipstate: SystemVoipState::deserialize: response object field "
          "\"shared_memory_handle\" was not a int. Value is: 2.5\n"}},
        {"status missing",
         R"({"microphone_muted": "MUTED", "passthrough": true})",
         false,
         {"systemvoipstate: SystemVoipState::deserialize: response object had no field named "
          "\"status\""}},
        {"muted a bool",
         R"({"microphone_muted": true})",
         false,
         {"systemvoipstate: SystemVoipState::deserialize: response object field "
          "\"microphone_muted\" was not a string. Value is: true\n"}},
        {"root an array",
         "[]",
         false,
         {"systemvoipstate: SystemVoipState::deserialize: response value was not an object. Value "
          "is: []\n"}},
    });
}

}  // namespace
