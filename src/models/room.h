#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

#include "models/datastore.h"
#include "models/pagedarray.h"
#include "models/user.h"
#include "qvn_Enums.h"
#include "qvn_Types.h"

namespace QVN {
namespace Platform {

// The application a room belongs to.
struct Application {
    qvnID id_ = 0;

    static const char* TypeName() { return "Application"; }
    bool deserialize(const Json::Value& value);
};

// One team of a room. Its user counts are signed, unlike the room's own maximum.
struct Team {
    UserArray assigned_users_;
    int32_t max_users_ = 0;
    int32_t min_users_ = 0;
    std::string name_;

    static const char* TypeName() { return "Team"; }
    bool deserialize(const Json::Value& value);
};

// A user whom matchmaking placed in a room, with the users enqueued together with it.
struct MatchmakingEnqueuedUser {
    std::vector<qvnID> additional_user_ids_;
    bool has_custom_data_ = false;
    DataStore custom_data_;
    bool has_user_ = false;
    User user_;

    static const char* TypeName() { return "MatchmakingEnqueuedUser"; }
    bool deserialize(const Json::Value& value);
};

using TeamArray = PagedArray<Team>;
using MatchmakingEnqueuedUserArray = PagedArray<MatchmakingEnqueuedUser>;

// One room. Every key is optional; members follow the keys in alphabetical order. A nested
// value with a has-value flag is present only when its flag is set.
struct Room {
    Application application_;
    bool has_data_store_ = false;
    DataStore data_store_;
    std::string description_;
    qvnID id_ = 0;
    bool has_invited_users_ = false;
    UserArray invited_users_;
    bool is_membership_locked_ = false;
    // 0 when absent, which is the "NONE" policy rather than the unknown value.
    qvnRoomJoinPolicy join_policy_ = qvnRoomJoinPolicy_None;
    qvnRoomJoinability joinability_ = qvnRoomJoinability_Unknown;
    bool has_matched_users_ = false;
    MatchmakingEnqueuedUserArray matched_users_;
    uint32_t max_users_ = 0;
    std::string name_;
    bool has_owner_ = false;
    User owner_;
    uint32_t ping_ms_ = 0;  // 0: no ping time known
    std::string pool_key_;
    bool has_teams_ = false;
    TeamArray teams_;
    std::string trace_id_;
    qvnRoomType type_ = qvnRoomType_Unknown;
    bool has_users_ = false;
    UserArray users_;
    uint32_t version_ = 0;  // orders successive states of the same room

    static const char* TypeName() { return "Room"; }
    bool deserialize(const Json::Value& value);
};

// An invitation to a room.
struct RoomInviteNotification {
    qvnID id_ = 0;
    qvnID room_id_ = 0;
    qvnID sender_id_ = 0;
    uint64_t sent_time_ = 0;

    static const char* TypeName() { return "RoomInviteNotification"; }
    bool deserialize(const Json::Value& value);
};

using RoomArray = PagedArray<Room>;
using RoomInviteNotificationArray = PagedArray<RoomInviteNotification>;

// A user together with the room that user is in. Both are read from the same JSON object:
// the room from its "current_room" member, the user from the object's own keys.
struct UserAndRoom {
    bool has_room_ = false;
    Room room_;
    User user_;

    static const char* TypeName() { return "UserAndRoom"; }
    bool deserialize(const Json::Value& value);
};

using UserAndRoomArray = PagedArray<UserAndRoom>;

}  // namespace Platform
}  // namespace QVN
