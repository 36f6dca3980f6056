/*
 * Parses what matchmaking sends back: enqueue results with their candidates, match-found
 * notifications and skill statistics. Larger records are built from smaller ones, since Paged and
 * Record calls name members whose types have their own deserialize, and each record's verdict is
 * the ok() of its own RecordParser. The rooms inside come from the Room model. A small accessor
 * lends out the room of a notification without copying it.
 */
#include "models/matchmaking.h"

#include "models/fields.h"

namespace QVN {
namespace Platform {

bool MatchmakingCandidate::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.String("trace_id", trace_id_, kRequired);
    p.UInt64Text("user_id", user_id_, kRequired);
    return p.ok();
}

bool MatchmakingAdminSnapshotCandidate::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Bool("can_match", can_match_, kRequired);
    p.Double("my_total_score", my_total_score_, kRequired);
    p.Double("their_current_threshold", their_current_threshold_, kRequired);
    p.Double("their_total_score", their_total_score_, kRequired);
    p.String("trace_id", trace_id_, kRequired);
    return p.ok();
}

bool MatchmakingAdminSnapshot::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    // Required and therefore without a flag: once the parse has succeeded, an empty candidates_
    // means that the server listed nobody.
    p.Paged("candidates", candidates_, kRequired);
    p.Double("my_current_threshold", my_current_threshold_, kRequired);
    return p.ok();
}

bool MatchmakingEnqueueResult::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    // The snapshot and the candidate list are the only members here with a flag. It separates an
    // absent list from an empty page such as {"data": []}, which both leave data_ empty; the plain
    // members have no such mark, so 0 or "" can also mean that the key was absent.
    p.Record("admin_snapshot", has_admin_snapshot_, admin_snapshot_, kOptional);
    p.UInt("average_wait_s", average_wait_s_, kOptional);
    p.Paged("candidates", has_candidates_, candidates_, kOptional);
    p.UInt("matches_in_last_hour", matches_in_last_hour_, kOptional);
    p.UInt("max_expected_wait_s", max_expected_wait_s_, kOptional);
    p.String("pool_key", pool_key_, kOptional);
    p.UInt("recent_match_percentage", recent_match_percentage_, kOptional);
    p.String("trace_id", trace_id_, kOptional);
    return p.ok();
}

bool MatchmakingEnqueueResultAndRoom::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    // Whole reads the enqueue result from this same object instead of a nested one, while the room
    // has a key of its own. {"pool_key": "a", "viewer_room": {...}} thus puts "a" into
    // matchmaking_enqueue_result_.pool_key_ and the inner object into viewer_room_.
    p.Whole(matchmaking_enqueue_result_);
    p.Record("viewer_room", viewer_room_, kRequired);
    return p.ok();
}

bool MatchmakingNotification::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.UInt64Text("added_by_user_id", added_by_user_id_, kOptional);
    p.Record("matchmade_room", matchmade_room_, kRequired);
    p.String("trace_id", trace_id_, kRequired);
    return p.ok();
}

bool MatchmakingStats::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.UInt("draw_count", draw_count_, kRequired);
    p.UInt("loss_count", loss_count_, kRequired);
    p.UInt("skill_level", skill_level_, kRequired);
    p.Double("skill_mean", skill_mean_, kRequired);
    p.Double("skill_standard_deviation", skill_standard_deviation_, kRequired);
    p.UInt("win_count", win_count_, kRequired);
    return p.ok();
}

// The room a match-found message hands out through its GetRoom.
const Room* RoomOfMatchmakingNotification(const MatchmakingNotification& notification) {
    // Points into the notification, so it is valid only while that notification exists, and the
    // caller must not free it.
    return &notification.matchmade_room_;
}

}  // namespace Platform
}  // namespace QVN
