/*
 * Parses JSON replies into three record types and checks the outcome, the field values and the
 * exact log text. A row gives a name, the JSON, whether parsing should succeed, the expected log
 * lines and, for some, a check run on the record. Rejected rows each expect a single line, naming
 * the record type and the fault.
 */
#include "models/tandrel.h"

#include <gtest/gtest.h>

#include "tests/models/modelcases.h"

using namespace QVN::Platform;

namespace {

TEST(TandrelRecords, JoinSessionAndHangup) {
    // The empty answer_sdp is accepted, so the one fault reported is the number 5 in
    // rtc_connection_id.
    RunModelCases<TandrelJoinResponse>({
        {"ok",
         R"({"answer_sdp": "v=0\r\n", "rtc_connection_id": "c", "rtc_session_id": "s"})",
         true,
         {},
         [](const TandrelJoinResponse& r) {
             // The raw string hands the JSON parser the escapes \r\n; the record must hold the
             // decoded carriage return and line feed.
             EXPECT_EQ(r.answer_sdp_, "v=0\r\n");
             EXPECT_EQ(r.rtc_connection_id_, "c");
             EXPECT_EQ(r.rtc_session_id_, "s");
         }},
        {"numeric connection id",
         R"({"answer_sdp": "", "rtc_connection_id": 5, "rtc_session_id": "s"})",
         false,
         {"tandreljoinresponse: TandrelJoinResponse::deserialize: response object field "
          "\"rtc_connection_id\" was not a string. Value is: 5\n"}},
    });
    // Empty and missing differ: an empty server_sdp parses, while with both descriptions gone only
    // client_sdp is reported.
    RunModelCases<TandrelSession>({
        {"empty server description",
         R"({"client_sdp": "c", "server_sdp": "", "rtc_session_id": "s"})",
         true,
         {},
         [](const TandrelSession& s) {
             EXPECT_EQ(s.client_sdp_, "c");
             EXPECT_EQ(s.server_sdp_, "");
             EXPECT_EQ(s.rtc_session_id_, "s");
         }},
        {"both descriptions missing",
         R"({"rtc_session_id": "s"})",
         false,
         {"tandrelsession: TandrelSession::deserialize: response object had no field named "
          "\"client_sdp\""}},
    });
    // The number 1 is not converted to a bool.
    RunModelCases<TandrelHangupResponse>({
        {"false",
         R"({"success": false})",
         true,
         {},
         [](const TandrelHangupResponse& r) { EXPECT_FALSE(r.success_); }},
        {"one",
         R"({"success": 1})",
         false,
         {"tandrelhangupresponse: TandrelHangupResponse::deserialize: response object field "
          "\"success\" was not a bool. Value is: 1\n"}},
        {"root a string",
         R"("ok")",
         false,
         {"tandrelhangupresponse: TandrelHangupResponse::deserialize: response value was not an "
          "object. Value is: \"ok\"\n"}},
    });
}

}  // namespace
