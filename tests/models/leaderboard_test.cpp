/*
 * Checks the parsing of single leaderboard entries and of whole pages of them. `Entry` builds the
 * JSON for one valid entry, which the first test varies through `RunModelCases` and the second
 * test joins into arrays. Entries are strict, so a bad score, timestamp or user fails the parse.
 * The page's total count is lenient and falls back to 0 without failing anything. The second test
 * calls `ParseRecord` itself because it also compares the size and the count after a failed parse.
 */
#include "models/leaderboard.h"

#include <gtest/gtest.h>

#include "tests/models/modelcases.h"

using namespace QVN::Platform;

namespace {

// An entry with the required keys; `extra` goes in front of them.
std::string Entry(const std::string& extra = "", const std::string& score = "\"-42\"") {
    // Both arguments are pasted in as raw JSON. `extra` must be empty or end with a comma, or the
    // object is malformed. `score` brings its own quotes: the default gives `"score": "-42"`,
    // while passing 42 gives a bare number, which the record refuses.
    return "{" + extra + R"("rank": 1, "score": )" + score +
           R"(, "timestamp": 1700000000123, "user": {"id": "9", "alias": "u"}})";
}

// Several failing rows leave out later keys and still expect a single message, so they rely on the
// reading order and on stopping at the first bad field. `{"rank": "1"}` must complain about
// `rank`, not about the missing score, and a timestamp of -1 is reported before the missing user.
// An error inside the user carries the name `User`, not that of the entry.
TEST(LeaderboardRecords, LeaderboardEntry) {
    RunModelCases<LeaderboardEntry>({
        {"no extra data",
         Entry(),
         true,
         {},
         [](const LeaderboardEntry& e) {
             // Missing, null and empty extra data are all accepted. Malformed base64 is not:
             // "QUJ", with three characters, and "QU*D", with a character outside the alphabet,
             // fail the entry without a message.
             EXPECT_TRUE(e.extra_data_.empty());
             EXPECT_EQ(e.rank_, 1);
             // The score is text in the JSON and a signed 64-bit number in the record. The rows
             // below cover both edges: -9223372036854775808 is accepted, and 9223372036854775808,
             // one past the largest value, fails instead of wrapping.
             EXPECT_EQ(e.score_, -42);
             // This value needs more than 32 bits, so a narrower field or conversion would show up
             // here.
             EXPECT_EQ(e.timestamp_, 1700000000123u);
             EXPECT_EQ(e.user_.id_, 9u);
             EXPECT_EQ(e.user_.alias_, "u");
         }},
        {"extra data null", Entry(R"("extra_data_base64": null, )"), true, {}},
        {"extra data empty",
         Entry(R"("extra_data_base64": "", )"),
         true,
         {},
         [](const LeaderboardEntry& e) { EXPECT_TRUE(e.extra_data_.empty()); }},
        {"extra data with zero bytes",
         Entry(R"("extra_data_base64": "AEEA/w==", )"),
         true,
         {},
         [](const LeaderboardEntry& e) {
             // The explicit length 4 matters. Built from the literal alone, the string would end
             // at the leading zero byte and be empty, and the comparison would no longer cover the
             // bytes 00 41 00 ff.
             EXPECT_EQ(e.extra_data_, std::string("\x00\x41\x00\xff", 4));
             // Index 4 is one past the data, where a terminator has to follow even though the data
             // itself contains zeros.
             EXPECT_EQ(e.extra_data_.c_str()[4], '\0');
         }},
        {"extreme score",
         Entry("", "\"-9223372036854775808\""),
         true,
         {},
         [](const LeaderboardEntry& e) { EXPECT_EQ(e.score_, INT64_MIN); }},
        {"extra data of three characters fails silently",
         Entry(R"("extra_data_base64": "QUJ", )"),
         false,
         {}},
        {"extra data with an asterisk fails silently",
         Entry(R"("extra_data_base64": "QU*D", )"),
         false,
         {}},
        {"extra data a number",
         Entry(R"("extra_data_base64": 5, )"),
         false,
         {"leaderboardentry: LeaderboardEntry::deserialize: response object field "
          "\"extra_data_base64\" was not a string. Value is: 5\n"}},
        {"score a number",
         Entry("", "42"),
         false,
         {"leaderboardentry: LeaderboardEntry::deserialize: response object field \"score\" was "
          "not a string. Value is: 42\n"}},
        {"score empty",
         Entry("", "\"\""),
         false,
         {"leaderboardentry: LeaderboardEntry::deserialize: response object field \"score\" could "
          "not be deserialized to long. Value is: \"\"\n"}},
        {"score with letters",
         Entry("", "\"12ab\""),
         false,
         {"leaderboardentry: LeaderboardEntry::deserialize: response object field \"score\" could "
          "not be deserialized to long. Value is: \"12ab\"\n"}},
        {"score past 63 bits",
         Entry("", "\"9223372036854775808\""),
         false,
         {"leaderboardentry: LeaderboardEntry::deserialize: response object field \"score\" could "
          "not be deserialized to long. Value is: \"9223372036854775808\"\n"}},
        {"rank a string",
         R"({"rank": "1"})",
         false,
         {"leaderboardentry: LeaderboardEntry::deserialize: response object field \"rank\" was "
          "not a int. Value is: \"1\"\n"}},
        {"timestamp negative",
         R"({"rank": 1, "score": "1", "timestamp": -1})",
         false,
         {"leaderboardentry: LeaderboardEntry::deserialize: response object field \"timestamp\" "
          "was not a uint64. Value is: -1\n"}},
        {"user lacks alias",
         R"({"rank": 1, "score": "1", "timestamp": 1, "user": {"id": "9"}})",
         false,
         {"user: User::deserialize: response object had no field named \"alias\""}},
        {"user missing",
         R"({"rank": 1, "score": "1", "timestamp": 1})",
         false,
         {"leaderboardentry: LeaderboardEntry::deserialize: response object had no field named "
          "\"user\""}},
    });
}

// `size` and `total` are compared for failing rows too, so they state what is left in the page
// after the failure.
struct PageCase {
    const char* name;
    std::string json;
    bool ok;
    size_t size;
    uint64_t total;
};

// The count has to be read before the rows. In the row whose user lacks an alias the parse fails
// and no entries remain, yet the total is still 3. Reading the rows first would lose it.
TEST(LeaderboardRecords, EntryArrayReadsTheTotalCountFirst) {
    const std::string two = "[" + Entry() + ", " + Entry() + "]";
    // A total of 250 beside two entries shows that the count is not the page size. An unusable
    // count gives 0 and the parse still succeeds: a string, a negative number, or 1e20, which is
    // above the 64-bit limit of about 1.8e19. A fraction is cut, so 7.9 becomes 7.
    const PageCase cases[] = {
        {"count above the page", R"({"summary": {"total_count": 250}, "data": )" + two + "}", true,
         2, 250},
        {"count whole double", R"({"summary": {"total_count": 7.0}, "data": []})", true, 0, 7},
        {"count fraction cut", R"({"summary": {"total_count": 7.9}, "data": []})", true, 0, 7},
        {"count largest", R"({"summary": {"total_count": 18446744073709551615}, "data": []})", true,
         0, UINT64_MAX},
        {"count a string", R"({"summary": {"total_count": "250"}, "data": []})", true, 0, 0},
        {"count negative", R"({"summary": {"total_count": -3}, "data": []})", true, 0, 0},
        {"count too large", R"({"summary": {"total_count": 1e20}, "data": []})", true, 0, 0},
        {"summary a string", R"({"summary": "x", "data": []})", true, 0, 0},
        {"no summary", R"({"data": )" + two + "}", true, 2, 0},
        {"bare array", two, true, 2, 0},
        {"count kept when the rows fail",
         R"({"summary": {"total_count": 3}, "data": [{"rank": 1, "score": "1", "timestamp": 1,
             "user": {"id": "9"}}]})",
         false, 0, 3},
        {"no data", R"({"summary": {"total_count": 3}})", false, 0, 3},
    };
    for (const auto& c : cases) {
        // The checks below are shared by all rows, so without the name in the trace a failure
        // would not tell which row caused it.
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that a count or entries left by one row cannot satisfy the
        // next.
        LeaderboardEntryArray page;
        EXPECT_EQ(ParseRecord(c.json, page), c.ok);
        EXPECT_EQ(page.data_.size(), c.size);
        EXPECT_EQ(page.total_count_, c.total);
    }

    LeaderboardEntryArray page;
    // `ASSERT` ends the test here if the parse fails, since the paging texts would then mean
    // nothing. An empty list can still carry both of them.
    ASSERT_TRUE(ParseRecord(R"({"data": [], "paging": {"next": "n", "previous": "p"}})", page));
    EXPECT_EQ(page.next_, "n");
    EXPECT_EQ(page.previous_, "p");
    EXPECT_STREQ(LeaderboardEntryArray::TypeName(), "LeaderboardEntryArray");
}

}  // namespace
