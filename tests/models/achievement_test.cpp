/*
 * Runs JSON texts through the parsers of the achievement and application version records and
 * compares the outcome, the exact failure texts and the resulting fields. Each table entry gives
 * RunModelCases a name, the JSON, whether parsing succeeds, the expected messages and, where
 * useful, a check of the record. Fields are read in a fixed order and parsing stops at the first
 * failure, so many failing inputs leave out the later fields, and changing the read order would
 * change the expected messages.
 */
#include "models/achievement.h"

#include <gtest/gtest.h>

#include "tests/models/modelcases.h"

using namespace QVN::Platform;

namespace {

TEST(AchievementRecords, AchievementDefinition) {
    // The opening members shared by most cases, without the outer braces and with a trailing
    // comma, so each case adds just the fields it varies.
    const std::string head = R"("achievement_type": "BITFIELD", "api_name": "a", )";
    // target has to be a JSON string holding nothing but an unsigned number: a bare 10, "10x" and
    // "-1" are all refused, and "-1" doesn't wrap round to a large value. bitfield_length is the
    // reverse, a bare unsigned number. The case with a numeric type has no other fields, which
    // shows that the type is read first.
    RunModelCases<AchievementDefinition>({
        {"full",
         "{" + head + R"("bitfield_length": 4294967295, "target": "18446744073709551615"})",
         true,
         {},
         [](const AchievementDefinition& d) {
             EXPECT_EQ(d.achievement_type_, qvnAchievementType_Bitfield);
             EXPECT_EQ(d.api_name_, "a");
             // The largest 32-bit unsigned value, next to the largest 64-bit one in target, so
             // neither field may be parsed through a narrower or signed type.
             EXPECT_EQ(d.bitfield_length_, 4294967295u);
             EXPECT_EQ(d.target_, UINT64_MAX);
         }},
        {"unknown type",
         R"({"achievement_type": "simple", "api_name": "a", "bitfield_length": 0,
             "target": "10"})",
         true,
         {},
         [](const AchievementDefinition& d) {
             // A type text that isn't recognised doesn't fail the record. It becomes Unknown and
             // reading goes on, as the target below shows.
             EXPECT_EQ(d.achievement_type_, qvnAchievementType_Unknown);
             EXPECT_EQ(d.target_, 10u);
         }},
        {"numeric target",
         "{" + head + R"("bitfield_length": 0, "target": 10})",
         false,
         {"achievementdefinition: AchievementDefinition::deserialize: response object field "
          "\"target\" was not a string. Value is: 10\n"}},
        {"target not a number",
         "{" + head + R"("bitfield_length": 0, "target": "10x"})",
         false,
         {"achievementdefinition: AchievementDefinition::deserialize: response object field "
          "\"target\" could not be deserialized to ulong. Value is: \"10x\"\n"}},
        {"negative target",
         "{" + head + R"("bitfield_length": 0, "target": "-1"})",
         false,
         {"achievementdefinition: AchievementDefinition::deserialize: response object field "
          "\"target\" could not be deserialized to ulong. Value is: \"-1\"\n"}},
        {"bitfield length negative",
         "{" + head + R"("bitfield_length": -1, "target": "1"})",
         false,
         {"achievementdefinition: AchievementDefinition::deserialize: response object field "
          "\"bitfield_length\" was not a uint. Value is: -1\n"}},
        {"type a number",
         R"({"achievement_type": 1})",
         false,
         {"achievementdefinition: AchievementDefinition::deserialize: response object field "
          "\"achievement_type\" was not a string. Value is: 1\n"}},
        {"root an array",
         "[]",
         false,
         {"achievementdefinition: AchievementDefinition::deserialize: response value was not an "
          "object. Value is: []\n"}},
    });
}

TEST(AchievementRecords, AchievementProgressReadsTheNameFromItsDefinition) {
    // Leaves out bitfield_progress, which is optional, and the definition and unlock time, which
    // the cases vary.
    const std::string head = R"("count_progress": "7", "is_unlocked": true, )";
    // The definition can fail in several ways, each with its own text: absent, not an object (null
    // counts as this), an object without api_name, or an api_name that isn't a string. The absent
    // case has a single colon before "deserialize" and, like other missing-field texts, no newline
    // at the end. The texts are compared exactly, so these differences must be kept.
    RunModelCases<AchievementProgress>({
        {"full",
         R"({"bitfield_progress": "0101", "count_progress": "7", "is_unlocked": true,
             "definition": {"api_name": "first", "other": 1}, "unlock_time": 1700000000})",
         true,
         {},
         [](const AchievementProgress& p) {
             EXPECT_EQ(p.bitfield_progress_, "0101");
             EXPECT_EQ(p.count_progress_, 7u);
             EXPECT_TRUE(p.is_unlocked_);
             // Comes from inside the definition object; the unrelated member next to it is
             // ignored.
             EXPECT_EQ(p.api_name_, "first");
             EXPECT_EQ(p.unlock_time_, 1700000000u);
         }},
        {"no bitfield, unlock time 0",
         "{" + head + R"("definition": {"api_name": "n"}, "unlock_time": 0})",
         true,
         {},
         [](const AchievementProgress& p) {
             // The JSON has no bitfield_progress, and that is accepted with an empty string. The
             // other fields get no such leniency: a missing definition, for example, is a failure.
             EXPECT_EQ(p.bitfield_progress_, "");
             // Zero is a valid time, but -1 is refused. In that later case the record still holds
             // the name "n", since fields read before a failure aren't cleared.
             EXPECT_EQ(p.unlock_time_, 0u);
         }},
        {"definition missing: one colon",
         "{" + head + R"("unlock_time": 0})",
         false,
         {"achievementprogress: AchievementProgress:deserialize: response object had no field "
          "named \"definition\""}},
        {"definition null",
         "{" + head + R"("definition": null, "unlock_time": 0})",
         false,
         {"achievementprogress: AchievementProgress::deserialize: object field \"definition\" was "
          "not an object. Value is: null\n"}},
        {"definition a string",
         "{" + head + R"("definition": "first", "unlock_time": 0})",
         false,
         {"achievementprogress: AchievementProgress::deserialize: object field \"definition\" was "
          "not an object. Value is: \"first\"\n"}},
        {"definition empty",
         "{" + head + R"("definition": {}, "unlock_time": 0})",
         false,
         {"achievementprogress: AchievementProgress::deserialize: response object had no field "
          "named \"api_name\""}},
        {"name not a string",
         "{" + head + R"("definition": {"api_name": 3}, "unlock_time": 0})",
         false,
         {"achievementprogress: AchievementProgress::deserialize: response object field "
          "\"api_name\" was not a string. Value is: 3\n"}},
        {"negative unlock time",
         "{" + head + R"("definition": {"api_name": "n"}, "unlock_time": -1})",
         false,
         {"achievementprogress: AchievementProgress::deserialize: response object field "
          "\"unlock_time\" was not a uint64. Value is: -1\n"},
         [](const AchievementProgress& p) { EXPECT_EQ(p.api_name_, "n"); }},
        {"count not a number",
         R"({"count_progress": "", "is_unlocked": true})",
         false,
         {"achievementprogress: AchievementProgress::deserialize: response object field "
          "\"count_progress\" could not be deserialized to ulong. Value is: \"\"\n"}},
        {"unlocked given 1",
         R"({"count_progress": "1", "is_unlocked": 1})",
         false,
         {"achievementprogress: AchievementProgress::deserialize: response object field "
          "\"is_unlocked\" was not a bool. Value is: 1\n"}},
    });

    // A page wraps the records in "data" and keeps its links under "paging". This one has just a
    // previous link, so a missing next link must not fail the parse.
    AchievementProgressArray page;
    EXPECT_TRUE(ParseRecord("{\"data\": [{" + head +
                                R"("definition": {"api_name": "n"}, "unlock_time": 5}],
                                   "paging": {"previous": "p"}})",
                            page));
    // An ASSERT, because the next line indexes the first element.
    ASSERT_EQ(page.data_.size(), 1u);
    EXPECT_EQ(page.data_[0].unlock_time_, 5u);
    EXPECT_EQ(page.previous_, "p");
}

TEST(AchievementRecords, AchievementUpdateAndApplicationVersion) {
    // The second case has a valid api_name but no just_unlocked, and the failure names
    // just_unlocked.
    RunModelCases<AchievementUpdate>({
        {"ok",
         R"({"api_name": "a", "just_unlocked": true})",
         true,
         {},
         [](const AchievementUpdate& u) {
             EXPECT_TRUE(u.just_unlocked_);
             EXPECT_EQ(u.api_name_, "a");
         }},
        {"unlocked flag is read first",
         R"({"api_name": "a"})",
         false,
         {"achievementupdate: AchievementUpdate::deserialize: response object had no field named "
          "\"just_unlocked\""}},
    });
    // The keys are camel case on the wire, and the snake case spelling counts as a missing field.
    // Codes are signed 32-bit: -1 passes, while 2147483648, one above the maximum, is refused.
    RunModelCases<ApplicationVersion>({
        {"empty names and zero codes",
         R"({"currentVersion":"","currentVersionCode":0,"latestVersion":"","latestVersionCode":0})",
         true,
         {},
         [](const ApplicationVersion& v) {
             // Zero codes and empty names are real values here and must not be taken for missing
             // fields.
             EXPECT_EQ(v.current_version_code_, 0);
             EXPECT_EQ(v.current_version_, "");
             EXPECT_EQ(v.latest_version_code_, 0);
             EXPECT_EQ(v.latest_version_, "");
         }},
        {"negative code",
         R"({"currentVersionCode": -1, "currentVersion": "1.0", "latestVersionCode": 2,
             "latestVersion": "2.0"})",
         true,
         {},
         [](const ApplicationVersion& v) {
             EXPECT_EQ(v.current_version_code_, -1);
             EXPECT_EQ(v.latest_version_, "2.0");
         }},
        {"code too large",
         R"({"currentVersionCode": 2147483648})",
         false,
         {"applicationversion: ApplicationVersion::deserialize: response object field "
          "\"currentVersionCode\" was not a int. Value is: 2147483648\n"}},
        {"name missing after the code",
         R"({"currentVersionCode": 3, "latestVersionCode": 4, "latestVersion": "4"})",
         false,
         {"applicationversion: ApplicationVersion::deserialize: response object had no field "
          "named \"currentVersion\""},
         [](const ApplicationVersion& v) {
             // Shows how far reading got: the current code was stored, then the missing name
             // stopped it. latestVersionCode is 4 in the JSON but is still 0 in the record, so a
             // failed parse leaves a partly filled record.
             EXPECT_EQ(v.current_version_code_, 3);
             EXPECT_EQ(v.latest_version_code_, 0);
         }},
        {"snake case keys",
         R"({"current_version_code": 1})",
         false,
         {"applicationversion: ApplicationVersion::deserialize: response object had no field "
          "named \"currentVersionCode\""}},
    });
}

}  // namespace
