// The matchmaking pools of the stand-in: enqueue (a party, a room, or a new room), browse,
// cancel, the administrator's snapshot, match start, result reports and the statistics that
// "me" answers for "matchmaking_stats.pool(<pool>){...}".

#include <json/json.h>

#include <algorithm>
#include <memory>

#include "replies.h"
#include "social.h"

namespace WebApiStandin {

namespace {

// The caller of newCharReader owns the reader, hence the unique_ptr. The parser's message lands in
// `errors` and is dropped, so callers learn only whether the text parsed.
bool ParseJsonText(const std::string& text, Json::Value* out) {
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    return reader->parse(text.data(), text.data() + text.size(), out, &errors);
}

// A JSON parameter that must parse when it is given.
bool ValidJsonParam(const Call& call, const char* name) {
    if (!HasParam(call, name)) return true;
    Json::Value value;
    return ParseJsonText(Param(call, name), &value);
}

const char* const kJoinPolicies[] = {"NONE", "EVERYONE", "FRIENDS_OF_MEMBERS", "FRIENDS_OF_OWNER",
                                     "INVITED_USERS"};

}  // namespace

// Routes a call by method and path. It returns true once a method has answered, even with an error
// reply, and false with *reply untouched when the pair of method and path is not handled here.
bool Social::HandleMatchmaking(const Call& call, const std::string& path, Reply* reply) {
    const bool get = call.method == "GET";
    const bool post = call.method == "POST";
    if (get && path == "matchmaking_pool_for_admin") {
        *reply = AdminSnapshot(call);
    } else if (get && path == "matchmaking_room") {
        *reply = PoolRooms(call);
    } else if (!post) {
        return false;
    } else if (path == "matchmaking_enqueue_party") {
        *reply = EnqueueParty(call);
    } else if (path == "matchmaking_enqueue_room") {
        *reply = EnqueueRoom(call);
    } else if (path == "matchmaking_create_join_and_enqueue_room") {
        *reply = CreateJoinAndEnqueueRoom(call);
    } else if (path == "matchmaking_create_and_join_room") {
        *reply = CreateMatchmakingRoom(call);
    } else if (path == "matchmaking_cancel") {
        *reply = CancelEnqueue(call);
    } else if (path == "matchmaking_match_start_insecure") {
        *reply = StartMatch(call);
    } else if (path == "/matchmaking_report_pings") {
        // The library joins this path with its leading slash to the versioned root.
        *reply = ReportPings(call);
    } else if (path == "matchmaking_report_result_insecure") {
        *reply = ReportResult(call);
    } else {
        return false;
    }
    return true;
}

// The counter moves on with each call, so a new entry gets a fresh id: after "trace-7" comes
// "trace-8". Cancel, snapshot and ping calls must quote it.
std::string Social::NewTraceId() {
    return "trace-" + std::to_string(nextTrace_++);
}

// Puts the user into `pool` and leaves them no entry in another one. Enqueuing again in the same
// pool updates the entry and keeps its trace id; changing pools drops the old entry and draws a
// new id. The returned reference points into the pool's vector, so adding or erasing entries there
// can leave it dangling.
Social::PoolEntry& Social::EnqueueSelf(const std::string& pool, uint64_t roomId, bool browse) {
    for (auto& p : pools_) {
        if (p.first == pool) continue;
        auto& entries = p.second;
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const PoolEntry& e) { return e.userId == selfId_; }),
                      entries.end());
    }
    std::vector<PoolEntry>& entries = pools_[pool];
    for (PoolEntry& entry : entries) {
        if (entry.userId == selfId_) {
            entry.roomId = roomId;
            entry.browse = browse;
            return entry;
        }
    }
    PoolEntry entry;
    entry.traceId = NewTraceId();
    entry.userId = selfId_;
    entry.roomId = roomId;
    entry.browse = browse;
    entries.push_back(entry);
    return entries.back();
}

// Describes the pool as it stands at the time of the call. The waiting times and the percentage
// are constants; the match count follows the candidates, so two of them give 6.
Json::Value Social::EnqueueResultJson(const std::string& pool, const PoolEntry& self) const {
    Json::Value body(Json::objectValue);
    body["trace_id"] = self.traceId;
    body["pool_key"] = pool;
    body["average_wait_s"] = 30;
    body["max_expected_wait_s"] = 90;
    body["recent_match_percentage"] = 40;
    Json::Value candidates(Json::arrayValue);
    uint32_t others = 0;
    auto it = pools_.find(pool);
    if (it != pools_.end()) {
        for (const PoolEntry& entry : it->second) {
            // An entry with `browse` set is no candidate, in line with MatchPlayers, which does
            // not pair one.
            if (entry.userId == selfId_ || entry.browse) continue;
            Json::Value candidate(Json::objectValue);
            candidate["user_id"] = std::to_string(entry.userId);
            candidate["trace_id"] = entry.traceId;
            candidates.append(candidate);
            ++others;
        }
    }
    body["matches_in_last_hour"] = others * 3;
    body["candidates"]["data"] = candidates;
    return body;
}

// Enqueues the user without a room, stored as roomId 0, and tries to pair them at once. The reply
// does not mention a match; MatchPlayers records that in matches_.
Reply Social::EnqueueParty(const Call& call) {
    const std::string pool = Param(call, "pool");
    if (pool.empty()) return Fail(400, 100, "Invalid parameter: pool");
    if (!ValidJsonParam(call, "custom_data") || !ValidJsonParam(call, "custom_data_criteria") ||
        !ValidJsonParam(call, "additional_users")) {
        return Fail(400, 100, "Invalid parameter: custom data");
    }
    const PoolEntry& entry = EnqueueSelf(pool, 0, Param(call, "is_browse") == "1");
    // The reply has to be built before MatchPlayers runs, which may erase the very element that
    // `entry` refers to.
    Reply reply = Ok(EnqueueResultJson(pool, entry));
    MatchPlayers(pool);
    return reply;
}

// Pairs the user with the first fitting entry in the pool and moves both into a new room for two,
// owned by the other user. Custom data plays no part. Without a partner it returns early and the
// user's entry stays in the pool.
void Social::MatchPlayers(const std::string& pool) {
    std::vector<PoolEntry>& entries = pools_[pool];
    auto waiting = [&](uint64_t userId) {
        return std::find_if(entries.begin(), entries.end(), [&](const PoolEntry& e) {
            return e.userId == userId && e.roomId == 0 && !e.browse;
        });
    };
    auto self = waiting(selfId_);
    if (self == entries.end()) return;
    auto other = std::find_if(entries.begin(), entries.end(), [&](const PoolEntry& e) {
        return e.userId != selfId_ && players_.count(e.userId) != 0 && e.roomId == 0 && !e.browse;
    });
    if (other == entries.end()) return;
    // Copies, because the ids are still needed after both entries are erased. The first erase also
    // shifts the vector, which is why `waiting` searches again for the second one.
    const PoolEntry first = *other;  // the one who waited
    const PoolEntry second = *self;
    entries.erase(waiting(first.userId));
    entries.erase(waiting(second.userId));

    Room room;
    room.id = nextId_++;
    room.applicationId = applicationId_;
    room.owner = first.userId;
    room.poolKey = pool;
    room.type = "MATCHMAKING";
    room.maxUsers = 2;
    for (const PoolEntry* entry : {&first, &second}) {
        // Each user leaves their current room before being listed in the new one; CurrentRoomOf
        // gives 0 when there is none.
        if (uint64_t old = CurrentRoomOf(entry->userId)) Remove(rooms_.at(old), entry->userId);
        room.users.push_back(entry->userId);
    }
    rooms_[room.id] = room;
    // Each user sees the room as a member ("joinability" is the viewer's).
    const uint64_t caller = selfId_;
    for (const PoolEntry* entry : {&first, &second}) {
        // RoomJson renders for whoever selfId_ names, so it stands for each member in turn while
        // their record is written, and is restored after the loop.
        selfId_ = entry->userId;
        Json::Value data(Json::objectValue);
        data["matchmade_room"] = RoomJson(rooms_.at(room.id));
        data["trace_id"] = entry->traceId;
        matches_.push_back(Match{entry->userId, Write(data)});
    }
    selfId_ = caller;
}

// Enqueues an existing room in the pool it was created for, so the call names only the room. The
// caller must own it, and a room with an empty poolKey is refused. No pairing is tried, since
// MatchPlayers takes only entries without a room.
Reply Social::EnqueueRoom(const Call& call) {
    auto it = rooms_.find(ParseId(Param(call, "room_id")));
    if (it == rooms_.end()) return Fail(400, 100, "Invalid parameter: room_id");
    Room& room = it->second;
    if (room.owner != selfId_) return Fail(400, 100, "Only the owner may enqueue the room");
    if (room.poolKey.empty()) return Fail(400, 100, "The room was not made for matchmaking");
    const PoolEntry& entry = EnqueueSelf(room.poolKey, room.id, false);
    room.traceId = entry.traceId;
    ++room.version;
    return Ok(EnqueueResultJson(room.poolKey, entry));
}

// Makes a room with the user as owner and first member and returns a pointer into rooms_. On a bad
// parameter it returns nullptr with *error filled; by then only a room id has been used up, while
// rooms_ and the user's current room are unchanged.
Social::Room* Social::CreatePoolRoom(const Call& call, const std::string& pool, Reply* error) {
    Room room;
    room.id = nextId_++;
    room.applicationId = applicationId_;
    room.owner = selfId_;
    room.poolKey = pool;
    room.type = "MATCHMAKING";
    const uint32_t max = static_cast<uint32_t>(ParseId(Param(call, "max_users")));
    room.maxUsers = max != 0 ? max : 4;
    if (HasParam(call, "join_policy")) {
        const std::string policy = Param(call, "join_policy");
        bool known = false;
        for (const char* name : kJoinPolicies) known = known || policy == name;
        if (!known) {
            *error = Fail(400, 100, "Invalid parameter: join_policy");
            return nullptr;
        }
        room.joinPolicy = policy;
    }
    if (HasParam(call, "data_store") && Param(call, "data_store") != "null") {
        Json::Value store;
        if (!ParseJsonText(Param(call, "data_store"), &store) || !store.isArray()) {
            *error = Fail(400, 100, "Invalid parameter: data_store");
            return nullptr;
        } else {
            for (const Json::Value& entry : store) {
                // Items without a string key and a string value are skipped, not rejected.
                // isObject must be tested first, because jsoncpp cannot look up a member name in a
                // string or number.
                if (entry.isObject() && entry["key"].isString() && entry["value"].isString()) {
                    room.dataStore.emplace_back(entry["key"].asString(), entry["value"].asString());
                }
            }
        }
    }
    // Leaving the old room waits until the parameters have passed, so a rejected call does not
    // cost the user their room.
    if (uint64_t old = CurrentRoomOf(selfId_)) Remove(rooms_.at(old), selfId_);
    room.users.push_back(selfId_);
    rooms_[room.id] = room;
    return &rooms_.at(room.id);
}

Reply Social::CreateJoinAndEnqueueRoom(const Call& call) {
    const std::string pool = Param(call, "pool");
    if (pool.empty()) return Fail(400, 100, "Invalid parameter: pool");
    Reply error;
    Room* room = CreatePoolRoom(call, pool, &error);
    if (room == nullptr) return error;
    const PoolEntry& entry = EnqueueSelf(pool, room->id, false);
    room->traceId = entry.traceId;
    Json::Value body = EnqueueResultJson(pool, entry);
    body["viewer_room"] = RoomJson(*room);
    return Ok(body);
}

Reply Social::CreateMatchmakingRoom(const Call& call) {
    const std::string pool = Param(call, "pool");
    if (pool.empty()) return Fail(400, 100, "Invalid parameter: pool");
    Reply error;
    Room* room = CreatePoolRoom(call, pool, &error);
    if (room == nullptr) return error;
    return ViewerRoom(*room);
}

// Removes the user's own entry. Pool and trace id must both match, so an id from an earlier
// enqueue is refused and the present entry survives.
Reply Social::CancelEnqueue(const Call& call) {
    const std::string pool = Param(call, "pool");
    const std::string trace = Param(call, "trace_id");
    auto it = pools_.find(pool);
    if (it != pools_.end()) {
        auto& entries = it->second;
        for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
            if (entry->userId != selfId_ || entry->traceId != trace) continue;
            if (entry->roomId != 0 && rooms_.count(entry->roomId) != 0) {
                rooms_.at(entry->roomId).traceId.clear();
            }
            entries.erase(entry);
            return Success();
        }
    }
    return Fail(400, 100, "No matchmaking request " + trace + " in pool " + pool);
}

// Lists the pool's other entries to a user who is in it under this trace id. The scores are
// constants, and browsing entries are listed too, unlike in EnqueueResultJson.
Reply Social::AdminSnapshot(const Call& call) {
    const std::string pool = Param(call, "pool");
    const std::string trace = Param(call, "trace_id");
    auto it = pools_.find(pool);
    const bool found = it != pools_.end() &&
                       std::any_of(it->second.begin(), it->second.end(), [&](const PoolEntry& e) {
                           return e.userId == selfId_ && e.traceId == trace;
                       });
    if (!found) return Fail(400, 100, "No matchmaking request " + trace + " in pool " + pool);
    Json::Value candidates(Json::arrayValue);
    for (const PoolEntry& entry : it->second) {
        if (entry.userId == selfId_) continue;
        Json::Value candidate(Json::objectValue);
        candidate["can_match"] = true;
        candidate["my_total_score"] = 0.75;
        candidate["their_current_threshold"] = 0.5;
        candidate["their_total_score"] = 0.625;
        candidate["trace_id"] = entry.traceId;
        candidates.append(candidate);
    }
    Json::Value body(Json::objectValue);
    body["candidates"]["data"] = candidates;
    body["my_current_threshold"] = 0.5;
    return Ok(body);
}

// The round trips to the candidates of one enqueue: accepted for the caller's own entry.
Reply Social::ReportPings(const Call& call) {
    const std::string pool = Param(call, "pool");
    const std::string trace = Param(call, "trace_id");
    auto it = pools_.find(pool);
    const bool found = it != pools_.end() &&
                       std::any_of(it->second.begin(), it->second.end(), [&](const PoolEntry& e) {
                           return e.userId == selfId_ && e.traceId == trace;
                       });
    if (!found) return Fail(400, 100, "No matchmaking request " + trace + " in pool " + pool);
    Json::Value pings;
    // The pings are checked item by item and then dropped, so they have no effect on pairing. An
    // empty array passes.
    if (!ParseJsonText(Param(call, "pings_data"), &pings) || !pings.isArray()) {
        return Fail(400, 100, "Invalid parameter: pings_data");
    }
    for (const Json::Value& ping : pings) {
        if (!ping.isObject() || !ping["ping_ms"].isInt64() || !ping["trace_id"].isString() ||
            !ping["user_id"].isUInt64()) {
            return Fail(400, 100, "Invalid parameter: pings_data");
        }
    }
    return Success();
}

// The rooms made for the browsed pool.
Reply Social::PoolRooms(const Call& call) {
    const std::string pool = Param(call, "pool");
    if (pool.empty()) return Fail(400, 100, "Invalid parameter: pool");
    Json::Value data(Json::arrayValue);
    for (const auto& entry : rooms_) {
        // The pool key is the only filter, so full rooms and rooms without a pool entry are listed
        // too.
        if (entry.second.poolKey == pool) data.append(RoomJson(entry.second));
    }
    Json::Value body(Json::objectValue);
    body["data"] = data;
    return Ok(body);
}

Reply Social::StartMatch(const Call& call) {
    if (rooms_.count(ParseId(Param(call, "room_id"))) == 0) {
        return Fail(400, 100, "Invalid parameter: room_id");
    }
    return Success();
}

// Counts the user's own outcome under the room's pool and ignores the other users' values. JSON
// null, or an object without an integer for the user, succeeds but counts nothing. Repeated
// reports add up.
Reply Social::ReportResult(const Call& call) {
    auto it = rooms_.find(ParseId(Param(call, "room_id")));
    if (it == rooms_.end()) return Fail(400, 100, "Invalid parameter: room_id");
    Json::Value result;
    if (!ParseJsonText(Param(call, "result"), &result) || !(result.isObject() || result.isNull())) {
        return Fail(400, 100, "Invalid parameter: result");
    }
    // The user's own entry: above 0 a win, below 0 a loss, 0 a draw.
    const std::string self = std::to_string(selfId_);
    if (result.isObject() && result.isMember(self) && result[self].isInt()) {
        const int value = result[self].asInt();
        // The slots are win, loss and draw, the order MatchmakingStats reads them in. For user 42,
        // {"42": -1} adds one to slot 1.
        results_[it->second.poolKey][value > 0 ? 0 : value < 0 ? 1 : 2] += 1;
    }
    return Success();
}

// A pool without results gives zero counts, and find keeps it from being added to the map. The
// skill figures follow wins alone: three wins give level 4 and mean 28.0, and losses do not lower
// them.
Json::Value Social::MatchmakingStats(const std::string& pool) const {
    std::array<uint32_t, 3> counts{0, 0, 0};
    auto it = results_.find(pool);
    if (it != results_.end()) counts = it->second;
    Json::Value stats(Json::objectValue);
    stats["win_count"] = counts[0];
    stats["loss_count"] = counts[1];
    stats["draw_count"] = counts[2];
    stats["skill_level"] = 1 + counts[0];
    stats["skill_mean"] = 25.0 + counts[0];
    stats["skill_standard_deviation"] = 8.25;
    return stats;
}

}  // namespace WebApiStandin
