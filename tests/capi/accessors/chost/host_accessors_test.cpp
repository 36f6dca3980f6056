// Drives the C host's readers (host_accessors.c, compiled as C) over messages that the message
// factory builds from reply texts, and checks the lines the accessors log meanwhile.

#include "host_accessors.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../accessorlines.h"
#include "capi/handles.h"
#include "messages/deserialize.h"
#include "messages/message.h"
#include "support/logcapture.h"

using namespace QVN::Platform;

namespace {

using Lines = std::vector<std::string>;

// Uses one request id, 5, and leaves the raw flag off. The error check is non-fatal: a text the
// factory rejects prints its JSON, and the resulting error message still goes to the caller, whose
// reader then fails too.
std::unique_ptr<qvnMessage> Parse(qvnMessageType type, const char* json) {
    std::unique_ptr<qvnMessage> message = DeserializeToMessage(type, json, 5, false);
    EXPECT_FALSE(message->IsError()) << json;
    return message;
}

}  // namespace

TEST(CHostAccessors, ReadMessagesBuiltFromReplies) {
    // The first score is the lowest signed 64-bit value, -2^63, so a reader that narrows or
    // negates it gets a wrong number. The second entry leaves out the extra data, which covers the
    // absent field.
    auto leaderboard = Parse(qvnMessage_Leaderboard_GetEntries, R"({"data": [
        {"extra_data_base64": "AEEA/w==", "rank": 1, "score": "-9223372036854775808",
         "timestamp": 1600000000, "user": {"id": "5", "alias": "ann"}},
        {"rank": 2, "score": "3", "timestamp": 1600000001, "user": {"id": "6", "alias": "bob"}}],
        "paging": {"next": "https://example.test/next"}, "summary": {"total_count": 1000}})");
    // 0.5, 0.25 and 0.125 are exact in binary, so converting them between float and double does
    // not change them.
    auto enqueued = Parse(qvnMessage_Matchmaking_Enqueue, R"({"admin_snapshot": {
        "candidates": [{"can_match": true, "my_total_score": 0.5, "their_current_threshold": 0.5,
                        "their_total_score": 0.25, "trace_id": "c-1"}],
        "my_current_threshold": 0.125}, "average_wait_s": 30, "pool_key": "duel",
        "trace_id": "req-1"})");
    // Both sides of the conflict share these fields. Only counter, key and status differ, so a
    // reader that mixes up local and remote is caught by those three.
    const char* metadata = R"("bucket": "b", "checksum": "c", "data_size": 1, "extra_data": "",
        "file_path": "/f", "save_time": 1700000000, "version_handle": "v")";
    // The joined string is a temporary that lives until the end of this full expression, so its
    // c_str() stays valid throughout the Parse call.
    auto conflict = Parse(qvnMessage_CloudStorage_LoadConflictMetadata,
                          (std::string(R"({"local": {"counter": -5, "key": "here",
                                                     "status": "IN_CONFLICT", )") +
                           metadata + R"(}, "remote": {"counter": 2, "key": "there",
                                                       "status": "IN_SYNC", )" +
                           metadata + "}}")
                              .c_str());
    auto room =
        Parse(qvnMessage_Room_Get, R"({"matched_users": [{"additional_user_ids": ["11", "12"],
        "custom_data": [{"key": "role", "value": "tank"}]}]})");
    // Built without Parse, which would report the expected error as a failure.
    auto unreadable = DeserializeToMessage(qvnMessage_Leaderboard_GetEntries, "not json", 6, false);

    // Starts only after the messages are built, so lines logged while parsing stay out of the
    // comparison below.
    LogCapture log;
    EXPECT_EQ(host_read_leaderboard(leaderboard.get()), 0);
    EXPECT_EQ(host_read_enqueue_result(enqueued.get()), 0);
    EXPECT_EQ(host_read_conflict(conflict.get()), 0);
    // The handle is the address of a field inside the room's message, so `room` must outlive the
    // call.
    EXPECT_EQ(host_read_enqueued_users(ToHandle<qvnMatchmakingEnqueuedUserArrayHandle>(
                  &room->GetRoom()->matched_users_)),
              0);
    EXPECT_EQ(host_read_error(unreadable.get()), 0);
    // The order follows the calls above: the leaderboard reader logs first, the enqueued users
    // reader second, and the other three readers add no line.
    EXPECT_EQ(log.Texts(),
              (Lines{OutOfRangeLine("qvn_LeaderboardEntryArray_GetElement"),
                     OutOfRangeLine("qvn_MatchmakingEnqueuedUser_GetAdditionalUserID")}));
}

TEST(CHostAccessors, NullHandlesFromC) {
    LogCapture log;
    EXPECT_EQ(host_read_null_handles(), 0);
    // In the order the C reader must make its calls, because the comparison below covers order and
    // number as well as text.
    const char* names[] = {
        "qvn_LeaderboardEntry_GetRank",       "qvn_LeaderboardEntry_GetScore",
        "qvn_LeaderboardEntry_GetExtraData",  "qvn_LeaderboardEntryArray_GetElement",
        "qvn_LeaderboardEntryArray_GetSize",  "qvn_LeaderboardEntryArray_HasNextPage",
        "qvn_Destination_GetApiName",         "qvn_AssetDetails_GetLanguage",
        "qvn_MatchmakingStats_GetSkillMean",  "qvn_MatchmakingEnqueuedUser_GetAdditionalUserID",
        "qvn_CloudStorageMetadata_GetStatus", "qvn_LinkedAccount_GetServiceProvider"};
    Lines expected;
    for (const char* name : names) expected.push_back(NullHandleLine(name));
    EXPECT_EQ(log.Texts(), expected);
}
