#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

#include "models/pagedarray.h"
#include "models/room.h"

namespace QVN {
namespace Platform {

// One candidate entry of an enqueue result. The candidate user travels as decimal text.
struct MatchmakingCandidate {
    std::string trace_id_;  // the entry hash
    uint64_t user_id_ = 0;

    static const char* TypeName() { return "MatchmakingCandidate"; }
    bool deserialize(const Json::Value& value);
};

// One candidate of an administrator snapshot.
struct MatchmakingAdminSnapshotCandidate {
    bool can_match_ = false;
    double my_total_score_ = 0;
    double their_current_threshold_ = 0;
    double their_total_score_ = 0;
    std::string trace_id_;

    static const char* TypeName() { return "MatchmakingAdminSnapshotCandidate"; }
    bool deserialize(const Json::Value& value);
};

using MatchmakingCandidateArray = PagedArray<MatchmakingCandidate>;
using MatchmakingAdminSnapshotCandidateArray = PagedArray<MatchmakingAdminSnapshotCandidate>;

// The administrator's view of the requester's matchmaking state.
struct MatchmakingAdminSnapshot {
    MatchmakingAdminSnapshotCandidateArray candidates_;
    double my_current_threshold_ = 0;

    static const char* TypeName() { return "MatchmakingAdminSnapshot"; }
    bool deserialize(const Json::Value& value);
};

// The result of enqueueing. Every key is optional; "trace_id" is the request hash and
// "pool_key" the pool.
struct MatchmakingEnqueueResult {
    bool has_admin_snapshot_ = false;
    MatchmakingAdminSnapshot admin_snapshot_;
    uint32_t average_wait_s_ = 0;
    bool has_candidates_ = false;
    MatchmakingCandidateArray candidates_;
    uint32_t matches_in_last_hour_ = 0;
    uint32_t max_expected_wait_s_ = 0;
    std::string pool_key_;
    uint32_t recent_match_percentage_ = 0;
    std::string trace_id_;

    static const char* TypeName() { return "MatchmakingEnqueueResult"; }
    bool deserialize(const Json::Value& value);
};

// The result of creating and enqueueing a room. The result part comes first, so a pointer to
// the pair is also a pointer to its result; both parts are read from the same JSON object.
struct MatchmakingEnqueueResultAndRoom {
    MatchmakingEnqueueResult matchmaking_enqueue_result_;
    Room viewer_room_;

    static const char* TypeName() { return "MatchmakingEnqueueResultAndRoom"; }
    bool deserialize(const Json::Value& value);
};

// The match-found notification.
struct MatchmakingNotification {
    uint64_t added_by_user_id_ = 0;  // 0 when nobody added this user
    Room matchmade_room_;
    std::string trace_id_;

    static const char* TypeName() { return "MatchmakingNotification"; }
    bool deserialize(const Json::Value& value);
};

// A user's matchmaking statistics.
struct MatchmakingStats {
    uint32_t draw_count_ = 0;
    uint32_t loss_count_ = 0;
    uint32_t skill_level_ = 0;
    double skill_mean_ = 0;
    double skill_standard_deviation_ = 0;
    uint32_t win_count_ = 0;

    static const char* TypeName() { return "MatchmakingStats"; }
    bool deserialize(const Json::Value& value);
};

}  // namespace Platform
}  // namespace QVN
