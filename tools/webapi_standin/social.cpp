/*
 * Keeps users, rooms, parties and invitations in memory and answers calls about them as the
 * current caller, `selfId_`. Handle offers a call to matchmaking first, then sends GET paths to
 * the methods that read and POST paths to those that change state. Room methods look up their room
 * with FindRoom, check the caller's rights, change the room, raise its version and reply with the
 * room as the caller sees it. UserJson, RoomJson and PartyJson build the reply bodies, and Page
 * cuts lists into pages. SetCaller changes whom later calls act for, so it has to run before the
 * call it is meant for.
 */
#include "social.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <utility>

#include "replies.h"

namespace WebApiStandin {

namespace {

std::string IdText(uint64_t id) {
    return std::to_string(id);
}

bool Contains(const std::vector<uint64_t>& list, uint64_t id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

// The top-level names of a field list ("id,current_room{id,users{id}}" -> id, current_room).
std::set<std::string> TopLevelFields(const std::string& fields) {
    // For "id, matchmaking_stats.pool(p){a,b},alias" this gives id, matchmaking_stats.pool(p) and
    // alias: the comma inside the braces is at depth 1 and separates nothing.
    std::set<std::string> names;
    std::string name;
    int depth = 0;
    bool inName = true;
    for (char c : fields) {
        if (c == '{') {
            // Closes the name until the next top-level comma, so text after the closing brace is
            // not added to it: "a{b}c,d" gives a and d.
            if (depth == 0) inName = false;
            ++depth;
        } else if (c == '}') {
            --depth;
        } else if (c == ',' && depth == 0) {
            if (!name.empty()) names.insert(name);
            name.clear();
            inName = true;
        } else if (depth == 0 && inName && c != ' ') {
            // Blanks are dropped, so "id, alias" yields "alias" and not " alias", which no lookup
            // would match.
            name += c;
        }
    }
    // The last name has no comma after it, so the loop has not stored it yet.
    if (!name.empty()) names.insert(name);
    return names;
}

// The values accepted for "join_policy". Join has a rule of its own for EVERYONE and the two
// FRIENDS_ values; under NONE and INVITED_USERS it admits only users on the room's invited list.
const std::set<std::string> kJoinPolicies{"NONE", "EVERYONE", "FRIENDS_OF_MEMBERS",
                                          "FRIENDS_OF_OWNER", "INVITED_USERS"};

}  // namespace

// A page size of 0 becomes 2, because empty pages would make "next" point at the same offset for
// ever. Rooms, invitations and parties draw their ids from one counter. With selfId 1000 the
// friends are 1001 to 1003, the lobbies 2000 to 2004, the private room 2005 and its invitation
// 2006.
Social::Social(uint64_t selfId, std::string selfAlias, uint64_t applicationId, size_t pageSize)
    : selfId_(selfId),
      firstId_(selfId),
      players_{selfId},
      applicationId_(applicationId),
      pageSize_(pageSize == 0 ? 2 : pageSize),
      nextId_(selfId + 1000) {
    User self;
    self.id = selfId;
    self.alias = std::move(selfAlias);
    for (int i = 1; i <= 3; ++i) {
        User other;
        other.id = selfId + static_cast<uint64_t>(i);
        other.alias = "friend_" + std::to_string(i);
        // Friendship is stored on both sides: Friends lists the caller's own set, while Join looks
        // for the caller in the sets of the owner and the members.
        other.friends.insert(selfId);
        self.friends.insert(other.id);
        users_[other.id] = other;
    }
    // users_ holds a copy, so this has to come after the loop that fills self.friends.
    users_[selfId] = self;
    for (int i = 1; i <= 5; ++i) {
        Room lobby;
        lobby.id = nextId_++;
        lobby.applicationId = applicationId_;
        lobby.name = "Lobby " + std::to_string(i);
        lobby.type = "MODERATED";
        lobby.maxUsers = 16;
        rooms_[lobby.id] = lobby;
    }
    // A friend's private room that has invited the signed-in user.
    Room hidden;
    hidden.id = nextId_++;
    hidden.applicationId = applicationId_;
    hidden.owner = selfId + 1;
    hidden.users.push_back(selfId + 1);
    hidden.invited.push_back(selfId);
    hidden.joinPolicy = "INVITED_USERS";
    rooms_[hidden.id] = hidden;
    // This list is what RoomInvites shows. Join looks at hidden.invited instead, so the invitation
    // is entered in both.
    Invite invite;
    invite.id = nextId_++;
    invite.roomId = hidden.id;
    invite.senderId = selfId + 1;
    invite.sentTime = static_cast<uint64_t>(std::time(nullptr));
    invites_.push_back(invite);
    // A pool that two other players already wait in.
    pools_["crowded"] = {PoolEntry{NewTraceId(), selfId + 101, 0, false},
                         PoolEntry{NewTraceId(), selfId + 102, 0, false}};
}

// Tells whether the field list of a "me" call asks for something that depends on rooms, parties or
// matchmaking. Only top-level names count, so "x{current_room}" does not.
bool Social::WantsSocialMe(const Call& call) const {
    std::set<std::string> fields = TopLevelFields(Param(call, "fields"));
    for (const std::string& name : fields) {
        // Only the first 17 characters, the length of "matchmaking_stats", are compared, because
        // the name goes on with the pool, as in "matchmaking_stats.pool(crowded)".
        if (name.compare(0, 17, "matchmaking_stats") == 0) return true;
    }
    return fields.count("current_room") != 0 || fields.count("current_party") != 0;
}

// Returns true once a path is recognised, even when the reply is an error, and false when the path
// belongs to none of the methods here. Fixed names are compared before the path is tried as an
// object id.
bool Social::Handle(const Call& call, const std::string& prefix, const std::string& path,
                    Reply* reply) {
    const bool get = call.method == "GET";
    const bool post = call.method == "POST";
    // Runs before the method is looked at, so a path that matchmaking takes never reaches the
    // tables below, whether GET or POST.
    if (HandleMatchmaking(call, path, reply)) return true;
    if (get) {
        if (path == "me") {
            *reply = Me(call);
        } else if (path == "me/friends" || path == "me/recently_met_users") {
            *reply = Friends(call, prefix, path, false);
        } else if (path == "me/invitable_users") {
            *reply = Friends(call, prefix, path, true);
        } else if (path == "me/room_invite_notifications") {
            *reply = RoomInvites(call, prefix, path);
        } else if (path == "me/sdk_accounts") {
            *reply = SdkAccounts();
        } else if (path == "application/moderated_rooms" ||
                   path == IdText(applicationId_) + "/moderated_rooms") {
            std::vector<uint64_t> ids;
            for (const auto& r : rooms_) {
                if (r.second.type == "MODERATED") ids.push_back(r.first);
            }
            *reply = RoomList(call, prefix, path, ids);
        } else if (path.size() > 12 && path.compare(path.size() - 12, 12, "/named_rooms") == 0) {
            // "/named_rooms" is 12 characters long, so "1001/named_rooms" leaves "1001" as the
            // owner. An owner that is no known user makes the path unrecognised instead of giving
            // an empty list.
            uint64_t owner = ParseId(path.substr(0, path.size() - 12));
            if (owner == 0 || users_.count(owner) == 0) return false;
            std::vector<uint64_t> ids;
            for (const auto& r : rooms_) {
                // Rooms from CreatePrivate have no name set and are left out here; the lobbies
                // have names but are excluded by their type.
                if (!r.second.name.empty() && r.second.owner == owner &&
                    r.second.type != "MODERATED") {
                    ids.push_back(r.first);
                }
            }
            *reply = RoomList(call, prefix, path, ids);
        } else if (uint64_t id = ParseId(path)) {
            *reply = Object(call, id);
        } else {
            return false;
        }
        return true;
    }
    // Methods other than GET and POST end here as unrecognised, unless matchmaking took the path.
    if (!post) return false;
    if (path == "room_private_create_and_join") {
        *reply = CreatePrivate(call);
    } else if (path == "room_named_create_or_update_and_join") {
        *reply = CreateNamed(call);
    } else if (path == "room_join") {
        *reply = Join(call);
    } else if (path == "room_leave") {
        *reply = Leave(call);
    } else if (path == "room_kick") {
        *reply = Kick(call);
    } else if (path == "room_update_membership_lockdown") {
        *reply = Lock(call);
    } else if (path == "room_invite") {
        *reply = InviteUser(call);
    } else if (path == "room_update_join_policy") {
        *reply = UpdateJoinPolicy(call);
    } else if (path == "room_update_description") {
        *reply = UpdateDescription(call);
    } else if (path == "room_update_owner") {
        *reply = UpdateOwner(call);
    } else if (path == "room_update_data_store") {
        *reply = UpdateDataStore(call);
    } else if (path.compare(0, 6, "party_") == 0) {
        *reply = PartyCall(call, path);
    } else if (path == "notification_mark_as_read") {
        *reply = MarkAsRead(call);
    } else if (path == "user_nonce_generate") {
        *reply = Nonce();
    } else {
        return false;
    }
    return true;
}

// ---- JSON forms ----------------------------------------------------------------------------

void Social::AddFriend(uint64_t id, std::string alias) {
    // Creates the user or renames an existing one, keeping the friends it already has. The
    // friendship is with whoever is the caller now, so after SetCaller it goes to that user. The
    // id is not added to players_, so adding a friend does not by itself make it ONLINE.
    User& other = users_[id];
    other.id = id;
    other.alias = std::move(alias);
    other.friends.insert(selfId_);
    users_[selfId_].friends.insert(id);
}

void Social::SetSelfPresence(std::string destinationApiName, std::string deeplinkMessage) {
    // UserJson shows these two values only for firstId_, the user given to the constructor,
    // whoever the caller is at the time.
    selfDestination_ = std::move(destinationApiName);
    selfDeeplink_ = std::move(deeplinkMessage);
}

void Social::AddPlayer(uint64_t id, std::string alias) {
    // Unlike AddFriend this makes no friendship, but it enters the id in players_, which is what
    // makes UserJson report ONLINE.
    User& user = users_[id];
    user.id = id;
    user.alias = std::move(alias);
    players_.insert(id);
}

void Social::SetCaller(uint64_t id) {
    // The id should already be in users_, through AddPlayer for example: Friends reads the caller
    // with users_.at(), which throws for an unknown id. firstId_ stays as it was.
    selfId_ = id;
}

std::vector<Social::Match> Social::TakeMatches() {
    std::vector<Match> out;
    // The swap leaves matches_ empty, so each match is handed out once.
    out.swap(matches_);
    return out;
}

Json::Value Social::UserJson(uint64_t id, const std::string& fields) const {
    // An id without an entry in users_ still gets a full object with a made-up alias, so rooms may
    // hold users that are not known here. The basic members are present whatever `fields` says;
    // `fields` can only add current_room and token.
    Json::Value user(Json::objectValue);
    auto it = users_.find(id);
    user["id"] = IdText(id);
    user["alias"] = it != users_.end() ? it->second.alias : "user_" + IdText(id);
    user["presence"] = "";
    user["presence_deeplink_message"] = id == firstId_ ? selfDeeplink_ : "";
    user["presence_destination_api_name"] = id == firstId_ ? selfDestination_ : "";
    // Status follows players_ alone: the first user and those from AddPlayer are ONLINE, the
    // starting friends are not.
    user["presence_status"] = players_.count(id) != 0 ? "ONLINE" : "OFFLINE";
    user["profile_url"] = "https://example.test/u/" + IdText(id) + ".png";
    user["profile_url_small"] = "";
    std::set<std::string> wanted = TopLevelFields(fields);
    if (wanted.count("current_room") != 0) {
        uint64_t room = CurrentRoomOf(id);
        // RoomJson calls back into UserJson with empty fields, so the users inside the room carry
        // no room of their own and the nesting ends there. Without a room the member is left out,
        // which Me relies on.
        if (room != 0) user["current_room"] = RoomJson(rooms_.at(room));
    }
    // InviteUser takes this form apart again: user 1001 has the token "INVITE-1001".
    if (wanted.count("token") != 0) user["token"] = "INVITE-" + IdText(id);
    return user;
}

Json::Value Social::RoomJson(const Room& room) const {
    Json::Value out(Json::objectValue);
    out["id"] = IdText(room.id);
    Json::Value application(Json::objectValue);
    application["id"] = IdText(room.applicationId);
    out["application"] = application;
    // Owner 0 means that nobody owns the room, and the member is left out instead of describing a
    // user 0.
    if (room.owner != 0) out["owner"] = UserJson(room.owner, "");
    Json::Value users(Json::arrayValue);
    for (uint64_t id : room.users) users.append(UserJson(id, ""));
    out["users"]["data"] = users;
    Json::Value invited(Json::arrayValue);
    for (uint64_t id : room.invited) invited.append(UserJson(id, ""));
    out["invited_users"]["data"] = invited;
    Json::Value store(Json::arrayValue);
    // The store goes out as an array of key and value pairs in stored order, not as an object
    // keyed by name.
    for (const auto& kv : room.dataStore) {
        Json::Value entry(Json::objectValue);
        entry["key"] = kv.first;
        entry["value"] = kv.second;
        store.append(entry);
    }
    out["data_store"] = store;
    out["name"] = room.name;
    out["description"] = room.description;
    out["join_policy"] = room.joinPolicy;
    out["type"] = room.type;
    // Seen from the current caller, so the same room reads differently after SetCaller. CAN_JOIN
    // says only that the caller is not a member; lock, size and policy are checked by Join.
    out["joinability"] = Contains(room.users, selfId_) ? "ARE_IN" : "CAN_JOIN";
    out["max_users"] = room.maxUsers;
    out["version"] = room.version;
    out["is_membership_locked"] = room.membershipLocked;
    if (!room.poolKey.empty()) out["pool_key"] = room.poolKey;
    if (!room.traceId.empty()) out["trace_id"] = room.traceId;
    return out;
}

Json::Value Social::PartyJson(const Party& party) const {
    Json::Value out(Json::objectValue);
    out["id"] = IdText(party.id);
    out["leader"] = UserJson(party.leader, "");
    Json::Value users(Json::arrayValue);
    for (uint64_t id : party.users) users.append(UserJson(id, ""));
    out["users"]["data"] = users;
    Json::Value invited(Json::arrayValue);
    for (uint64_t id : party.invited) invited.append(UserJson(id, ""));
    out["invited_users"]["data"] = invited;
    // roomId is 0 when the creator was in no room. The count() check keeps at() from throwing for
    // an id that is not in rooms_.
    if (party.roomId != 0 && rooms_.count(party.roomId) != 0) {
        out["room"] = RoomJson(rooms_.at(party.roomId));
    }
    return out;
}

Reply Social::ViewerRoom(const Room& room) const {
    Json::Value body(Json::objectValue);
    body["viewer_room"] = RoomJson(room);
    return Ok(body);
}

Reply Social::Page(const Call& call, const std::string& prefix, const std::string& path,
                   const std::vector<Json::Value>& items) const {
    // "after" is the number of items to skip, and 0 starts at the front. With 5 items and pages of
    // 2, after=2 returns items 2 and 3, with "next" at after=4 and "previous" at after=0.
    size_t offset = static_cast<size_t>(ParseId(Param(call, "after")));
    // An offset past the end gives an empty page; without the clamp, offset would exceed `end`.
    if (offset > items.size()) offset = items.size();
    size_t end = std::min(items.size(), offset + pageSize_);
    Json::Value data(Json::arrayValue);
    for (size_t i = offset; i < end; ++i) data.append(items[i]);
    Json::Value body(Json::objectValue);
    body["data"] = data;
    Json::Value paging(Json::objectValue);
    if (end < items.size()) {
        std::string next = call.baseUrl + prefix + path + "?after=" + std::to_string(end);
        // The items are built anew for each call, so the field list has to travel in the link or
        // the next page would lack the extra members. It is encoded because it holds braces and
        // commas.
        if (HasParam(call, "fields")) next += "&fields=" + PercentEncode(Param(call, "fields"));
        paging["next"] = next;
    }
    if (offset > 0) {
        // The comparison keeps the unsigned subtraction from wrapping: offset 1 with pages of 2
        // leads back to 0, not to a huge number.
        std::string previous = call.baseUrl + prefix + path + "?after=" +
                               std::to_string(offset >= pageSize_ ? offset - pageSize_ : 0);
        paging["previous"] = previous;
    }
    body["paging"] = paging;
    return Ok(body);
}

uint64_t Social::CurrentRoomOf(uint64_t userId) const {
    // Returns the first room that lists the user. That is enough because the methods that put the
    // caller in a room first take them out of the old one. 0 means no room and has to be tested
    // before rooms_.at().
    for (const auto& r : rooms_) {
        if (Contains(r.second.users, userId)) return r.first;
    }
    return 0;
}

uint64_t Social::CurrentPartyOf(uint64_t userId) const {
    // As with rooms, 0 stands for no party, so callers test the result before parties_.at().
    for (const auto& p : parties_) {
        if (Contains(p.second.users, userId)) return p.first;
    }
    return 0;
}

// ---- Reads ---------------------------------------------------------------------------------

Reply Social::Me(const Call& call) {
    const std::string fields = Param(call, "fields");
    std::set<std::string> wanted = TopLevelFields(fields);
    Json::Value body = UserJson(selfId_, fields);
    // UserJson leaves current_room out when there is none. Here a caller who asked for it gets an
    // explicit null instead, the same as for current_party below.
    if (wanted.count("current_room") != 0 && !body.isMember("current_room")) {
        body["current_room"] = Json::Value();
    }
    if (wanted.count("current_party") != 0) {
        uint64_t party = CurrentPartyOf(selfId_);
        body["current_party"] = party != 0 ? PartyJson(parties_.at(party)) : Json::Value();
    }
    // "matchmaking_stats.pool(<pool>){...}": the user's statistics in that pool.
    const std::string statsPrefix = "matchmaking_stats.pool(";
    for (const std::string& name : wanted) {
        if (name.compare(0, statsPrefix.size(), statsPrefix) != 0) continue;
        // For "matchmaking_stats.pool(crowded)" the prefix takes 23 characters and the parenthesis
        // is at 30, so the pool is the 7 characters between them. The braces after it were already
        // cut off by TopLevelFields.
        const size_t close = name.find(')', statsPrefix.size());
        if (close == std::string::npos) return Fail(400, 100, "Invalid parameter: fields");
        body["matchmaking_stats"] =
            MatchmakingStats(name.substr(statsPrefix.size(), close - statsPrefix.size()));
    }
    return Ok(body);
}

Reply Social::Object(const Call& call, uint64_t id) {
    const std::string fields = Param(call, "fields");
    std::set<std::string> wanted = TopLevelFields(fields);
    // Ids are looked up as user, then room, then party. For a user, org_scoped_id, current_party
    // or current_room gives a body with that one member alone, and the first of them that applies
    // wins.
    if (users_.count(id) != 0) {
        if (wanted.count("org_scoped_id") != 0) {
            Json::Value body(Json::objectValue);
            // Derived from the id, so it is the same on each call: user 1001 gives "501001".
            body["org_scoped_id"] = IdText(id + 500000);
            return Ok(body);
        }
        if (wanted.count("current_party") != 0) {
            Json::Value body(Json::objectValue);
            uint64_t party = CurrentPartyOf(id);
            body["current_party"] = party != 0 ? PartyJson(parties_.at(party)) : Json::Value();
            return Ok(body);
        }
        // When alias is asked for as well, the full user object is sent, in which current_room is
        // absent, not null, if the user is in no room.
        if (wanted.count("current_room") != 0 && wanted.count("alias") == 0) {
            Json::Value body(Json::objectValue);
            uint64_t room = CurrentRoomOf(id);
            body["current_room"] = room != 0 ? RoomJson(rooms_.at(room)) : Json::Value();
            return Ok(body);
        }
        return Ok(UserJson(id, fields));
    }
    if (rooms_.count(id) != 0) return Ok(RoomJson(rooms_.at(id)));
    if (parties_.count(id) != 0) return Ok(PartyJson(parties_.at(id)));
    // A number that names nothing is still a recognised path: the call is answered with 404, and
    // Handle returns true.
    return Fail(404, 803, "Unknown object: " + IdText(id));
}

Reply Social::Friends(const Call& call, const std::string& prefix, const std::string& path,
                      bool invitable) {
    std::string fields = Param(call, "fields");
    std::vector<Json::Value> items;
    for (uint64_t id : users_.at(selfId_).friends) items.push_back(UserJson(id, fields));
    // "max_users" limits the whole list before it is paged; 0 or no number means no limit. With 3
    // friends, max_users=2 and pages of 2 there is a single page without "next".
    size_t max = static_cast<size_t>(ParseId(Param(call, "max_users")));
    if (max != 0 && items.size() > max) items.resize(max);
    (void)invitable;
    return Page(call, prefix, path, items);
}

Reply Social::RoomList(const Call& call, const std::string& prefix, const std::string& path,
                       const std::vector<uint64_t>& ids) {
    std::vector<Json::Value> items;
    // at() cannot fail here, since Handle has just collected the ids from rooms_ in the same call.
    for (uint64_t id : ids) items.push_back(RoomJson(rooms_.at(id)));
    return Page(call, prefix, path, items);
}

Reply Social::RoomInvites(const Call& call, const std::string& prefix, const std::string& path) {
    std::vector<Json::Value> items;
    for (const Invite& invite : invites_) {
        // MarkAsRead only sets this flag, so read invitations stay stored but are no longer
        // listed.
        if (invite.read) continue;
        Json::Value item(Json::objectValue);
        item["id"] = IdText(invite.id);
        item["room_id"] = IdText(invite.roomId);
        item["sender_id"] = IdText(invite.senderId);
        item["sent_time"] = Json::UInt64(invite.sentTime);
        items.push_back(item);
    }
    return Page(call, prefix, path, items);
}

Reply Social::SdkAccounts() {
    Json::Value account(Json::objectValue);
    account["account_type"] = "QUIVEN";
    account["user_id"] = IdText(selfId_);
    Json::Value body(Json::objectValue);
    // The first append turns the null "data" value into an array, so it needs no setting up.
    body["data"].append(account);
    return Ok(body);
}

// ---- Rooms ---------------------------------------------------------------------------------

Social::Room* Social::FindRoom(const Call& call, Reply* error) {
    // An id that can't be read becomes 0 and fails the lookup like any unknown one. `error` is
    // written only when the result is null. The pointer leads into rooms_, so changes through it
    // are kept; the methods here don't erase rooms, even empty ones.
    uint64_t id = ParseId(Param(call, "room_id"));
    auto it = rooms_.find(id);
    if (it == rooms_.end()) {
        *error = Fail(400, 100, "Invalid parameter: room_id");
        return nullptr;
    }
    return &it->second;
}

void Social::Remove(Room& room, uint64_t userId) {
    // Doesn't check that the user is a member, and the version rises either way, so callers
    // establish membership first.
    room.users.erase(std::remove(room.users.begin(), room.users.end(), userId), room.users.end());
    // Has to follow the erase, or front() could be the user who is leaving. New users are added at
    // the back, so ownership goes to the one who has been in longest: users 1000, 1001, 1002
    // without owner 1000 leave 1001 as owner. An empty room gets owner 0.
    if (room.owner == userId) room.owner = room.users.empty() ? 0 : room.users.front();
    ++room.version;
}

Reply Social::CreatePrivate(const Call& call) {
    const std::string policy = Param(call, "join_policy");
    if (kJoinPolicies.count(policy) == 0) return Fail(400, 100, "Invalid parameter: join_policy");
    Room room;
    room.id = nextId_++;
    room.applicationId = applicationId_;
    room.owner = selfId_;
    room.joinPolicy = policy;
    room.maxUsers = static_cast<uint32_t>(ParseId(Param(call, "max_users")));
    // A missing "max_users" and one of 0 both give a limit of 4.
    if (room.maxUsers == 0) room.maxUsers = 4;
    // The text "null" counts as no data store, not as a wrong one.
    if (HasParam(call, "data_store") && Param(call, "data_store") != "null") {
        Reply bad;
        Json::Value store;
        Json::CharReaderBuilder builder;
        std::string errors;
        std::string text = Param(call, "data_store");
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        if (!reader->parse(text.data(), text.data() + text.size(), &store, &errors) ||
            !store.isArray()) {
            return Fail(400, 100, "Invalid parameter: data_store");
        }
        for (const Json::Value& entry : store) {
            // isObject() has to come first, as looking up a key in a number or string value is an
            // error in JsonCpp. A missing key reads as null and so fails isString().
            if (!entry.isObject() || !entry["key"].isString() || !entry["value"].isString()) {
                return Fail(400, 100, "Invalid parameter: data_store");
            }
            room.dataStore.emplace_back(entry["key"].asString(), entry["value"].asString());
        }
    }
    // A user is in one room at a time.
    if (uint64_t old = CurrentRoomOf(selfId_)) Remove(rooms_.at(old), selfId_);
    room.users.push_back(selfId_);
    rooms_[room.id] = room;
    return ViewerRoom(rooms_.at(room.id));
}

Reply Social::CreateNamed(const Call& call) {
    const std::string name = Param(call, "name");
    if (name.empty()) return Fail(400, 100, "Invalid parameter: name");
    const std::string policy = Param(call, "join_policy");
    if (kJoinPolicies.count(policy) == 0) return Fail(400, 100, "Invalid parameter: join_policy");
    Room* found = nullptr;
    for (auto& r : rooms_) {
        // A room is recognised by name and owner together, so two users may each have one of the
        // same name. Remove passes ownership on when an owner leaves, so a caller who has left the
        // room gets a new one here.
        if (r.second.name == name && r.second.owner == selfId_) found = &r.second;
    }
    if (found == nullptr) {
        Room room;
        room.id = nextId_++;
        room.applicationId = applicationId_;
        room.owner = selfId_;
        room.name = name;
        // The assignment yields the stored room, so the changes below go to rooms_ and not to the
        // local copy.
        found = &(rooms_[room.id] = room);
    }
    found->joinPolicy = policy;
    uint32_t max = static_cast<uint32_t>(ParseId(Param(call, "max_users")));
    // A missing or zero limit keeps the present one, so an update need not repeat it.
    if (max != 0) found->maxUsers = max;
    if (!Contains(found->users, selfId_)) {
        // The old room must be left before the caller is added below; afterwards CurrentRoomOf
        // could find the new room instead.
        if (uint64_t old = CurrentRoomOf(selfId_)) Remove(rooms_.at(old), selfId_);
        found->users.push_back(selfId_);
    }
    ++found->version;
    return ViewerRoom(*found);
}

Reply Social::Join(const Call& call) {
    Reply error;
    Room* room = FindRoom(call, &error);
    if (room == nullptr) return error;
    // A member who joins again skips the lock, size and policy checks and the version change; only
    // the data store below is still applied.
    if (!Contains(room->users, selfId_)) {
        // Tested before any invitation is looked at, so a locked room refuses invited users too.
        if (room->membershipLocked) return Fail(400, 100, "The room's membership is locked");
        if (room->users.size() >= room->maxUsers) return Fail(400, 100, "The room is full");
        const bool invited = Contains(room->invited, selfId_);
        // The owner may be 0 or an id without an entry in users_, for which at() would throw,
        // hence the count() first.
        const bool friendOfOwner = room->owner != 0 && users_.count(room->owner) != 0 &&
                                   users_.at(room->owner).friends.count(selfId_) != 0;
        bool friendOfMember = false;
        for (uint64_t member : room->users) {
            friendOfMember = friendOfMember || (users_.count(member) != 0 &&
                                                users_.at(member).friends.count(selfId_) != 0);
        }
        const std::string& policy = room->joinPolicy;
        // An invitation admits under each policy. Otherwise the policy has to match: a friend of a
        // member who is no friend of the owner gets in with FRIENDS_OF_MEMBERS but not with
        // FRIENDS_OF_OWNER.
        const bool allowed = policy == "EVERYONE" || invited ||
                             (policy == "FRIENDS_OF_OWNER" && friendOfOwner) ||
                             (policy == "FRIENDS_OF_MEMBERS" && friendOfMember);
        if (!allowed) return Fail(400, 100, "The room's join policy does not allow you to join");
        // Only a caller who has been admitted leaves the old room; a refusal above changes
        // nothing.
        if (uint64_t old = CurrentRoomOf(selfId_)) Remove(rooms_.at(old), selfId_);
        room->users.push_back(selfId_);
        // Joining uses up the invitation, so coming back to an INVITED_USERS room after leaving
        // takes a new one.
        room->invited.erase(std::remove(room->invited.begin(), room->invited.end(), selfId_),
                            room->invited.end());
        ++room->version;
    }
    if (HasParam(call, "data_store") && Param(call, "data_store") != "null") {
        Json::Value store;
        Json::CharReaderBuilder builder;
        std::string errors;
        const std::string text = Param(call, "data_store");
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        // The caller is already in the room at this point. Unreadable text or an entry that is not
        // a pair of strings is passed over, and the reply still reports a successful join, where
        // CreatePrivate would refuse the call.
        if (reader->parse(text.data(), text.data() + text.size(), &store, &errors) &&
            store.isArray()) {
            for (const Json::Value& entry : store) {
                if (entry.isObject() && entry["key"].isString() && entry["value"].isString()) {
                    room->dataStore.emplace_back(entry["key"].asString(),
                                                 entry["value"].asString());
                }
            }
        }
    }
    return ViewerRoom(*room);
}

Reply Social::Leave(const Call& call) {
    Reply error;
    Room* room = FindRoom(call, &error);
    if (room == nullptr) return error;
    if (!Contains(room->users, selfId_)) return Fail(400, 100, "You are not in this room");
    Remove(*room, selfId_);
    // The reply is built after the removal, so it shows the new owner, if that changed, and
    // "CAN_JOIN" for the caller.
    return ViewerRoom(*room);
}

Reply Social::Kick(const Call& call) {
    Reply error;
    Room* room = FindRoom(call, &error);
    if (room == nullptr) return error;
    const uint64_t user = ParseId(Param(call, "user_id"));
    // Users other than the owner may name only themselves, which works like leaving. An owner who
    // does so passes the room on through Remove.
    if (room->owner != selfId_ && user != selfId_) {
        return Fail(400, 100, "Only the owner may kick users");
    }
    if (!Contains(room->users, user)) return Fail(400, 100, "Invalid parameter: user_id");
    Remove(*room, user);
    return ViewerRoom(*room);
}

Reply Social::Lock(const Call& call) {
    Reply error;
    Room* room = FindRoom(call, &error);
    if (room == nullptr) return error;
    if (room->owner != selfId_) return Fail(400, 100, "Only the owner may lock the room");
    const std::string lock = Param(call, "lockdown_membership");
    // Only the texts "1" and "0" are accepted; "true" or a missing value is refused without
    // changing the lock.
    if (lock != "1" && lock != "0") return Fail(400, 100, "Invalid parameter: lockdown_membership");
    room->membershipLocked = lock == "1";
    ++room->version;
    return ViewerRoom(*room);
}

Reply Social::InviteUser(const Call& call) {
    Reply error;
    Room* room = FindRoom(call, &error);
    if (room == nullptr) return error;
    const std::string token = Param(call, "token");
    const std::string prefix = "INVITE-";
    // Reverses the token from UserJson: "INVITE-1001" gives 1001. Other text gives 0, which is
    // refused below together with ids of unknown users.
    uint64_t user =
        token.compare(0, prefix.size(), prefix) == 0 ? ParseId(token.substr(prefix.size())) : 0;
    if (user == 0 || users_.count(user) == 0) return Fail(400, 100, "Invalid parameter: token");
    // Kept free of duplicates, so inviting a user twice lists them once, though the version rises
    // both times.
    if (!Contains(room->invited, user)) room->invited.push_back(user);
    ++room->version;
    return ViewerRoom(*room);
}

Reply Social::UpdateJoinPolicy(const Call& call) {
    Reply error;
    Room* room = FindRoom(call, &error);
    if (room == nullptr) return error;
    const std::string policy = Param(call, "join_policy");
    if (kJoinPolicies.count(policy) == 0) return Fail(400, 100, "Invalid parameter: join_policy");
    if (room->owner != selfId_) return Fail(400, 100, "Only the owner may change the room");
    // The policy is read only when somebody joins, so users already in the room stay whatever it
    // becomes.
    room->joinPolicy = policy;
    ++room->version;
    return ViewerRoom(*room);
}

Reply Social::UpdateDescription(const Call& call) {
    Reply error;
    Room* room = FindRoom(call, &error);
    if (room == nullptr) return error;
    if (room->owner != selfId_) return Fail(400, 100, "Only the owner may change the room");
    room->description = Param(call, "description");
    ++room->version;
    return ViewerRoom(*room);
}

Reply Social::UpdateOwner(const Call& call) {
    Reply error;
    Room* room = FindRoom(call, &error);
    if (room == nullptr) return error;
    const uint64_t user = ParseId(Param(call, "user_id"));
    if (room->owner != selfId_) return Fail(400, 100, "Only the owner may change the room");
    // The new owner must already be in the room, in line with Remove, which also picks the next
    // owner from its users.
    if (!Contains(room->users, user)) return Fail(400, 100, "Invalid parameter: user_id");
    room->owner = user;
    ++room->version;
    // Answers with a plain success, where the other room changes return the room.
    return Success();
}

Reply Social::UpdateDataStore(const Call& call) {
    Reply error;
    Room* room = FindRoom(call, &error);
    if (room == nullptr) return error;
    // Being in the room is enough; the store is not reserved for the owner.
    if (!Contains(room->users, selfId_)) return Fail(400, 100, "You are not in this room");
    Json::Value store;
    Json::CharReaderBuilder builder;
    std::string errors;
    const std::string text = Param(call, "data_store");
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &store, &errors) ||
        !store.isArray()) {
        return Fail(400, 100, "Invalid parameter: data_store");
    }
    // A pass of its own before anything is written, so a wrong entry late in the array leaves the
    // store as it was instead of half updated.
    for (const Json::Value& entry : store) {
        if (!entry.isObject() || !entry["key"].isString() || !entry["value"].isString()) {
            return Fail(400, 100, "Invalid parameter: data_store");
        }
    }
    for (const Json::Value& entry : store) {
        const std::string key = entry["key"].asString();
        // Merges by key: a store with a=1 given a=2 and b=3 becomes a=2, b=3. Keys that the call
        // doesn't name keep their values, and there is no way to remove one here.
        auto it = std::find_if(room->dataStore.begin(), room->dataStore.end(),
                               [&](const auto& kv) { return kv.first == key; });
        if (it != room->dataStore.end()) {
            it->second = entry["value"].asString();
        } else {
            room->dataStore.emplace_back(key, entry["value"].asString());
        }
    }
    // One step for the whole call, however many entries it holds, even none.
    ++room->version;
    return ViewerRoom(*room);
}

// ---- Parties, invitations, nonces ---------------------------------------------------------

Reply Social::PartyCall(const Call& call, const std::string& path) {
    Json::Value body(Json::objectValue);
    if (path == "party_create") {
        // The caller is taken out of their old party first, so CurrentPartyOf will find the new
        // one.
        if (uint64_t old = CurrentPartyOf(selfId_)) {
            auto& users = parties_.at(old).users;
            users.erase(std::remove(users.begin(), users.end(), selfId_), users.end());
        }
        Party party;
        party.id = nextId_++;
        party.leader = selfId_;
        party.users.push_back(selfId_);
        // Taken once, when the party is made; the party keeps this room even if the leader moves
        // to another. It is 0 when the caller is in none.
        party.roomId = CurrentRoomOf(selfId_);
        parties_[party.id] = party;
        body["party_id"] = IdText(party.id);
        return Ok(body);
    }
    auto it = parties_.find(ParseId(Param(call, "party_id")));
    if (it == parties_.end()) return Fail(400, 100, "Invalid parameter: party_id");
    Party& party = it->second;
    body["party_id"] = IdText(party.id);
    if (path == "party_join") {
        // Joining again succeeds and does not list the user twice.
        if (!Contains(party.users, selfId_)) party.users.push_back(selfId_);
        return Ok(body);
    }
    if (path == "party_leave") {
        if (!Contains(party.users, selfId_)) return Fail(400, 100, "You are not in this party");
        party.users.erase(std::remove(party.users.begin(), party.users.end(), selfId_),
                          party.users.end());
        // As with rooms, the user who has been in longest takes over. An empty party stays in
        // parties_ with leader 0.
        if (party.leader == selfId_) party.leader = party.users.empty() ? 0 : party.users.front();
        return Success();
    }
    if (path == "party_invite") {
        uint64_t user = ParseId(Param(call, "invited_user_id"));
        if (users_.count(user) == 0) return Fail(400, 100, "Invalid parameter: invited_user_id");
        if (!Contains(party.invited, user)) party.invited.push_back(user);
        return Ok(body);
    }
    if (path == "party_gather_in_application") {
        // Only checks that the call names this application; no party or room changes.
        if (ParseId(Param(call, "application_id")) != applicationId_) {
            return Fail(400, 100, "Invalid parameter: application_id");
        }
        return Ok(body);
    }
    // Handle sends each POST path that starts with "party_" here, so an unknown one is answered
    // with 404, while other unknown POST paths make Handle return false.
    return Fail(404, 803, "Unknown path components: " + path);
}

Reply Social::MarkAsRead(const Call& call) {
    const uint64_t id = ParseId(Param(call, "notification_id"));
    for (Invite& invite : invites_) {
        if (invite.id == id) {
            // The invitation stays in the list, so marking it a second time succeeds as well. The
            // invited list of the room is not touched, and Join still admits the user.
            invite.read = true;
            return Success();
        }
    }
    return Fail(400, 100, "Invalid parameter: notification_id");
}

Reply Social::Nonce() {
    unsigned char bytes[16];
    // RAND_bytes returns 1 only on success. Failure is thrown instead of answered with Fail, so no
    // nonce is ever built from unfilled bytes.
    if (RAND_bytes(bytes, sizeof(bytes)) != 1) throw std::runtime_error("no random bytes");
    std::string nonce;
    // Two digits and the terminating zero that snprintf writes.
    char hex[3];
    for (unsigned char b : bytes) {
        // The padding keeps each byte at two digits, 7 becoming "07", so 16 bytes always give 32
        // characters.
        std::snprintf(hex, sizeof(hex), "%02x", b);
        nonce += hex;
    }
    Json::Value body(Json::objectValue);
    body["nonce"] = nonce;
    return Ok(body);
}

}  // namespace WebApiStandin
