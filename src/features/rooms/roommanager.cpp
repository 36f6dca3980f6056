/*
 * Tracks the user's current room from request results and notifications, and runs the join, leave
 * and membership-lock calls. Messages enter through OnRoomMessage or
 * OnCreateAndEnqueueRoomMessage, which unpack the room for UpdateRoom; that method drops the copy,
 * parks it as pending or makes it current. The manager's mutex guards both room pointers, the
 * request mark and the matchmaking link; a RoomState's own mutex is taken inside it or alone.
 * Because std::mutex is not recursive, no method here holds it while calling UpdateRoom, and the
 * link must not call back into the manager.
 */
#include "features/rooms/roommanager.h"

#include <utility>

#include "base/error.h"
#include "base/helpers.h"
#include "base/log.h"
#include "messages/deserialize.h"
#include "messages/message.h"
#include "messages/unitymode.h"
#include "models/matchmaking.h"
#include "models/room.h"
#include "runtime/context.h"
#include "runtime/queueasyncresponsehandler.h"
#include "webapi/httprequest.h"

namespace QVN {
namespace Platform {

namespace {

constexpr qvnMessageType kCreateAndEnqueueRoom = static_cast<qvnMessageType>(0x604C5DC8);
constexpr qvnMessageType kCreateAndEnqueueRoom2 = static_cast<qvnMessageType>(0x295BEADB);

std::string Id(qvnID id) {
    return ToString(static_cast<uint64_t>(id));
}

}  // namespace

// ---- RoomState -----------------------------------------------------------------------------

bool RoomState::ContainsUser(uint64_t userId) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return userIds_.count(userId) != 0;
}

std::set<uint64_t> RoomState::GetUserIDs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return userIds_;
}

uint64_t RoomState::GetOwnerID() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ownerId_;
}

uint32_t RoomState::GetVersion() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return version_;
}

// Replaces all three values under one lock, though two getter calls in a row may still straddle an
// update. There is no version check here: UpdateRoom compares versions first. Owner 0 means the
// room came without one.
void RoomState::Update(const Room& room) {
    std::set<uint64_t> ids;
    for (const User& user : room.users_.data_) ids.insert(user.id_);
    std::lock_guard<std::mutex> lock(mutex_);
    userIds_.swap(ids);
    ownerId_ = room.has_owner_ ? room.owner_.id_ : 0;
    version_ = room.version_;
}

// ---- RoomManager ---------------------------------------------------------------------------

std::shared_ptr<RoomState> RoomManager::GetCurrentRoomState() {
    std::lock_guard<std::mutex> lock(mutex_);
    return current_;
}

std::shared_ptr<RoomState> RoomManager::GetPendingRoomState() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_;
}

// The link is not owned. Calls to it are made under mutex_, so once this returns, the link it
// replaced is no longer in use.
void RoomManager::SetMatchmakingLink(RoomMatchmakingLink* link) {
    std::lock_guard<std::mutex> lock(mutex_);
    matchmaking_ = link;
}

void RoomManager::OnRoomMessage(const qvnMessage* message) {
    std::unique_ptr<qvnMessage> twin;
    // In Unity mode the payload may be text, so it is parsed into a message with the same type and
    // request id. twin owns that copy and must outlive the UpdateRoom call, which reads the room
    // inside it.
    if (message != nullptr && unityMode.load() && message->IsStringMessage()) {
        twin = DeserializeToMessage(message->GetType(), message->GetString(),
                                    message->GetRequestID(), false);
        message = twin.get();
    }
    if (message == nullptr || message->IsError()) {
        Log(__FILE__, "Not a valid message with a room object");
        return;
    }
    if (!message->IsRoomMessage()) {
        Log(__FILE__, "Message doesn't contain a valid room object");
        return;
    }
    UpdateRoom(*message->GetRoom(), message->GetRequestID(), message->GetType());
}

void RoomManager::OnCreateAndEnqueueRoomMessage(const qvnMessage* message) {
    if (message == nullptr) return;
    const qvnMessageType type = message->GetType();
    if (type != kCreateAndEnqueueRoom && type != kCreateAndEnqueueRoom2) return;
    if (message->IsError()) {
        Log(__FILE__, "Not a valid message with a room object");
        return;
    }
    const MatchmakingEnqueueResultAndRoom* payload = nullptr;
    try {
        payload = message->GetMatchmakingEnqueueResultAndRoom();
    } catch (const QVNPlatformException&) {
        payload = nullptr;
    }
    if (payload == nullptr) {
        Log(__FILE__, "Message doesn't contain a valid room object");
        return;
    }
    UpdateRoom(payload->viewer_room_, message->GetRequestID(), type);
}

void RoomManager::UpdateRoom(const Room& room, qvnRequest requestId, qvnMessageType messageType) {
    const bool notification = messageType == qvnMessage_Notification_Room_RoomUpdate;
    std::lock_guard<std::mutex> lock(mutex_);
    // With a mark of 12, a result of request 11 is dropped, while another message of request 12
    // still gets through.
    if (requestId < lastAppliedRequestId_) return;
    if (current_ && current_->GetRoomID() == room.id_ && room.version_ < current_->GetVersion()) {
        return;
    }
    // Without a current room, a notification does not put the user in one; it waits as pending for
    // a request result. A fresh state has version 0, so its first copy passes the version test.
    if (!current_ && notification) {
        if (!pending_ || pending_->GetRoomID() != room.id_) {
            pending_ = std::make_shared<RoomState>(room.id_);
        }
        if (room.version_ >= pending_->GetVersion()) pending_->Update(room);
        return;
    }
    const uint64_t userId = context_ != nullptr ? context_->GetUserId() : 0;
    if (current_ && current_->GetRoomID() == room.id_) {
        // A copy of the current room that does not list the user means the user is out of it, so
        // the state is dropped instead of updated.
        bool member = false;
        for (const User& user : room.users_.data_) member = member || user.id_ == userId;
        if (!member) {
            Log(__FILE__, "User not in room %llu", static_cast<unsigned long long>(room.id_));
            current_.reset();
            return;
        }
    }
    // A notification can overtake the result it belongs to. If pending holds version 7 and the
    // result carries 5, the pending state becomes current as it is and the older member list is
    // not applied.
    if (!current_ && pending_ && pending_->GetRoomID() == room.id_ &&
        pending_->GetVersion() > room.version_) {
        current_ = std::move(pending_);
        pending_.reset();
    } else {
        if (!current_ || current_->GetRoomID() != room.id_) {
            // The old room must be reported before current_ is replaced, because its id is read
            // from there.
            if (current_ && matchmaking_ != nullptr)
                matchmaking_->OnRoomLeft(current_->GetRoomID());
            current_ = std::make_shared<RoomState>(room.id_);
            pending_.reset();
        }
        if (room.version_ >= current_->GetVersion()) current_->Update(room);
    }
    if (!room.trace_id_.empty() && !room.pool_key_.empty() && matchmaking_ != nullptr) {
        // Ownership is read from current_, not from room, so a promoted pending state supplies its
        // newer owner.
        const bool owner = current_->GetOwnerID() == userId;
        matchmaking_->OnRoomUpdated(current_->GetRoomID(), room.trace_id_, room.pool_key_, owner);
    }
    // Notifications leave the mark alone, so they cannot cause a request's result to be dropped as
    // old.
    if (!notification) lastAppliedRequestId_ = requestId;
}

void RoomManager::Join(qvnID roomId, bool subscribeToUpdates, const std::string& dataStoreJson,
                       qvnMessageType messageType, qvnRequest requestId) {
    HttpRequest request(kHttpPost, "room_join", messageType);
    request.params_["room_id"] = Id(roomId);
    request.params_["send_updates"] = subscribeToUpdates ? "1" : "0";
    if (!dataStoreJson.empty()) request.params_["data_store"] = dataStoreJson;
    {
        // The lock ends before the web call, which would otherwise block readers of the room state
        // and then deadlock in OnRoomMessage. The two trace parameters are sent together or not at
        // all.
        std::lock_guard<std::mutex> lock(mutex_);
        std::string traceId;
        std::string roomTraceId;
        if (matchmaking_ != nullptr && matchmaking_->GetJoinTrace(roomId, &traceId, &roomTraceId) &&
            !roomTraceId.empty()) {
            request.params_["trace_id"] = traceId;
            request.params_["room_trace_id"] = roomTraceId;
        }
    }
    std::unique_ptr<qvnMessage> message = request.ExecuteAndGetMessage(context_, requestId);
    if (message == nullptr) return;
    // Applied before posting, so the state is current when the host gets the answer, and because
    // posting gives the message away.
    if (!message->IsError()) OnRoomMessage(message.get());
    context_->PostMessage(std::move(message));
}

void RoomManager::Leave(qvnID roomId, qvnRequest requestId) {
    HttpRequest request(kHttpPost, "room_leave", qvnMessage_Room_Leave);
    request.params_["room_id"] = Id(roomId);
    std::unique_ptr<qvnMessage> message = request.ExecuteAndGetMessage(context_, requestId);
    if (message == nullptr) return;
    if (!message->IsError()) {
        std::lock_guard<std::mutex> lock(mutex_);
        // If request 15 has already set the room, the late answer to leave request 12 must not
        // clear it.
        if (current_ && current_->GetRoomID() == roomId && lastAppliedRequestId_ < requestId) {
            if (matchmaking_ != nullptr) matchmaking_->OnRoomLeft(roomId);
            Log(__FILE__, "Left room %llu", static_cast<unsigned long long>(roomId));
            current_.reset();
        } else {
            Log(__FILE__,
                "Called qvn_Room_Leave(%llu) without explicitly joining or creating the room "
                "first",
                static_cast<unsigned long long>(roomId));
        }
    }
    context_->PostMessage(std::move(message));
}

void RoomManager::UpdateMembershipLockStatus(qvnID roomId, qvnRoomMembershipLockStatus status,
                                             Context* context, qvnRequest requestId) {
    HttpRequest request(kHttpPost, "room_update_membership_lockdown",
                        qvnMessage_Room_UpdateMembershipLockStatus);
    request.params_["room_id"] = Id(roomId);
    if (status == qvnRoomMembershipLockStatus_Lock) {
        bool refused = false;
        {
            // Only the question to the link needs the lock; the refusal is answered after its
            // release, and no web call is made.
            std::lock_guard<std::mutex> lock(mutex_);
            refused = matchmaking_ != nullptr && matchmaking_->IsRoomEnqueued();
        }
        if (refused) {
            QueueAsyncResponseHandler(context, qvnMessage_Room_UpdateMembershipLockStatus,
                                      requestId)
                .OnError(Error(8,
                               "Cannot lock a room enqueued in a matchmaking pool.  Cancel the "
                               "room out of the pool before locking.",
                               -1, ""));
            return;
        }
        request.params_["lockdown_membership"] = "1";
    } else if (status == qvnRoomMembershipLockStatus_Unlock) {
        request.params_["lockdown_membership"] = "0";
    }
    std::unique_ptr<qvnMessage> message = request.ExecuteAndGetMessage(context, requestId);
    if (message != nullptr) context->PostMessage(std::move(message));
}

}  // namespace Platform
}  // namespace QVN
