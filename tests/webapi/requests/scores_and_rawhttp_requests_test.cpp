// The achievement, leaderboard and pass-through builders: the exact request of each, the value
// forms they alone use (the "api_names" text, the clamped count, the Base64 extra data part) and
// their log lines.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/logcapture.h"
#include "webapi/requests/fieldlists.h"
#include "webapi/requests/requests.h"

using namespace QVN::Platform;

namespace {

using Parts = std::map<std::string, std::pair<PostParamType, std::string>>;
using Lines = std::vector<std::string>;

// A row of the table below. The members from parts onwards have defaults, so a plain web-API row
// can stop after its parameters. A default is still an expectation: a row that gives no parts or
// log lines requires that there are none.
struct Row {
    const char* name;
    std::function<std::unique_ptr<HttpRequest>()> build;
    int method;
    std::string path;
    qvnMessageType type;
    std::map<std::string, std::string> params;
    Parts parts = {};
    // The exact lines written while the request is built, in order and with their tag. An extra
    // line fails the row as much as a missing one.
    Lines log = {};
    bool absolute = false;
    // Empty means that the request carries no token of its own. Only the multipart row that passes
    // "own-token" expects text here.
    std::string token = "";
    std::string outputPath = "";
};

// The second name contains a quote, so the "api_names" text shows that names are escaped as JSON
// strings and not just joined.
const char* const kNames[] = {"a", "b\"q"};
// A null entry in a non-null array. It is expected to become an empty name, giving [""] and a line
// feed, while a null array gives [] even when its count is 3.
const char* const kNullName[] = {nullptr};
constexpr const char* kDefinitionFields = "api_name,achievement_type,target,bitfield_length";
// The count is a 64-bit unsigned number, but the largest one sent is 9223372036854775807, the
// signed maximum. That value itself passes without a line; UINT64_MAX is lowered to it and logged.
constexpr const char* kClampLine =
    "requests: Count value too big. Clamping count from 18446744073709551615 to "
    "9223372036854775807";

}  // namespace

TEST(ScoreAndRawHttpBuilders, MethodPathTypeParametersPartsAndLines) {
    const std::string progress = FieldLists::AchievementProgressFields();
    const std::string entries = FieldLists::LeaderboardEntryFields();
    // The zero byte in the middle shows that the length is used and not a terminator. The 24 bits
    // of FF 00 41 split into the six-bit values 63, 48, 1 and 1, which Base64 writes as "/wBB".
    // Three bytes fill the group exactly, so no padding follows. With length 0 the part is still
    // sent, but empty; with a null pointer it is left out.
    const unsigned char extra[] = {0xFF, 0x00, 0x41};
    // Static, so the multipart row's lambda can use it without a capture. The five pairs cover a
    // repeated key, two types that are not strings, a null key and a null string value.
    static const qvnKeyValuePair pairs[] = {
        qvnKeyValuePair_makeString("title", "first"), qvnKeyValuePair_makeInt("level", 3),
        qvnKeyValuePair_makeString("title", "second"), qvnKeyValuePair_makeDouble(nullptr, 1.5),
        qvnKeyValuePair_makeString("note", nullptr)};
    const Row rows[] = {
        {"all definitions",
         [] { return MakeAchievementsGetAllDefinitionsRequest(); },
         kHttpGet,
         "application/achievement_definitions",
         qvnMessage_Achievements_GetAllDefinitions,
         {{"fields", kDefinitionFields}}},
        {"definitions by name: a JSON array ending in a line feed",
         [] { return MakeAchievementsGetDefinitionsByNameRequest(kNames, 2); },
         kHttpGet,
         "application/achievement_definitions",
         qvnMessage_Achievements_GetDefinitionsByName,
         {{"fields", kDefinitionFields}, {"api_names", "[\"a\",\"b\\\"q\"]\n"}}},
        {"definitions by no name",
         [] { return MakeAchievementsGetDefinitionsByNameRequest(kNames, 0); },
         kHttpGet,
         "application/achievement_definitions",
         qvnMessage_Achievements_GetDefinitionsByName,
         {{"fields", kDefinitionFields}, {"api_names", "[]\n"}}},
        {"all progress",
         [] { return MakeAchievementsGetAllProgressRequest(); },
         kHttpGet,
         "me/achievements",
         qvnMessage_Achievements_GetAllProgress,
         {{"fields", progress}}},
        {"progress by name; a null array or name does not crash the builder",
         [] { return MakeAchievementsGetProgressByNameRequest(kNullName, 1); },
         kHttpGet,
         "me/achievements",
         qvnMessage_Achievements_GetProgressByName,
         {{"fields", progress}, {"api_names", "[\"\"]\n"}}},
        {"progress by a null array",
         [] { return MakeAchievementsGetProgressByNameRequest(nullptr, 3); },
         kHttpGet,
         "me/achievements",
         qvnMessage_Achievements_GetProgressByName,
         {{"fields", progress}, {"api_names", "[]\n"}}},
        {"unlock",
         [] { return MakeAchievementsUnlockRequest("first"); },
         kHttpPost,
         "me/achievements",
         qvnMessage_Achievements_Unlock,
         {{"api_name", "first"}, {"force_unlock", "true"}}},
        {"add count",
         [] { return MakeAchievementsAddCountRequest("c", 5); },
         kHttpPost,
         "me/achievements",
         qvnMessage_Achievements_AddCount,
         {{"api_name", "c"}, {"add_count", "5"}}},
        {"add the largest count that is sent as it is",
         [] { return MakeAchievementsAddCountRequest("c", 9223372036854775807ULL); },
         kHttpPost,
         "me/achievements",
         qvnMessage_Achievements_AddCount,
         {{"api_name", "c"}, {"add_count", "9223372036854775807"}}},
        {"add a count that is clamped",
         [] { return MakeAchievementsAddCountRequest("c", UINT64_MAX); },
         kHttpPost,
         "me/achievements",
         qvnMessage_Achievements_AddCount,
         {{"api_name", "c"}, {"add_count", "9223372036854775807"}},
         {},
         {kClampLine}},
        {"add fields",
         [] { return MakeAchievementsAddFieldsRequest("e", "10100"); },
         kHttpPost,
         "me/achievements",
         qvnMessage_Achievements_AddFields,
         {{"api_name", "e"}, {"add_bits", "10100"}}},
        {"write an entry with three bytes of extra data",
         [&] { return MakeLeaderboardWriteEntryRequest("lb", -3, extra, 3, false); },
         kHttpPost,
         "leaderboard_submit_entry",
         qvnMessage_Leaderboard_WriteEntry,
         {{"api_name", "lb"}, {"score", "-3"}},
         {{"extra_data_base64", {PostParamType::Text, "/wBB"}}}},
        {"write an entry with empty extra data, forced",
         [&] { return MakeLeaderboardWriteEntryRequest("lb", INT64_MIN, extra, 0, true); },
         kHttpPost,
         "leaderboard_submit_entry",
         qvnMessage_Leaderboard_WriteEntry,
         {{"api_name", "lb"}, {"score", "-9223372036854775808"}, {"force_update", "true"}},
         {{"extra_data_base64", {PostParamType::Text, ""}}}},
        {"write an entry without extra data (a length with a null pointer sends nothing)",
         [] { return MakeLeaderboardWriteEntryRequest("lb", 7, nullptr, 16, false); },
         kHttpPost,
         "leaderboard_submit_entry",
         qvnMessage_Leaderboard_WriteEntry,
         {{"api_name", "lb"}, {"score", "7"}}},
        {"entries from the top of everyone",
         [] {
             // The defaults of the query are expressed by leaving parameters out: no filter and a
             // start at the top send neither "filter" nor "start_at".
             return MakeLeaderboardGetEntriesRequest("lb", 10, qvnLeaderboardFilterType_None,
                                                     qvnLeaderboardStartAt_Top);
         },
         kHttpGet,
         "leaderboard_entries",
         qvnMessage_Leaderboard_GetEntries,
         {{"fields", entries}, {"api_name", "lb"}, {"limit", "10"}, {"summary", "true"}}},
        {"friends' entries around the viewer",
         [] {
             // The limit of -1 is passed on as text without being clamped or refused. With both
             // enum values away from their defaults, "filter" and "start_at" are both present.
             return MakeLeaderboardGetEntriesRequest("lb", -1, qvnLeaderboardFilterType_Friends,
                                                     qvnLeaderboardStartAt_CenteredOnViewer);
         },
         kHttpGet,
         "leaderboard_entries",
         qvnMessage_Leaderboard_GetEntries,
         {{"fields", entries},
          {"api_name", "lb"},
          {"limit", "-1"},
          {"summary", "true"},
          {"filter", "FRIENDS"},
          {"start_at", "CENTERED_ON_VIEWER"}}},
        {"entries around the viewer or from the top",
         [] {
             // Filter and start position are independent of each other: with no filter, "start_at"
             // is still sent on its own.
             return MakeLeaderboardGetEntriesRequest("lb", 3, qvnLeaderboardFilterType_None,
                                                     qvnLeaderboardStartAt_CenteredOnViewerOrTop);
         },
         kHttpGet,
         "leaderboard_entries",
         qvnMessage_Leaderboard_GetEntries,
         {{"fields", entries},
          {"api_name", "lb"},
          {"limit", "3"},
          {"summary", "true"},
          {"start_at", "CENTERED_ON_VIEWER_OR_TOP"}}},
        {"entries after rank 0",
         [] { return MakeLeaderboardGetEntriesAfterRankRequest("lb", 4, 0); },
         kHttpGet,
         "leaderboard_entries",
         qvnMessage_Leaderboard_GetEntriesAfterRank,
         {{"fields", entries},
          {"api_name", "lb"},
          {"limit", "4"},
          {"summary", "true"},
          {"offset", "0"},
          {"start_at", "OFFSET"}}},
        {"entries after the last rank",
         [] { return MakeLeaderboardGetEntriesAfterRankRequest("lb", 4, UINT64_MAX); },
         kHttpGet,
         "leaderboard_entries",
         qvnMessage_Leaderboard_GetEntriesAfterRank,
         {{"fields", entries},
          {"api_name", "lb"},
          {"limit", "4"},
          {"summary", "true"},
          {"offset", "18446744073709551615"},
          {"start_at", "OFFSET"}}},
        {"GET of a whole URL",
         [] { return MakeHttpGetRequest("https://h.test/a?b=1"); },
         kHttpGet,
         "https://h.test/a?b=1",
         qvnMessage_HTTP_Get,
         {},
         {},
         {},
         true},
        {"GET of a whole URL into a file",
         [] { return MakeHttpGetToFileRequest("https://h.test/f", "/tmp/out.bin"); },
         kHttpGet,
         "https://h.test/f",
         qvnMessage_HTTP_GetToFile,
         {},
         {},
         {},
         true,
         "",
         "/tmp/out.bin"},
        {"POST to a whole URL",
         [] { return MakeHttpPostRequest("https://h.test/p"); },
         kHttpPost,
         "https://h.test/p",
         qvnMessage_HTTP_Post,
         {},
         {},
         {},
         true},
        {"multipart POST: the file part, then the string pairs; others are logged",
         [] {
             // Of the five pairs, two are logged and skipped: "level" with its name, and the
             // double with an empty name, because its key is null. The null string value of "note"
             // is sent as empty text. The token argument ends up in accessToken_, not among the
             // parts.
             return MakeHttpMultiPartPostRequest("https://h.test/up", "upload", "/tmp/in.bin",
                                                 "own-token", pairs, 5);
         },
         kHttpPost,
         "https://h.test/up",
         qvnMessage_HTTP_MultiPartPost,
         {},
         {{"upload", {PostParamType::FilePath, "/tmp/in.bin"}},
          {"title", {PostParamType::Text, "second"}},
          {"note", {PostParamType::Text, ""}}},
         {"requests: Found non-string value for key: level",
          "requests: Found non-string value for key: "},
         true,
         "own-token"},
        {"multipart POST with the Context's token and no pairs",
         [] {
             // A null token leaves accessToken_ empty. The pair count of 3 comes with a null
             // array, so the builder must check the pointer before it trusts the count; just the
             // file part remains.
             return MakeHttpMultiPartPostRequest("https://h.test/up", "f", "/tmp/in.bin", nullptr,
                                                 nullptr, 3);
         },
         kHttpPost,
         "https://h.test/up",
         qvnMessage_HTTP_MultiPartPost,
         {},
         {{"f", {PostParamType::FilePath, "/tmp/in.bin"}}},
         {},
         true},
        {"web-API GET of the host's path",
         [] { return MakeSkeinApiGetRequest("me"); },
         kHttpGet,
         "me",
         qvnMessage_SkeinAPI_Get,
         {}},
        {"web-API POST of the host's path",
         [] { return MakeSkeinApiPostRequest("room_join?x=1"); },
         kHttpPost,
         "room_join?x=1",
         qvnMessage_SkeinAPI_Post,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Created anew for each row and before the builder runs, so a line such as the clamp
        // message is matched against its own row and cannot leak into the next one.
        LogCapture log;
        std::unique_ptr<HttpRequest> request = row.build();
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(log.Texts(), row.log);
        EXPECT_EQ(request->method_, row.method);
        EXPECT_EQ(request->path_, row.path);
        EXPECT_EQ(request->messageType_, row.type);
        // Separates the pass-through builders that take a whole URL from the web-API ones. The
        // latter keep the host's path as given, so "room_join?x=1" stays in path_ with its query
        // and yields no parameters.
        EXPECT_EQ(request->absoluteUrl_, row.absolute);
        EXPECT_EQ(request->accessToken_, row.token);
        EXPECT_EQ(request->outputPath_, row.outputPath);
        EXPECT_EQ(request->params_, (HttpParams(row.params.begin(), row.params.end())));
        Parts parts;
        for (const auto& part : request->parts_) {
            // Copies just the type and value of each part into a map that can be compared with the
            // row. Order is lost, and a repeated name keeps its last value, which is why "title"
            // is expected once, as "second".
            parts[part.first] = {part.second.type, part.second.value};
        }
        EXPECT_EQ(parts, row.parts);
    }
}
