#pragma once

// The room calls that change the user's current room, built for the room exports. Their
// answers reach the room manager before the host: create, create-or-update and kick run as a
// RoomHttpRequest whose result is offered to RoomManager::OnRoomMessage; join, leave and
// membership lock run inside the room manager. The builders copy what they need from their
// arguments and options; a data store whose value is not a string raises (see
// MakeDataStoreJson), so nothing is queued.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "qvn_Enums.h"
#include "qvn_MessageType.h"
#include "qvn_Types.h"
#include "runtime/optionsrecords.h"
#include "runtime/request.h"
#include "webapi/httprequest.h"

namespace QVN {
namespace Platform {

// A web-API call whose message is handed to a callback before it is posted.
class RoomHttpRequest : public Request {
public:
    using Callback = std::function<void(Context*, const qvnMessage*, qvnRequest)>;
    RoomHttpRequest(std::unique_ptr<HttpRequest> request, Callback callback)
        : request_(std::move(request)), callback_(std::move(callback)) {}
    void Execute(Context* context, qvnRequest requestId) override;
    const HttpRequest& Call() const { return *request_; }

private:
    std::unique_ptr<HttpRequest> request_;
    Callback callback_;
};

std::unique_ptr<RoomHttpRequest> MakeRoomCreateAndJoinPrivateRequest(qvnRoomJoinPolicy joinPolicy,
                                                                     uint32_t maxUsers,
                                                                     bool subscribeToUpdates);
std::unique_ptr<RoomHttpRequest> MakeRoomCreateAndJoinPrivate2Request(
    qvnRoomJoinPolicy joinPolicy, uint32_t maxUsers, const qvnRoomOptions* options);
std::unique_ptr<RoomHttpRequest> MakeRoomCreateOrUpdateAndJoinNamedRequest(
    const std::string& roomName, qvnRoomJoinPolicy joinPolicy, uint32_t maxUsers,
    bool subscribeToUpdates);
// POST "matchmaking_create_and_join_room": "max_users", "pool", "send_updates".
std::unique_ptr<RoomHttpRequest> MakeMatchmakingCreateRoomRequest(const std::string& pool,
                                                                  uint32_t maxUsers,
                                                                  bool subscribeToUpdates);
// The same with "send_updates" "1" always and, with options, their room settings and data store.
std::unique_ptr<RoomHttpRequest> MakeMatchmakingCreateRoom2Request(
    const std::string& pool, const qvnMatchmakingOptions* options);
std::unique_ptr<RoomHttpRequest> MakeRoomKickUserRequest(qvnID roomId, qvnID userId,
                                                         int32_t kickDurationSeconds);
std::unique_ptr<Request> MakeRoomJoinRequest(qvnID roomId, bool subscribeToUpdates,
                                             qvnMessageType messageType);
std::unique_ptr<Request> MakeRoomJoin2Request(qvnID roomId, const qvnRoomOptions* options);
std::unique_ptr<Request> MakeRoomLeaveRequest(qvnID roomId);
// Null for status 0.
std::unique_ptr<Request> MakeRoomUpdateMembershipLockStatusRequest(
    qvnID roomId, qvnRoomMembershipLockStatus status);
// GET "me" with the current room; its answer does not touch the room state.
std::unique_ptr<HttpRequest> MakeRoomGetCurrentRequest();

}  // namespace Platform
}  // namespace QVN
