/*
 * Feeds JSON texts to small application status records and checks both the stored fields and the
 * exact log lines. A table row gives a name, the JSON, the expected outcome and the expected
 * lines, plus a check on the record where its contents matter. Array types are parsed on their own
 * through ParseRecord, once as an object with data and paging and once as a bare array.
 */
#include "models/appstatus.h"

#include <gtest/gtest.h>

#include "tests/models/modelcases.h"

using namespace QVN::Platform;

namespace {

// Here deeplink_message may be left out and stays empty, while a missing display_name fails the
// record. The line for a missing key names the key alone; it shows no value, so it has no line
// break at its end either.
TEST(AppStatusRecords, Destination) {
    RunModelCases<Destination>({
        {"no deeplink",
         R"({"api_name": "a", "display_name": "D"})",
         true,
         {},
         [](const Destination& d) {
             EXPECT_EQ(d.api_name_, "a");
             EXPECT_EQ(d.deeplink_message_, "");
             EXPECT_EQ(d.display_name_, "D");
         }},
        {"no display name",
         R"({"api_name": "a", "deeplink_message": "m"})",
         false,
         {"destination: Destination::deserialize: response object had no field named "
          "\"display_name\""}},
    });
    DestinationArray page;
    EXPECT_TRUE(ParseRecord(R"({"data": [{"api_name": "a", "display_name": "A"}],
                                "paging": {"next": "more"}})",
                            page));
    ASSERT_EQ(page.data_.size(), 1u);
    EXPECT_EQ(page.next_, "more");
}

TEST(AppStatusRecords, InstalledApplication) {
    // These keys are valid in each row, so version_code decides the outcome. It is judged by
    // value: 12.0 is stored as 12, 12.5 has a fraction, and 2147483648 is one above the signed
    // 32-bit maximum.
    const std::string rest = R"("application_id": "a", "package_name": "p", "version_name": "v")";
    RunModelCases<InstalledApplication>({
        {"whole double",
         "{" + rest + R"(, "version_code": 12.0})",
         true,
         {},
         [](const InstalledApplication& a) {
             EXPECT_EQ(a.version_code_, 12);
             // Without status in the JSON the field stays empty and the parse still succeeds.
             EXPECT_EQ(a.status_, "");
             EXPECT_EQ(a.version_name_, "v");
         }},
        {"negative",
         "{" + rest + R"(, "version_code": -3, "status": "INSTALLED"})",
         true,
         {},
         [](const InstalledApplication& a) {
             EXPECT_EQ(a.version_code_, -3);
             EXPECT_EQ(a.status_, "INSTALLED");
         }},
        {"fraction",
         "{" + rest + R"(, "version_code": 12.5})",
         false,
         {"installedapplication: InstalledApplication::deserialize: response object field "
          "\"version_code\" was not a int. Value is: 12.5\n"}},
        {"too large",
         "{" + rest + R"(, "version_code": 2147483648})",
         false,
         {"installedapplication: InstalledApplication::deserialize: response object field "
          "\"version_code\" was not a int. Value is: 2147483648\n"}},
    });
}

TEST(AppStatusRecords, PidInitializeAndLeaderboardStatus) {
    RunModelCases<Pid>({
        {"text", R"({"id": "1234"})", true, {}, [](const Pid& p) { EXPECT_EQ(p.id_, "1234"); }},
        {"number",
         R"({"id": 1234})",
         false,
         {"pid: Pid::deserialize: response object field \"id\" was not a string. Value is: "
          "1234\n"}},
    });
    PidArray pids;
    // Here the root is the array itself, with no data object around it.
    EXPECT_TRUE(ParseRecord(R"([{"id": "1"}, {"id": "2"}])", pids));
    EXPECT_EQ(pids.data_.size(), 2u);

    RunModelCases<PlatformInitialize>({
        {"success",
         R"({"result": "SUCCESS"})",
         true,
         {},
         [](const PlatformInitialize& p) {
             EXPECT_EQ(p.result_, qvnPlatformInitializeResult_Success);
         }},
        {"unknown outcome",
         R"({"result": "MAYBE"})",
         true,
         {},
         [](const PlatformInitialize& p) {
             // An unlisted name is no failure: MAYBE becomes Unknown without a log line, whereas
             // leaving result out fails.
             EXPECT_EQ(p.result_, qvnPlatformInitializeResult_Unknown);
         }},
        {"missing",
         "{}",
         false,
         {"platforminitialize: PlatformInitialize::deserialize: response object had no field "
          "named \"result\""}},
    });
    RunModelCases<LeaderboardUpdateStatus>({
        {"ok",
         R"({"did_update": true})",
         true,
         {},
         [](const LeaderboardUpdateStatus& s) { EXPECT_TRUE(s.did_update_); }},
        {"string",
         R"({"did_update": "true"})",
         false,
         {"leaderboardupdatestatus: LeaderboardUpdateStatus::deserialize: response object field "
          "\"did_update\" was not a bool. Value is: \"true\"\n"}},
    });
}

}  // namespace
