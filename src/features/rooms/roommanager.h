#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "qvn_Enums.h"
#include "qvn_MessageType.h"
#include "qvn_Types.h"

struct qvnMessage;

namespace QVN {
namespace Platform {

class Context;
struct Room;

// The state of one room as far as this library knows it: set up for a room id, then updated
// from every newer copy of that room. Shared with the peer-to-peer transport, which reads the
// member ids; a state that stops being current stays valid and simply stops changing.
class RoomState {
public:
    explicit RoomState(uint64_t roomId) : roomId_(roomId) {}

    uint64_t GetRoomID() const { return roomId_; }
    bool ContainsUser(uint64_t userId) const;
    std::set<uint64_t> GetUserIDs() const;
    uint64_t GetOwnerID() const;
    uint32_t GetVersion() const;
    // Takes the owner, the version and the member ids of `room`.
    void Update(const Room& room);

private:
    const uint64_t roomId_;
    mutable std::mutex mutex_;
    uint64_t ownerId_ = 0;
    uint32_t version_ = 0;
    std::set<uint64_t> userIds_;
};

// What the room manager tells matchmaking and asks of it. Matchmaking installs one with
// RoomManager::SetMatchmakingLink; without one nothing is told, joins carry no trace
// parameters and no lock is refused. Called with the manager's lock held.
class RoomMatchmakingLink {
public:
    virtual ~RoomMatchmakingLink() = default;
    virtual void OnRoomLeft(qvnID roomId) = 0;
    virtual void OnRoomUpdated(qvnID roomId, const std::string& traceId, const std::string& poolKey,
                               bool userIsOwner) = 0;
    // The trace id of the current matchmaking context and its room trace id for `roomId`;
    // false when there is no context or no room trace id for that room.
    virtual bool GetJoinTrace(qvnID roomId, std::string* traceId, std::string* roomTraceId) = 0;
    // True while a room enqueued in a pool is being matched, so that it must not be locked.
    virtual bool IsRoomEnqueued() = 0;
};

// The signed-in user's current room, kept for one Context. Every request result and
// notification that carries a room is applied here in request order: a result older (by
// request id) than the last one applied is ignored, as is a copy of the current room older (by
// version) than the one held. Join, leave and membership lock run here on request workers.
class RoomManager {
public:
    explicit RoomManager(Context* context) : context_(context) {}
    ~RoomManager() = default;
    RoomManager(const RoomManager&) = delete;
    RoomManager& operator=(const RoomManager&) = delete;

    // The current room, empty when the user is in none.
    std::shared_ptr<RoomState> GetCurrentRoomState();
    // A room learned from a notification while there was no current room; empty when none.
    std::shared_ptr<RoomState> GetPendingRoomState();

    // Offers a message whose payload is a room to the room state; others are logged and
    // ignored. The message stays the caller's.
    void OnRoomMessage(const qvnMessage* message);
    // The same for the results of creating and enqueueing a room (the room after the enqueue
    // result); other types are ignored.
    void OnCreateAndEnqueueRoomMessage(const qvnMessage* message);
    // Applies `room`, the result of request `requestId` of `messageType` (a room-update
    // notification when the type is qvnMessage_Notification_Room_RoomUpdate).
    void UpdateRoom(const Room& room, qvnRequest requestId, qvnMessageType messageType);

    // room_join of `roomId` with the given update flag and data-store JSON (not sent when
    // empty); applies and posts the answer of `messageType` with `requestId`.
    void Join(qvnID roomId, bool subscribeToUpdates, const std::string& dataStoreJson,
              qvnMessageType messageType, qvnRequest requestId);
    // room_leave; the current room is left when the answer is for it and newer than the last
    // result applied. Posts the answer.
    void Leave(qvnID roomId, qvnRequest requestId);
    // room_update_membership_lockdown (1 locks, 2 unlocks); a lock of a room enqueued in
    // matchmaking is refused with an error message instead. Posts the answer.
    void UpdateMembershipLockStatus(qvnID roomId, qvnRoomMembershipLockStatus status,
                                    Context* context, qvnRequest requestId);

    void SetMatchmakingLink(RoomMatchmakingLink* link);

private:
    Context* context_;
    std::mutex mutex_;
    std::shared_ptr<RoomState> current_;
    std::shared_ptr<RoomState> pending_;
    uint64_t lastAppliedRequestId_ = 0;
    RoomMatchmakingLink* matchmaking_ = nullptr;
};

}  // namespace Platform
}  // namespace QVN
