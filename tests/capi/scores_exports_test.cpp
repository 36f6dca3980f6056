// The achievement and leaderboard exports against the web-API stand-in over HTTPS: what the
// server receives for each request, what the host reads through the accessors, paging both ways,
// and the argument checks.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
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

namespace {

const char* const kDefinitionFields = "api_name,achievement_type,target,bitfield_length";

// Collects the ranks in the order the page holds them, so one vector comparison checks page size,
// content and order together. An empty page gives an empty vector.
std::vector<int32_t> Ranks(qvnLeaderboardEntryArrayHandle page) {
    std::vector<int32_t> ranks;
    for (size_t i = 0; i < qvn_LeaderboardEntryArray_GetSize(page); ++i) {
        ranks.push_back(
            qvn_LeaderboardEntry_GetRank(qvn_LeaderboardEntryArray_GetElement(page, i)));
    }
    return ranks;
}

}  // namespace

TEST(AchievementsAgainstStandin, DefinitionsProgressAndChanges) {
    // The server is declared before the context that uses its URL. Locals are destroyed in reverse
    // order, so the context goes away while the server is still there.
    RoomsTest::StandinServer server;
    QVNHttpTest::WebApiContext context(server.BaseUrl());

    // Three definitions in pages of two.
    auto first = WaitForAnswer(qvn_Achievements_GetAllDefinitions());
    // The fatal form ends the test here, since the lines below use the message. The message stays
    // in a named local while the array and element handles obtained from it are being read.
    ASSERT_NE(first, nullptr);
    ASSERT_FALSE(qvn_Message_IsError(first.get()));
    qvnAchievementDefinitionArrayHandle definitions =
        qvn_Message_GetAchievementDefinitionArray(first.get());
    ASSERT_EQ(qvn_AchievementDefinitionArray_GetSize(definitions), 2u);
    qvnAchievementDefinitionHandle simple =
        qvn_AchievementDefinitionArray_GetElement(definitions, 0);
    EXPECT_STREQ(qvn_AchievementDefinition_GetName(simple), "first_steps");
    EXPECT_EQ(qvn_AchievementDefinition_GetType(simple), qvnAchievementType_Simple);
    // Paging on from an array without a next page gives request id 0, as the last page shows
    // further down, so there would be no answer to wait for. Hence the fatal check first.
    ASSERT_TRUE(qvn_AchievementDefinitionArray_HasNextPage(definitions));
    auto second =
        WaitForAnswer(qvn_Achievements_GetNextAchievementDefinitionArrayPage(definitions));
    ASSERT_NE(second, nullptr);
    // The payload is read with the same accessor as the first page, but the message type is that
    // of the paging export and not of GetAllDefinitions.
    EXPECT_EQ(qvn_Message_GetType(second.get()),
              qvnMessage_Achievements_GetNextAchievementDefinitionArrayPage);
    qvnAchievementDefinitionArrayHandle rest =
        qvn_Message_GetAchievementDefinitionArray(second.get());
    ASSERT_EQ(qvn_AchievementDefinitionArray_GetSize(rest), 1u);
    qvnAchievementDefinitionHandle bits = qvn_AchievementDefinitionArray_GetElement(rest, 0);
    EXPECT_EQ(qvn_AchievementDefinition_GetType(bits), qvnAchievementType_Bitfield);
    // Length and target are separate numbers: five fields exist and the target is three. The
    // change to "explorer" below sets two fields and leaves it locked.
    EXPECT_EQ(qvn_AchievementDefinition_GetBitfieldLength(bits), 5u);
    EXPECT_EQ(qvn_AchievementDefinition_GetTarget(bits), 3u);
    {
        LogCapture log;
        // Id 0 means that no request was started. The call count for this path, checked further
        // down, confirms that nothing reached the server.
        EXPECT_EQ(qvn_Achievements_GetNextAchievementDefinitionArrayPage(rest), 0u);
        EXPECT_EQ(log.Texts(),
                  Lines{"capi: qvn_Achievements_GetNextAchievementDefinitionArrayPage: array has "
                        "no next page"});
    }

    // By name: the names as a JSON array with its line feed.
    const char* names[] = {"collector", "explorer"};
    auto byName = WaitForAnswer(qvn_Achievements_GetDefinitionsByName(names, 2));
    ASSERT_NE(byName, nullptr);
    definitions = qvn_Message_GetAchievementDefinitionArray(byName.get());
    ASSERT_EQ(qvn_AchievementDefinitionArray_GetSize(definitions), 2u);
    EXPECT_EQ(qvn_AchievementDefinition_GetTarget(
                  qvn_AchievementDefinitionArray_GetElement(definitions, 0)),
              10u);
    auto definitionCalls = server.CallsTo("/v1.20/application/achievement_definitions");
    // Three calls are the first page, the second page and the lookup by name. The refused paging
    // call adds none; the second page at index 1 is not compared.
    ASSERT_EQ(definitionCalls.size(), 3u);
    // The query has no limit, so the page size of two is the server's own. The parentheses around
    // Params are needed because the preprocessor would otherwise split the macro argument at the
    // commas inside the braces.
    EXPECT_EQ(QueryWithoutAppVersion(definitionCalls[0]), (Params{{"fields", kDefinitionFields}}));
    EXPECT_EQ(
        QueryWithoutAppVersion(definitionCalls[2]),
        (Params{{"fields", kDefinitionFields}, {"api_names", "[\"collector\",\"explorer\"]\n"}}));

    // Changes: an unlock, a count past the clamp, fields.
    auto unlocked = WaitForAnswer(qvn_Achievements_Unlock("first_steps"));
    ASSERT_NE(unlocked, nullptr);
    EXPECT_EQ(qvn_Message_GetType(unlocked.get()), qvnMessage_Achievements_Unlock);
    qvnAchievementUpdateHandle update = qvn_Message_GetAchievementUpdate(unlocked.get());
    EXPECT_STREQ(qvn_AchievementUpdate_GetName(update), "first_steps");
    EXPECT_TRUE(qvn_AchievementUpdate_GetJustUnlocked(update));
    // Unlocking twice still gets an answer; the difference is the just-unlocked flag, true the
    // first time and false now. This call also takes index 1 in the list of changes.
    auto again = WaitForAnswer(qvn_Achievements_Unlock("first_steps"));
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(
        qvn_AchievementUpdate_GetJustUnlocked(qvn_Message_GetAchievementUpdate(again.get())));

    // The clamp is logged once, by the builder, before the request is sent.
    LogCapture log;
    // The argument is 2^64 - 1, the largest unsigned 64-bit value, and the clamp brings it to 2^63
    // - 1, the largest signed one. The id is kept apart from the wait so that the log can be
    // examined before the answer is awaited.
    const qvnRequest countId = qvn_Achievements_AddCount("collector", 18446744073709551615ULL);
    Lines builderLines;
    // Other parts of the library may log under their own tags while the capture is active, so only
    // lines tagged "requests" are compared.
    for (const auto& line : log.Lines()) {
        if (line.tag == "requests") builderLines.push_back(line.text);
    }
    EXPECT_EQ(builderLines, Lines{"Count value too big. Clamping count from 18446744073709551615 "
                                  "to 9223372036854775807"});
    auto counted = WaitForAnswer(countId);
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(qvn_Message_GetType(counted.get()), qvnMessage_Achievements_AddCount);
    // The target of "collector" was read above as 10, so the clamped count passes it in one step
    // and unlocks the achievement.
    EXPECT_TRUE(
        qvn_AchievementUpdate_GetJustUnlocked(qvn_Message_GetAchievementUpdate(counted.get())));

    // "10100" sets the first and third of the fields, two in all. That is short of a target of 3,
    // so the update reports no unlock.
    auto fielded = WaitForAnswer(qvn_Achievements_AddFields("explorer", "10100"));
    ASSERT_NE(fielded, nullptr);
    EXPECT_EQ(qvn_Message_GetType(fielded.get()), qvnMessage_Achievements_AddFields);
    EXPECT_FALSE(
        qvn_AchievementUpdate_GetJustUnlocked(qvn_Message_GetAchievementUpdate(fielded.get())));

    auto changes = server.CallsTo("/v1.20/me/achievements");
    // Four changes: two unlocks, the count and the fields. This has to be taken before the
    // progress reads, which go to the same path and would raise the number.
    ASSERT_EQ(changes.size(), 4u);
    for (const auto& call : changes) EXPECT_EQ(call.method, "POST");
    EXPECT_EQ(QueryWithoutAppVersion(changes[0]),
              (Params{{"api_name", "first_steps"}, {"force_unlock", "true"}}));
    EXPECT_EQ(QueryWithoutAppVersion(changes[2]),
              (Params{{"api_name", "collector"}, {"add_count", "9223372036854775807"}}));
    EXPECT_EQ(QueryWithoutAppVersion(changes[3]),
              (Params{{"api_name", "explorer"}, {"add_bits", "10100"}}));

    // The progress those changes made.
    const char* some[] = {"explorer", "collector"};
    auto progress = WaitForAnswer(qvn_Achievements_GetProgressByName(some, 2));
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(qvn_Message_GetType(progress.get()), qvnMessage_Achievements_GetProgressByName);
    qvnAchievementProgressArrayHandle list =
        qvn_Message_GetAchievementProgressArray(progress.get());
    ASSERT_EQ(qvn_AchievementProgressArray_GetSize(list), 2u);
    // Keyed by name so that the checks do not depend on the order in which the server lists the
    // entries. The handles still come from the progress message, and looking up an absent name
    // would insert a null handle.
    std::map<std::string, qvnAchievementProgressHandle> byNames;
    for (size_t i = 0; i < 2; ++i) {
        qvnAchievementProgressHandle p = qvn_AchievementProgressArray_GetElement(list, i);
        byNames[qvn_AchievementProgress_GetName(p)] = p;
    }
    EXPECT_STREQ(qvn_AchievementProgress_GetBitfield(byNames["explorer"]), "10100");
    EXPECT_FALSE(qvn_AchievementProgress_GetIsUnlocked(byNames["explorer"]));
    // The stored count is the whole clamped value; it is not cut down to the target of 10.
    EXPECT_EQ(qvn_AchievementProgress_GetCount(byNames["collector"]), 9223372036854775807ULL);
    EXPECT_TRUE(qvn_AchievementProgress_GetIsUnlocked(byNames["collector"]));
    // The server sets the time during the run, so the test can expect no exact value, just that
    // one was set.
    EXPECT_NE(qvn_AchievementProgress_GetUnlockTime(byNames["collector"]), 0u);

    auto all = WaitForAnswer(qvn_Achievements_GetAllProgress());
    ASSERT_NE(all, nullptr);
    list = qvn_Message_GetAchievementProgressArray(all.get());
    // Progress is paged like the definitions: three entries come as a page of two and a page of
    // one.
    EXPECT_EQ(qvn_AchievementProgressArray_GetSize(list), 2u);
    ASSERT_TRUE(qvn_AchievementProgressArray_HasNextPage(list));
    auto lastProgress = WaitForAnswer(qvn_Achievements_GetNextAchievementProgressArrayPage(list));
    ASSERT_NE(lastProgress, nullptr);
    EXPECT_EQ(qvn_Message_GetType(lastProgress.get()),
              qvnMessage_Achievements_GetNextAchievementProgressArrayPage);
    EXPECT_EQ(qvn_AchievementProgressArray_GetSize(
                  qvn_Message_GetAchievementProgressArray(lastProgress.get())),
              1u);
    auto reads = server.CallsTo("/v1.20/me/achievements");
    // The four changes come first, then the read by name at 4, the read of all at 5 and its next
    // page at 6. The list is taken before the unlock of an unknown name below, so that call is not
    // in it.
    ASSERT_EQ(reads.size(), 7u);
    // The names keep the order of the host's array, "explorer" before "collector", and are not
    // sorted.
    EXPECT_EQ(QueryWithoutAppVersion(reads[4]),
              (Params{{"fields", FieldLists::AchievementProgressFields()},
                      {"api_names", "[\"explorer\",\"collector\"]\n"}}));
    EXPECT_EQ(QueryWithoutAppVersion(reads[5]),
              (Params{{"fields", FieldLists::AchievementProgressFields()}}));

    // A name the service does not know: an error message of the request's type.
    auto unknown = WaitForAnswer(qvn_Achievements_Unlock("no_such_thing"));
    ASSERT_NE(unknown, nullptr);
    EXPECT_TRUE(qvn_Message_IsError(unknown.get()));
    EXPECT_EQ(qvn_Message_GetType(unknown.get()), qvnMessage_Achievements_Unlock);
}

TEST(LeaderboardsAgainstStandin, WriteThenReadPagesBothWays) {
    RoomsTest::StandinServer server;
    QVNHttpTest::WebApiContext context(server.BaseUrl());
    const std::string lb = "weekly_high_scores";

    // The extra data are copied by the export: the host's buffer may change at once.
    unsigned char extra[] = {0x00, 0xFF, 'a'};
    qvnRequest writeId = qvn_Leaderboard_WriteEntry(lb.c_str(), 8000, extra, 3, false);
    // Runs before the answer is awaited. If the request still read from this buffer, the server
    // could receive "eHh4", the base64 of "xxx", instead of "AP9h".
    std::memset(extra, 'x', sizeof(extra));
    auto written = WaitForAnswer(writeId);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(qvn_Message_GetType(written.get()), qvnMessage_Leaderboard_WriteEntry);
    EXPECT_TRUE(qvn_LeaderboardUpdateStatus_GetDidUpdate(
        qvn_Message_GetLeaderboardUpdateStatus(written.get())));
    // A null pointer with a length of 5 counts as no extra data: the form of this write is empty.
    // The score of -3 is below the stored 8000, so the entry is not updated, and the 8000 is read
    // back below.
    auto lower = WaitForAnswer(qvn_Leaderboard_WriteEntry(lb.c_str(), -3, nullptr, 5, false));
    ASSERT_NE(lower, nullptr);
    EXPECT_FALSE(qvn_LeaderboardUpdateStatus_GetDidUpdate(
        qvn_Message_GetLeaderboardUpdateStatus(lower.get())));
    auto writes = server.CallsTo("/v1.20/leaderboard_submit_entry");
    // The lower score is sent as well; that it changes nothing is learned from the reply and not
    // decided before sending.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].method, "POST");
    EXPECT_EQ(QueryWithoutAppVersion(writes[0]), (Params{{"api_name", lb}, {"score", "8000"}}));
    EXPECT_EQ(writes[0].form, (Params{{"extra_data_base64", "AP9h"}}));
    EXPECT_EQ(QueryWithoutAppVersion(writes[1]), (Params{{"api_name", lb}, {"score", "-3"}}));
    EXPECT_TRUE(writes[1].form.empty());

    // Eight entries, three a page: the user's 8000 is third.
    auto top = WaitForAnswer(qvn_Leaderboard_GetEntries(
        lb.c_str(), 3, qvnLeaderboardFilterType_None, qvnLeaderboardStartAt_Top));
    ASSERT_NE(top, nullptr);
    ASSERT_FALSE(qvn_Message_IsError(top.get()));
    qvnLeaderboardEntryArrayHandle page = qvn_Message_GetLeaderboardEntryArray(top.get());
    EXPECT_EQ(Ranks(page), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(qvn_LeaderboardEntryArray_GetTotalCount(page), 8u);
    EXPECT_FALSE(qvn_LeaderboardEntryArray_HasPreviousPage(page));
    // Index 2 is the third entry, rank 3, since ranks count from 1 and elements from 0.
    qvnLeaderboardEntryHandle mine = qvn_LeaderboardEntryArray_GetElement(page, 2);
    EXPECT_EQ(qvn_User_GetID(qvn_LeaderboardEntry_GetUser(mine)), kSelf);
    EXPECT_EQ(qvn_LeaderboardEntry_GetScore(mine), 8000);
    // Fatal because the memcmp below reads three bytes from the returned pointer. A string
    // comparison would not do, as it would stop at the leading zero byte.
    ASSERT_EQ(qvn_LeaderboardEntry_GetExtraDataLength(mine), 3u);
    // The literal is split before the letter because a hex escape takes as many hex digits as
    // follow it: "\xffa" would be read as a single escape, out of range for a char.
    EXPECT_EQ(std::memcmp(qvn_LeaderboardEntry_GetExtraData(mine),
                          "\x00\xff"
                          "a",
                          3),
              0);
    {
        LogCapture log;
        // Unlike the achievement paging export, which logs one line, this path throws: the text is
        // logged once by itself and once more where the export catches the exception. The host
        // still gets just id 0.
        EXPECT_EQ(qvn_Leaderboard_GetPreviousEntries(page), 0u);
        EXPECT_EQ(log.Texts(), (Lines{"capi: This array has no previous pages.",
                                      "capi: qvn_Leaderboard_GetPreviousEntries: caught an "
                                      "QVNPlatformException: This array has no previous pages."}));
    }

    auto next = WaitForAnswer(qvn_Leaderboard_GetNextEntries(page));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(qvn_Message_GetType(next.get()), qvnMessage_Leaderboard_GetNextEntries);
    qvnLeaderboardEntryArrayHandle middle = qvn_Message_GetLeaderboardEntryArray(next.get());
    EXPECT_EQ(Ranks(middle), (std::vector<int32_t>{4, 5, 6}));
    auto back = WaitForAnswer(qvn_Leaderboard_GetPreviousEntries(middle));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(qvn_Message_GetType(back.get()), qvnMessage_Leaderboard_GetPreviousEntries);
    EXPECT_EQ(Ranks(qvn_Message_GetLeaderboardEntryArray(back.get())),
              (std::vector<int32_t>{1, 2, 3}));
    // Pages on from the middle page a second time, after going back from it. Using a page for one
    // request does not consume it.
    auto last = WaitForAnswer(qvn_Leaderboard_GetNextEntries(middle));
    ASSERT_NE(last, nullptr);
    qvnLeaderboardEntryArrayHandle end = qvn_Message_GetLeaderboardEntryArray(last.get());
    // Eight entries at three a page leave two for the last page, which has nothing after it.
    EXPECT_EQ(Ranks(end), (std::vector<int32_t>{7, 8}));
    {
        LogCapture log;
        EXPECT_EQ(qvn_Leaderboard_GetNextEntries(end), 0u);
        EXPECT_EQ(log.Texts(), (Lines{"capi: This array has no more pages.",
                                      "capi: qvn_Leaderboard_GetNextEntries: caught an "
                                      "QVNPlatformException: This array has no more pages."}));
    }

    // Friends around the viewer, and after a rank.
    auto friends = WaitForAnswer(qvn_Leaderboard_GetEntries(
        lb.c_str(), 2, qvnLeaderboardFilterType_Friends, qvnLeaderboardStartAt_CenteredOnViewer));
    ASSERT_NE(friends, nullptr);
    page = qvn_Message_GetLeaderboardEntryArray(friends.get());
    // The total follows the filter: four entries among friends, against eight without it.
    EXPECT_EQ(qvn_LeaderboardEntryArray_GetTotalCount(page), 4u);
    EXPECT_EQ(Ranks(page), (std::vector<int32_t>{2, 3}));
    // Asks for up to five entries after rank 6. Of the eight, just ranks 7 and 8 are left, so a
    // short page comes back and not an error.
    auto after = WaitForAnswer(qvn_Leaderboard_GetEntriesAfterRank(lb.c_str(), 5, 6));
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(qvn_Message_GetType(after.get()), qvnMessage_Leaderboard_GetEntriesAfterRank);
    EXPECT_EQ(Ranks(qvn_Message_GetLeaderboardEntryArray(after.get())),
              (std::vector<int32_t>{7, 8}));

    auto reads = server.CallsTo("/v1.20/leaderboard_entries");
    // Six reads in order: top, next, previous, next, friends, after rank. The two refused paging
    // calls left no trace on the server.
    ASSERT_EQ(reads.size(), 6u);
    const std::string fields = FieldLists::LeaderboardEntryFields();
    // No filter and a start at the top are expressed by leaving out "filter" and "start_at"; the
    // friends request below carries both.
    EXPECT_EQ(QueryWithoutAppVersion(reads[0]),
              (Params{{"fields", fields}, {"api_name", lb}, {"limit", "3"}, {"summary", "true"}}));
    EXPECT_EQ(QueryWithoutAppVersion(reads[4]), (Params{{"fields", fields},
                                                        {"api_name", lb},
                                                        {"limit", "2"},
                                                        {"summary", "true"},
                                                        {"filter", "FRIENDS"},
                                                        {"start_at", "CENTERED_ON_VIEWER"}}));
    // Rank 6 is sent as offset 6 without adjustment. Ranks count from 1, so skipping six entries
    // makes rank 7 the first one returned.
    EXPECT_EQ(QueryWithoutAppVersion(reads[5]), (Params{{"fields", fields},
                                                        {"api_name", lb},
                                                        {"limit", "5"},
                                                        {"summary", "true"},
                                                        {"offset", "6"},
                                                        {"start_at", "OFFSET"}}));
    // A page request is the URL the reply gave, as it stands.
    EXPECT_EQ(reads[1].query.at("offset"), "3");
    EXPECT_EQ(reads[1].query.at("start_at"), "OFFSET");
}

TEST(AchievementAndLeaderboardExports, ArgumentChecksComeFirst) {
    // No Context is needed: a refused argument never reaches the submission.
    struct Row {
        const char* name;
        // A plain function pointer, which a lambda converts to only if it captures nothing. Rows
        // therefore use constants or static data.
        qvnRequest (*call)();
        // The complete expected log of the call. The comparison is exact, so an additional line
        // fails the row as much as a wrong one.
        Lines lines;
    };
    // Static so that the captureless lambda in the last row can use it. The first name is valid
    // and the second null, so the check has to look past the first element.
    static const char* withNull[] = {"a", nullptr};
    // The wording depends on what is refused: a null handle is reported as "returning a zero
    // value", while a null string or list and an unknown enum value are reported as "ignoring
    // request".
    const Row rows[] = {
        {"filter and start both unknown: only the filter",
         [] {
             return qvn_Leaderboard_GetEntries("lb", 5, qvnLeaderboardFilterType_Unknown,
                                               qvnLeaderboardStartAt_Unknown);
         },
         {"capi: qvn_Leaderboard_GetEntries: got an invalid enum value for filter, ignoring "
          "request"}},
        {"start unknown",
         [] {
             return qvn_Leaderboard_GetEntries("lb", 5, qvnLeaderboardFilterType_Friends,
                                               qvnLeaderboardStartAt_Unknown);
         },
         {"capi: qvn_Leaderboard_GetEntries: got an invalid enum value for startAt, ignoring "
          "request"}},
        {"null leaderboard name",
         [] {
             return qvn_Leaderboard_GetEntries(nullptr, 5, qvnLeaderboardFilterType_None,
                                               qvnLeaderboardStartAt_Top);
         },
         {"capi: qvn_Leaderboard_GetEntries: leaderboardName was null, ignoring request"}},
        {"null leaderboard name after rank",
         [] { return qvn_Leaderboard_GetEntriesAfterRank(nullptr, 5, 1); },
         {"capi: qvn_Leaderboard_GetEntriesAfterRank: leaderboardName was null, ignoring "
          "request"}},
        {"null leaderboard name to write",
         [] { return qvn_Leaderboard_WriteEntry(nullptr, 1, nullptr, 0, false); },
         {"capi: qvn_Leaderboard_WriteEntry: leaderboardName was null, ignoring request"}},
        {"null page",
         [] { return qvn_Leaderboard_GetNextEntries(nullptr); },
         {"capi: qvn_Leaderboard_GetNextEntries: got a null handle, returning a zero value"}},
        {"null previous page",
         [] { return qvn_Leaderboard_GetPreviousEntries(nullptr); },
         {"capi: qvn_Leaderboard_GetPreviousEntries: got a null handle, returning a zero value"}},
        {"null definition page",
         [] { return qvn_Achievements_GetNextAchievementDefinitionArrayPage(nullptr); },
         {"capi: qvn_Achievements_GetNextAchievementDefinitionArrayPage: got a null handle, "
          "returning a zero value"}},
        {"null achievement name",
         [] { return qvn_Achievements_Unlock(nullptr); },
         {"capi: qvn_Achievements_Unlock: name was null, ignoring request"}},
        {"null count name",
         [] { return qvn_Achievements_AddCount(nullptr, 1); },
         {"capi: qvn_Achievements_AddCount: name was null, ignoring request"}},
        {"null fields",
         [] { return qvn_Achievements_AddFields("e", nullptr); },
         {"capi: qvn_Achievements_AddFields: fields was null, ignoring request"}},
        {"null name list with a count",
         [] { return qvn_Achievements_GetDefinitionsByName(nullptr, 2); },
         {"capi: qvn_Achievements_GetDefinitionsByName: names was null, ignoring request"}},
        {"a null name in the list",
         [] { return qvn_Achievements_GetProgressByName(withNull, 2); },
         {"capi: qvn_Achievements_GetProgressByName: names was null, ignoring request"}},
    };
    for (const Row& row : rows) {
        // Adds the row's name to failure messages, which would otherwise all point at the same two
        // lines of the loop.
        SCOPED_TRACE(row.name);
        // A new capture for each row keeps the lines of earlier rows out of the comparison.
        LogCapture log;
        EXPECT_EQ(row.call(), 0u);
        EXPECT_EQ(log.Texts(), row.lines);
    }

    // Valid arguments without a Context: the barrier's line.
    LogCapture log;
    // Both calls below share one capture, so the expected lines stand in the order of the calls.
    EXPECT_EQ(qvn_Leaderboard_GetEntries("lb", 5, qvnLeaderboardFilterType_None,
                                         qvnLeaderboardStartAt_CenteredOnViewerOrTop),
              0u);
    // A null list is accepted when the count is 0, so this call gets as far as looking for the
    // context. The same null list with a count of 2 is refused in the table above.
    EXPECT_EQ(qvn_Achievements_GetDefinitionsByName(nullptr, 0), 0u);
    EXPECT_EQ(log.Texts(),
              (Lines{"capi: qvn_Leaderboard_GetEntries: caught an QVNPlatformException: "
                     "Context::Get: Called before context was initialized",
                     "capi: qvn_Achievements_GetDefinitionsByName: caught an "
                     "QVNPlatformException: Context::Get: Called before context was "
                     "initialized"}));
}
