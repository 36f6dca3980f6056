/*
 * Runs JSON texts through the Cal records, with accepted rows checked field by field and rejected
 * rows checked by their log line. IDs arrive as text and must be decimal throughout, so a trailing
 * blank, a hex prefix or a letter is refused. A list fails as a whole when one element does.
 */
#include "models/cal.h"

#include <gtest/gtest.h>

#include "tests/models/modelcases.h"

using namespace QVN::Platform;

namespace {

// 18446744073709551615 fills all 64 bits. The blank in the second row is kept in the log line,
// inside the quotation marks, so the cause can be seen.
TEST(CalRecords, ProposedAndSuggestion) {
    RunModelCases<CalApplicationProposed>({
        {"ok",
         R"({"id": "18446744073709551615"})",
         true,
         {},
         [](const CalApplicationProposed& p) { EXPECT_EQ(p.id_, UINT64_MAX); }},
        {"blank after the number",
         R"({"id": "12 "})",
         false,
         {"calapplicationproposed: CalApplicationProposed::deserialize: response object field "
          "\"id\" is not a valid ID. Value is: \"12 \"\n"}},
    });
    RunModelCases<CalApplicationSuggestion>({
        {"ok",
         R"({"id": "4", "social_context": "2 friends"})",
         true,
         {},
         [](const CalApplicationSuggestion& s) {
             EXPECT_EQ(s.id_, 4u);
             EXPECT_EQ(s.social_context_, "2 friends");
         }},
        {"context missing",
         R"({"id": "4"})",
         false,
         {"calapplicationsuggestion: CalApplicationSuggestion::deserialize: response object had no "
          "field named \"social_context\""}},
    });
    CalApplicationSuggestionArray list;
    std::vector<std::string> lines;
    EXPECT_FALSE(
        ParseRecord(R"({"data": [{"id": "1", "social_context": ""}, {"id": "x"}]})", list, &lines));
    // The first element is valid, but the bad ID in the second empties the whole list.
    EXPECT_TRUE(list.data_.empty());
    EXPECT_EQ(lines,
              std::vector<std::string>{
                  "calapplicationsuggestion: CalApplicationSuggestion::deserialize: response "
                  "object field \"id\" is not a valid ID. Value is: \"x\"\n"});
}

// The keys are read in the order countdown_ms, id, launch_details. The row with a bad ID relies on
// this: countdown_ms_ already holds 1 when id fails, and the absent launch_details is not
// reported.
TEST(CalRecords, Finalized) {
    RunModelCases<CalApplicationFinalized>({
        {"ok",
         R"({"countdown_ms": -1, "id": "5", "launch_details": "{\"a\":1}"})",
         true,
         {},
         [](const CalApplicationFinalized& f) {
             EXPECT_EQ(f.countdown_ms_, -1);
             EXPECT_EQ(f.id_, 5u);
             // The details are JSON inside a string and are kept as text, unparsed; a real object
             // under this key is a type error.
             EXPECT_EQ(f.launch_details_, "{\"a\":1}");
         }},
        {"countdown too large",
         R"({"countdown_ms": 2147483648})",
         false,
         {"calapplicationfinalized: CalApplicationFinalized::deserialize: response object field "
          "\"countdown_ms\" was not a int. Value is: 2147483648\n"}},
        {"bad id",
         R"({"countdown_ms": 1, "id": "0x10"})",
         false,
         {"calapplicationfinalized: CalApplicationFinalized::deserialize: response object field "
          "\"id\" is not a valid ID. Value is: \"0x10\"\n"},
         [](const CalApplicationFinalized& f) { EXPECT_EQ(f.countdown_ms_, 1); }},
        {"launch details an object",
         R"({"countdown_ms": 1, "id": "5", "launch_details": {}})",
         false,
         {"calapplicationfinalized: CalApplicationFinalized::deserialize: response object field "
          "\"launch_details\" was not a string. Value is: {}\n"}},
    });
}

}  // namespace
