/*
 * Checks the parsing of the matchmaking records, from the enqueue result with its nested snapshot
 * and candidate lists to the notification and the skill statistics. The tables go through
 * `RunModelCases`, and some failing rows also inspect the record, which shows what a failed parse
 * leaves behind. Nested records report errors under their own type name, so a bad candidate inside
 * an enqueue result is announced as a candidate error. The pair of result and room reads both of
 * its parts from the same JSON object.
 */
#include "models/matchmaking.h"

#include <gtest/gtest.h>

#include "tests/models/modelcases.h"

using namespace QVN::Platform;

namespace {

// No key of the enqueue result is required: `{}` parses without a message. It fails through a key
// that is present but wrong, such as a wait of -1 for an unsigned field, or through a nested
// record with stricter rules. A snapshot, for example, must have `candidates`, and null there
// counts as a wrong type, not as missing.
TEST(MatchmakingRecords, EnqueueResult) {
    RunModelCases<MatchmakingEnqueueResult>({
        {"full",
         R"({"admin_snapshot": {"candidates": [{"can_match": true, "my_total_score": 1.5,
               "their_current_threshold": 2, "their_total_score": 3, "trace_id": "c1"}],
               "my_current_threshold": 0.25},
             "average_wait_s": 10, "candidates": {"data": [{"trace_id": "e1", "user_id": "5"}],
               "paging": {"next": 7}},
             "matches_in_last_hour": 3, "max_expected_wait_s": 60.0, "pool_key": "pool",
             "recent_match_percentage": 90, "trace_id": "req"})",
         true,
         {},
         [](const MatchmakingEnqueueResult& r) {
             ASSERT_TRUE(r.has_admin_snapshot_);
             // The size is asserted, not merely expected, because the next line takes element 0,
             // which must not happen on an empty list. The same holds for the second candidate
             // list below.
             ASSERT_EQ(r.admin_snapshot_.candidates_.data_.size(), 1u);
             const auto& c = r.admin_snapshot_.candidates_.data_[0];
             EXPECT_TRUE(c.can_match_);
             // Exact comparison works for these values because 1.5 and 0.25 have exact binary
             // forms. The thresholds and scores written as the integers 2 and 3 are accepted as
             // doubles.
             EXPECT_EQ(c.my_total_score_, 1.5);
             EXPECT_EQ(c.their_current_threshold_, 2.0);
             EXPECT_EQ(c.their_total_score_, 3.0);
             EXPECT_EQ(c.trace_id_, "c1");
             EXPECT_EQ(r.admin_snapshot_.my_current_threshold_, 0.25);
             EXPECT_EQ(r.average_wait_s_, 10u);
             ASSERT_TRUE(r.has_candidates_);
             ASSERT_EQ(r.candidates_.data_.size(), 1u);
             // The user id is text in the JSON and a number in the record. A bare 5 is refused as
             // not being a string, and an empty string is refused as not being convertible.
             EXPECT_EQ(r.candidates_.data_[0].user_id_, 5u);
             // The paging value is the number 7 here, not text. It is ignored and leaves `next_`
             // empty, without a message and without failing the parse, so paging is treated more
             // leniently than the candidates themselves.
             EXPECT_EQ(r.candidates_.next_, "");
             EXPECT_EQ(r.matches_in_last_hour_, 3u);
             // 60.0 is whole and fits the unsigned field.
             EXPECT_EQ(r.max_expected_wait_s_, 60u);
             EXPECT_EQ(r.pool_key_, "pool");
             EXPECT_EQ(r.recent_match_percentage_, 90u);
             EXPECT_EQ(r.trace_id_, "req");
         }},
        {"empty",
         "{}",
         true,
         {},
         [](const MatchmakingEnqueueResult& r) {
             // The flags are false for absent keys, and the rows below expect false as well when
             // the candidates or the snapshot are present but broken. A true flag therefore means
             // that the nested part was parsed completely.
             EXPECT_FALSE(r.has_admin_snapshot_);
             EXPECT_FALSE(r.has_candidates_);
             EXPECT_EQ(r.average_wait_s_, 0u);
             EXPECT_EQ(r.pool_key_, "");
         }},
        {"negative wait",
         R"({"average_wait_s": -1})",
         false,
         {"matchmakingenqueueresult: MatchmakingEnqueueResult::deserialize: response object "
          "field \"average_wait_s\" was not a uint. Value is: -1\n"}},
        {"candidate id number",
         R"({"candidates": [{"trace_id": "e", "user_id": 5}]})",
         false,
         {"matchmakingcandidate: MatchmakingCandidate::deserialize: response object field "
          "\"user_id\" was not a string. Value is: 5\n"},
         [](const MatchmakingEnqueueResult& r) { EXPECT_FALSE(r.has_candidates_); }},
        {"candidate id empty",
         R"({"candidates": [{"trace_id": "e", "user_id": ""}]})",
         false,
         {"matchmakingcandidate: MatchmakingCandidate::deserialize: response object field "
          "\"user_id\" could not be deserialized to ulong. Value is: \"\"\n"}},
        {"snapshot candidates null",
         R"({"admin_snapshot": {"candidates": null, "my_current_threshold": 1}})",
         false,
         {"matchmakingadminsnapshot: MatchmakingAdminSnapshot::deserialize: response object "
          "field \"candidates\" was not a object. Value is: null\n"},
         [](const MatchmakingEnqueueResult& r) { EXPECT_FALSE(r.has_admin_snapshot_); }},
        {"threshold as text",
         R"({"admin_snapshot": {"candidates": [],
                                   "my_current_threshold": "1"}})",
         false,
         {"matchmakingadminsnapshot: MatchmakingAdminSnapshot::deserialize: response object "
          "field \"my_current_threshold\" was not a double. Value is: \"1\"\n"}},
        {"snapshot candidate without score",
         R"({"admin_snapshot": {"candidates": [{"can_match": false}],
             "my_current_threshold": 3}})",
         false,
         {"matchmakingadminsnapshotcandidate: MatchmakingAdminSnapshotCandidate::deserialize: "
          "response object had no field named \"my_total_score\""}},
    });
}

// Parses the snapshot on its own, without the enqueue result around it. An empty candidate list is
// valid, but leaving the key out is an error.
TEST(MatchmakingRecords, AdminSnapshot) {
    RunModelCases<MatchmakingAdminSnapshot>({
        {"integer threshold",
         R"({"candidates": [], "my_current_threshold": 3})",
         true,
         {},
         [](const MatchmakingAdminSnapshot& s) { EXPECT_EQ(s.my_current_threshold_, 3.0); }},
        {"candidates missing",
         R"({"my_current_threshold": 3})",
         false,
         {"matchmakingadminsnapshot: MatchmakingAdminSnapshot::deserialize: response object had "
          "no field named \"candidates\""}},
    });
}

// The result part is read before the room. The row with a bad wait and a bad room expects only the
// message about the wait, under the name of the result type. A root that is not an object is
// reported under the pair's own name instead, so that check has to come before the result part is
// parsed.
TEST(MatchmakingRecords, EnqueueResultAndRoom) {
    RunModelCases<MatchmakingEnqueueResultAndRoom>({
        {"ok",
         R"({"pool_key": "p", "viewer_room": {"id": "8"}})",
         true,
         {},
         [](const MatchmakingEnqueueResultAndRoom& r) {
             // `pool_key` sits beside `viewer_room` at the top level of the JSON, not in an object
             // of its own, yet it has to land in the nested result.
             EXPECT_EQ(r.matchmaking_enqueue_result_.pool_key_, "p");
             EXPECT_EQ(r.viewer_room_.id_, 8u);
             // A pointer to the pair is a pointer to its result part.
             EXPECT_EQ(static_cast<const void*>(&r),
                       static_cast<const void*>(&r.matchmaking_enqueue_result_));
         }},
        {"empty",
         "{}",
         false,
         {"matchmakingenqueueresultandroom: MatchmakingEnqueueResultAndRoom::deserialize: "
          "response object had no field named \"viewer_room\""}},
        {"bad result part",
         R"({"average_wait_s": "1", "viewer_room": 3})",
         false,
         {"matchmakingenqueueresult: MatchmakingEnqueueResult::deserialize: response object "
          "field \"average_wait_s\" was not a uint. Value is: \"1\"\n"}},
        {"room an array",
         R"({"viewer_room": []})",
         false,
         {"matchmakingenqueueresultandroom: MatchmakingEnqueueResultAndRoom::deserialize: "
          "response object field \"viewer_room\" was not a object. Value is: []\n"}},
        {"root array",
         "[]",
         false,
         {"matchmakingenqueueresultandroom: MatchmakingEnqueueResultAndRoom::deserialize: "
          "response value was not an object. Value is: []\n"}},
    });
}

TEST(MatchmakingRecords, NotificationAndStats) {
    RunModelCases<MatchmakingNotification>({
        {"no adder",
         R"({"matchmade_room": {"id": "4"}, "trace_id": "t"})",
         true,
         {},
         [](const MatchmakingNotification& n) {
             // Without the key the id is 0, so 0 stands for nobody having been named.
             EXPECT_EQ(n.added_by_user_id_, 0u);
             EXPECT_EQ(n.matchmade_room_.id_, 4u);
             EXPECT_EQ(n.trace_id_, "t");
         }},
        {"adder",
         R"({"added_by_user_id": "18446744073709551615", "matchmade_room": {},
                      "trace_id": "t"})",
         true,
         {},
         [](const MatchmakingNotification& n) {
             // The largest unsigned 64-bit value must survive, which a signed or floating-point
             // conversion on the way would not allow. The room in this row is an empty object and
             // is accepted, whereas leaving out `matchmade_room` fails.
             EXPECT_EQ(n.added_by_user_id_, 18446744073709551615ull);
         }},
        {"adder not a number",
         R"({"added_by_user_id": "bob"})",
         false,
         {"matchmakingnotification: MatchmakingNotification::deserialize: response object field "
          "\"added_by_user_id\" could not be deserialized to ulong. Value is: \"bob\"\n"}},
        {"room missing",
         R"({"trace_id": "t"})",
         false,
         {"matchmakingnotification: MatchmakingNotification::deserialize: response object had "
          "no field named \"matchmade_room\""}},
    });
    // All six statistics are given in the passing row, and leaving out `win_count` fails the
    // parse. A fraction is not rounded for the unsigned fields: a skill level of 3.5 is an error,
    // unlike the leaderboard total, where 7.9 is cut to 7.
    RunModelCases<MatchmakingStats>({
        {"ok",
         R"({"draw_count": 1, "loss_count": 2, "skill_level": 3, "skill_mean": 4,
             "skill_standard_deviation": 0.5, "win_count": 6})",
         true,
         {},
         [](const MatchmakingStats& s) {
             EXPECT_EQ(s.draw_count_, 1u);
             EXPECT_EQ(s.loss_count_, 2u);
             EXPECT_EQ(s.skill_level_, 3u);
             EXPECT_EQ(s.skill_mean_, 4.0);
             EXPECT_EQ(s.skill_standard_deviation_, 0.5);
             EXPECT_EQ(s.win_count_, 6u);
         }},
        {"no wins",
         R"({"draw_count": 1, "loss_count": 2, "skill_level": 3, "skill_mean": 4,
             "skill_standard_deviation": 0.5})",
         false,
         {"matchmakingstats: MatchmakingStats::deserialize: response object had no field named "
          "\"win_count\""},
         [](const MatchmakingStats& s) {
             // Fields read before the failure keep their values, so a failed parse can leave a
             // partly filled record. Callers have to go by the success result and not by whether
             // the fields look set.
             EXPECT_EQ(s.draw_count_, 1u);
             EXPECT_EQ(s.skill_standard_deviation_, 0.5);
         }},
        {"skill level fraction",
         R"({"draw_count": 1, "loss_count": 2, "skill_level": 3.5})",
         false,
         {"matchmakingstats: MatchmakingStats::deserialize: response object field "
          "\"skill_level\" was not a uint. Value is: 3.5\n"}},
    });
}

}  // namespace
