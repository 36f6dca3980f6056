/*
 * Composes the field-selection texts from one shared user list: the room list embeds it, and the
 * party, user-with-room and matchmaking-room lists embed the room list in turn. Each composite
 * calls the accessors it needs while its own static is initialised, so callers may ask for the
 * lists in any order. A change to an inner list reaches every list built on it.
 */
#include "webapi/requests/fieldlists.h"

namespace QVN {
namespace Platform {
namespace FieldLists {

// StatsFields passes pool, level count and approach in this order, so the conversions must keep
// their order and types. "duel", 10 and "TRAILING" give
// "matchmaking_stats.pool(duel){...num_levels(10).approach(TRAILING),...}".
const char* const kMatchmakingStatsFieldsFormat =
    "matchmaking_stats.pool(%s){win_count,loss_count,draw_count,skill_level.num_levels(%d)."
    "approach(%s),skill_mean,skill_standard_deviation}";

const std::string& BaseUserFields() {
    static const std::string kList =
        "id,alias,presence,presence_deeplink_message,presence_destination_api_name,presence_"
        "status,profile_url,profile_url_small";
    return kList;
}

const std::string& UserFields() {
    static const std::string kList = BaseUserFields() + ",current_room";
    return kList;
}

const std::string& RoomFields() {
    static const std::string kList = [] {
        // The user list goes in five times, and 5 * 119 characters plus 242 of the room's own make
        // 837. A name added to it lengthens this list five-fold.
        const std::string& u = BaseUserFields();
        return "application,max_users,owner{" + u + "},users{" + u + "},invited_users{" + u +
               "},matched_users{custom_data,additional_user_ids,user{" + u +
               "}},data_store,name,description,join_policy,type,joinability,version,is_"
               "membership_locked" +
               ",teams{name,min_users,max_users,assigned_users{" + u + "}}";
    }();
    return kList;
}

const std::string& UserAndRoomFields() {
    // Starts from the base list, since UserFields() would name current_room a second time.
    static const std::string kList = BaseUserFields() + ",current_room{" + RoomFields() + "}";
    return kList;
}

const std::string& PartyFields() {
    static const std::string kList = [] {
        const std::string& u = BaseUserFields();
        return "users{" + u + ",current_room{application{id}}},invited_users{" + u + "},leader{" +
               u + ",current_room{application{id}}},room{" + RoomFields() + "}";
    }();
    return kList;
}

const std::string& LeaderboardEntryFields() {
    static const std::string kList =
        "user{" + BaseUserFields() + "},rank,score,timestamp,extra_data_base64";
    return kList;
}

const std::string& MatchmakingRoomFields() {
    static const std::string kList = RoomFields() + ",trace_id,host_user_id,ip_address,ping_ms";
    return kList;
}

const std::string& DestinationFields() {
    static const std::string kList = "api_name,display_name,deeplink_message";
    return kList;
}

const std::string& AchievementProgressFields() {
    static const std::string kList =
        "definition{api_name},bitfield_progress,count_progress,is_unlocked,unlock_time";
    return kList;
}

const std::string& RoomInviteNotificationFields() {
    static const std::string kList = "id,room_id,sent_time,sender_id";
    return kList;
}

}  // namespace FieldLists
}  // namespace Platform
}  // namespace QVN
