/*
 * Checks the parsing of the livestreaming records: application status, start result, current
 * status and video statistics. Each table runs JSON through one record type and compares success,
 * messages and, where a row has a check, the fields. Together the rows show which keys may be
 * missing, which number forms are accepted and which strings map to enum values.
 */
#include "models/livestreaming.h"

#include <gtest/gtest.h>

#include "tests/models/modelcases.h"

using namespace QVN::Platform;

namespace {

TEST(LivestreamingRecords, ApplicationStatusAndStartResult) {
    RunModelCases<LivestreamingApplicationStatus>({
        {"ok",
         R"({"streaming_enabled": true})",
         true,
         {},
         [](const LivestreamingApplicationStatus& s) { EXPECT_TRUE(s.streaming_enabled_); }},
        {"null",
         R"({"streaming_enabled": null})",
         false,
         {"livestreamingapplicationstatus: LivestreamingApplicationStatus::deserialize: response "
          "object field \"streaming_enabled\" was not a bool. Value is: null\n"}},
    });
    // The key is `streaming_result_string`, although the field is `streaming_result_`. The last
    // row supplies `streaming_result` with a plausible value and must still fail, so the shorter
    // name is not accepted in its place.
    RunModelCases<LivestreamingStartResult>({
        {"listed",
         R"({"streaming_result_string": "NO_SESSION_ID"})",
         true,
         {},
         [](const LivestreamingStartResult& r) {
             EXPECT_EQ(r.streaming_result_, qvnLivestreamingStartStatus_NoSessionId);
         }},
        {"unlisted",
         R"({"streaming_result_string": "TOO_LOUD"})",
         true,
         {},
         [](const LivestreamingStartResult& r) {
             // Text outside the known list gives the unknown status and the parse succeeds.
             // Success therefore says only that the record was readable, not that the stream
             // started.
             EXPECT_EQ(r.streaming_result_, qvnLivestreamingStartStatus_Unknown);
         }},
        {"a number",
         R"({"streaming_result_string": 1})",
         false,
         {"livestreamingstartresult: LivestreamingStartResult::deserialize: response object field "
          "\"streaming_result_string\" was not a string. Value is: 1\n"}},
        {"missing",
         R"({"streaming_result": "SUCCESS"})",
         false,
         {"livestreamingstartresult: LivestreamingStartResult::deserialize: response object had "
          "no field named \"streaming_result_string\""}},
    });
}

// Being optional does not make a key loosely typed. `comments_visible` may be absent, but a 1
// there fails. That row has none of the required keys and still expects only the type message, so
// this key is read before they are missed.
TEST(LivestreamingRecords, Status) {
    RunModelCases<LivestreamingStatus>({
        {"required keys only",
         R"({"is_paused": true, "livestreaming_enabled": true, "mic_enabled": false})",
         true,
         {},
         [](const LivestreamingStatus& s) {
             // `comments_visible` and `livestreaming_type` are absent from this row and take their
             // defaults, false and 0. A caller cannot tell those from values that were sent.
             EXPECT_FALSE(s.comments_visible_);
             EXPECT_TRUE(s.is_paused_);
             EXPECT_TRUE(s.livestreaming_enabled_);
             EXPECT_EQ(s.livestreaming_type_, 0);
             EXPECT_FALSE(s.mic_enabled_);
         }},
        {"all keys, type a whole double",
         R"({"comments_visible": true, "is_paused": false, "livestreaming_enabled": true,
             "livestreaming_type": 2.0, "mic_enabled": true})",
         true,
         {},
         [](const LivestreamingStatus& s) {
             EXPECT_TRUE(s.comments_visible_);
             // The integer field accepts 2.0 because it is a whole number. The text "2" in the
             // next row is refused.
             EXPECT_EQ(s.livestreaming_type_, 2);
             EXPECT_TRUE(s.mic_enabled_);
         }},
        {"type a string",
         R"({"is_paused": false, "livestreaming_enabled": true, "livestreaming_type": "2"})",
         false,
         {"livestreamingstatus: LivestreamingStatus::deserialize: response object field "
          "\"livestreaming_type\" was not a int. Value is: \"2\"\n"}},
        {"comments visible 1",
         R"({"comments_visible": 1})",
         false,
         {"livestreamingstatus: LivestreamingStatus::deserialize: response object field "
          "\"comments_visible\" was not a bool. Value is: 1\n"}},
        {"mic missing",
         R"({"is_paused": false, "livestreaming_enabled": true})",
         false,
         {"livestreamingstatus: LivestreamingStatus::deserialize: response object had no field "
          "named \"mic_enabled\""}},
    });
}

// The row with an array as root shows that the quoted value is pretty-printed: `[1]` appears in
// the message over three lines, with a tab before the element. A change to how values are printed
// breaks this expectation.
TEST(LivestreamingRecords, VideoStats) {
    RunModelCases<LivestreamingVideoStats>({
        {"ok",
         R"({"comment_count": 3, "reaction_count": -1, "total_views": "1000"})",
         true,
         {},
         [](const LivestreamingVideoStats& s) {
             EXPECT_EQ(s.comment_count_, 3);
             // The count is signed, so -1 is stored as it comes and is not rejected.
             EXPECT_EQ(s.reaction_count_, -1);
             // The views stay text and are not converted. A caller that wants to calculate with
             // them has to parse them, and a bare 1000 in the JSON is an error.
             EXPECT_EQ(s.total_views_, "1000");
         }},
        {"views a number",
         R"({"comment_count": 3, "reaction_count": 1, "total_views": 1000})",
         false,
         {"livestreamingvideostats: LivestreamingVideoStats::deserialize: response object field "
          "\"total_views\" was not a string. Value is: 1000\n"}},
        {"root an array",
         "[1]",
         false,
         {"livestreamingvideostats: LivestreamingVideoStats::deserialize: response value was not "
          "an object. Value is: [\n\t1\n]\n"}},
    });
}

}  // namespace
