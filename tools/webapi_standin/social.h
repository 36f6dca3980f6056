#pragma once

#include <json/json.h>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "webapi.h"

namespace WebApiStandin {

// The users, rooms, parties and room invitations of the stand-in, kept in memory and changed by
// the calls the way the service changes them. The signed-in user (`selfId`) has a few friends,
// the application has moderated rooms, and one friend's private room has invited the user.
//
// Lists come in pages of `pageSize` elements; a page that is not the last carries
// "paging": {"next": <the same call's URL with "after" moved on>}.
//
// Not thread-safe: WebApi serializes the calls.
class Social {
public:
    Social(uint64_t selfId, std::string selfAlias, uint64_t applicationId, size_t pageSize);

    // Answers `call` for `path` (the part after "/v<version>/", e.g. "room_join", "me/friends",
    // "900"). False when the path is none of its own.
    bool Handle(const Call& call, const std::string& versionPrefix, const std::string& path,
                Reply* reply);

    // For "me" with a "current_room" or "current_party" field list.
    bool WantsSocialMe(const Call& call) const;

    // Makes the user `id` (a user of another world, e.g. another test user) a friend of the
    // first user: listed with the friends and invitable to rooms.
    void AddFriend(uint64_t id, std::string alias);

    // The first user's rich presence as the user reads show it ("" and "": none).
    void SetSelfPresence(std::string destinationApiName, std::string deeplinkMessage);

    // A further signed-in user (a second host): known by id and alias, and matched with the
    // others when they wait in the same pool.
    void AddPlayer(uint64_t id, std::string alias);
    // The user the next calls come from (the first user until set).
    void SetCaller(uint64_t id);

    // A match-found notification for one user's device: the extra data of
    // "quiven_matchmaking_matchmade" ({"matchmade_room", "trace_id"}).
    struct Match {
        uint64_t userId = 0;
        std::string extraData;
    };
    // The notifications of the matches made since the last call.
    std::vector<Match> TakeMatches();

private:
    struct User {
        uint64_t id = 0;
        std::string alias;
        std::set<uint64_t> friends;
    };
    struct Room {
        uint64_t id = 0;
        uint64_t applicationId = 0;
        uint64_t owner = 0;  // 0: none (moderated rooms)
        std::vector<uint64_t> users;
        std::vector<uint64_t> invited;
        std::vector<std::pair<std::string, std::string>> dataStore;  // in order of first setting
        std::string name;
        std::string description;
        std::string joinPolicy = "EVERYONE";
        std::string type = "PRIVATE";
        uint32_t maxUsers = 4;
        uint32_t version = 1;
        bool membershipLocked = false;
        std::string poolKey;  // the matchmaking pool the room was made for, "" for none
        std::string traceId;  // the trace id of the room's enqueue, "" while not enqueued
    };
    // One enqueue in a matchmaking pool: the signed-in user's (a party or a room) or one of the
    // simulated players the pools start with.
    struct PoolEntry {
        std::string traceId;
        uint64_t userId = 0;
        uint64_t roomId = 0;  // 0 for a party enqueue
        bool browse = false;
    };
    struct Party {
        uint64_t id = 0;
        uint64_t leader = 0;
        std::vector<uint64_t> users;
        std::vector<uint64_t> invited;
        uint64_t roomId = 0;
    };
    struct Invite {
        uint64_t id = 0;
        uint64_t roomId = 0;
        uint64_t senderId = 0;
        uint64_t sentTime = 0;
        bool read = false;
    };

    Reply Me(const Call& call);
    Reply Object(const Call& call, uint64_t id);
    Reply Friends(const Call& call, const std::string& prefix, const std::string& path,
                  bool invitable);
    Reply RoomList(const Call& call, const std::string& prefix, const std::string& path,
                   const std::vector<uint64_t>& ids);
    Reply RoomInvites(const Call& call, const std::string& prefix, const std::string& path);
    Reply SdkAccounts();
    Reply CreatePrivate(const Call& call);
    Reply CreateNamed(const Call& call);
    Reply Join(const Call& call);
    Reply Leave(const Call& call);
    Reply Kick(const Call& call);
    Reply Lock(const Call& call);
    Reply InviteUser(const Call& call);
    Reply UpdateJoinPolicy(const Call& call);
    Reply UpdateDescription(const Call& call);
    Reply UpdateOwner(const Call& call);
    Reply UpdateDataStore(const Call& call);
    Reply PartyCall(const Call& call, const std::string& path);
    Reply MarkAsRead(const Call& call);
    Reply Nonce();

    // Matchmaking pools (matchmaking.cpp).
    bool HandleMatchmaking(const Call& call, const std::string& path, Reply* reply);
    Reply EnqueueParty(const Call& call);
    Reply EnqueueRoom(const Call& call);
    Reply CreateJoinAndEnqueueRoom(const Call& call);
    Reply CreateMatchmakingRoom(const Call& call);
    Reply CancelEnqueue(const Call& call);
    Reply AdminSnapshot(const Call& call);
    Reply ReportPings(const Call& call);
    Reply PoolRooms(const Call& call);
    Reply StartMatch(const Call& call);
    Reply ReportResult(const Call& call);
    Json::Value MatchmakingStats(const std::string& pool) const;
    // Puts the user's enqueue into `pool` (keeping its trace id when it is already there) and
    // takes it out of any other pool; returns the entry.
    PoolEntry& EnqueueSelf(const std::string& pool, uint64_t roomId, bool browse);
    Json::Value EnqueueResultJson(const std::string& pool, const PoolEntry& entry) const;
    // A room the user creates and owns for `pool`, made the user's room; null after
    // filling `error`.
    Room* CreatePoolRoom(const Call& call, const std::string& pool, Reply* error);
    std::string NewTraceId();
    // Matches the caller's party enqueue in `pool` with another signed-in user's, if one waits
    // there: both leave the pool for a new matchmaking room, and each gets a Match.
    void MatchPlayers(const std::string& pool);

    // The room a call names in "room_id", or null after filling `error`.
    Room* FindRoom(const Call& call, Reply* error);
    uint64_t CurrentRoomOf(uint64_t userId) const;
    uint64_t CurrentPartyOf(uint64_t userId) const;
    void Remove(Room& room, uint64_t userId);
    // A user as the field list asks for it: "current_room" adds the user's room, "token" an
    // invite token.
    Json::Value UserJson(uint64_t id, const std::string& fields) const;
    Json::Value RoomJson(const Room& room) const;
    Json::Value PartyJson(const Party& party) const;
    Reply Page(const Call& call, const std::string& prefix, const std::string& path,
               const std::vector<Json::Value>& items) const;
    Reply ViewerRoom(const Room& room) const;

    // The user the current call comes from; the first user (`firstId_`) is the one with friends,
    // invitations and a rich presence.
    uint64_t selfId_;
    uint64_t firstId_;
    std::set<uint64_t> players_;  // the users who sign in: the first and AddPlayer's
    std::vector<Match> matches_;
    std::string selfDestination_;
    std::string selfDeeplink_;
    uint64_t applicationId_;
    size_t pageSize_;
    uint64_t nextId_;
    std::map<uint64_t, User> users_;
    std::map<uint64_t, Room> rooms_;
    std::map<uint64_t, Party> parties_;
    std::vector<Invite> invites_;
    std::map<std::string, std::vector<PoolEntry>> pools_;
    uint64_t nextTrace_ = 1;
    // Per pool: wins, losses and draws reported for the user's rooms.
    std::map<std::string, std::array<uint32_t, 3>> results_;
};

}  // namespace WebApiStandin
