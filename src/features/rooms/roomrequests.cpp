/*
 * Turns room calls into requests that run later on a Context. Parameters are converted to text
 * while building, and the room manager is looked up only when the request runs. Calls made through
 * RoomCall are plain POSTs whose message passes through OfferToRoomManager on its way to the host.
 * Join, leave and membership lock are instead small functions that capture their arguments by
 * value and call the manager, which does its own web call and posting.
 */
#include "features/rooms/roomrequests.h"

#include <utility>

#include "base/error.h"
#include "base/helpers.h"
#include "enums/enums.h"
#include "features/rooms/roommanager.h"
#include "messages/message.h"
#include "runtime/context.h"
#include "webapi/requests/fieldlists.h"
#include "webapi/requests/requests.h"

namespace QVN {
namespace Platform {

namespace {

std::string Id(qvnID id) {
    return ToString(static_cast<uint64_t>(id));
}

// A missing context or manager raises when the request runs, so callers can use the returned
// reference without a check.
RoomManager& Rooms(Context* context) {
    RoomManager* rooms = context != nullptr ? context->GetRoomManager() : nullptr;
    if (rooms == nullptr) throw QVNPlatformException("Context has no room manager");
    return *rooms;
}

// The id parameter goes unused because the manager takes the request id from the message itself.
// Error messages are offered too; OnRoomMessage logs and ignores them.
void OfferToRoomManager(Context* context, const qvnMessage* message, qvnRequest /*requestId*/) {
    Rooms(context).OnRoomMessage(message);
}

std::unique_ptr<RoomHttpRequest> RoomCall(std::string path, qvnMessageType type,
                                          HttpParams params) {
    auto request = std::make_unique<HttpRequest>(kHttpPost, std::move(path), type);
    request->params_ = std::move(params);
    return std::make_unique<RoomHttpRequest>(std::move(request), &OfferToRoomManager);
}

// The signed 32-bit form of a count.
std::string Count(uint32_t count) {
    // So 8 goes out as "8", and 4294967295, which has all 32 bits set, as "-1".
    return ToString(static_cast<int32_t>(count));
}

}  // namespace

// The callback only borrows the message and must run before PostMessage, which takes ownership. It
// runs for error messages as well. If the callback raises, the message is not posted; if the call
// yields no message, neither step happens.
void RoomHttpRequest::Execute(Context* context, qvnRequest requestId) {
    std::unique_ptr<qvnMessage> message = request_->ExecuteAndGetMessage(context, requestId);
    if (message == nullptr) return;
    callback_(context, message.get(), requestId);
    context->PostMessage(std::move(message));
}

std::unique_ptr<RoomHttpRequest> MakeRoomCreateAndJoinPrivateRequest(qvnRoomJoinPolicy joinPolicy,
                                                                     uint32_t maxUsers,
                                                                     bool subscribeToUpdates) {
    return RoomCall("room_private_create_and_join", qvnMessage_Room_CreateAndJoinPrivate,
                    {{"join_policy", EnumToString(joinPolicy)},
                     {"max_users", Count(maxUsers)},
                     {"send_updates", subscribeToUpdates ? "1" : "0"}});
}

std::unique_ptr<RoomHttpRequest> MakeRoomCreateAndJoinPrivate2Request(
    qvnRoomJoinPolicy joinPolicy, uint32_t maxUsers, const qvnRoomOptions* options) {
    // Without options, send_updates and data_store are left out of the call rather than sent with
    // a default. turnOffUpdates is the inverse of the parameter: true gives "0".
    HttpParams params{{"join_policy", EnumToString(joinPolicy)}, {"max_users", Count(maxUsers)}};
    if (options != nullptr) {
        params["send_updates"] = options->turnOffUpdates ? "0" : "1";
        params["data_store"] = MakeDataStoreJson(options->dataStore);
    }
    return RoomCall("room_private_create_and_join", qvnMessage_Room_CreateAndJoinPrivate2,
                    std::move(params));
}

std::unique_ptr<RoomHttpRequest> MakeRoomCreateOrUpdateAndJoinNamedRequest(
    const std::string& roomName, qvnRoomJoinPolicy joinPolicy, uint32_t maxUsers,
    bool subscribeToUpdates) {
    return RoomCall("room_named_create_or_update_and_join",
                    qvnMessage_Room_CreateOrUpdateAndJoinNamed,
                    {{"name", roomName},
                     {"join_policy", EnumToString(joinPolicy)},
                     {"max_users", Count(maxUsers)},
                     {"send_updates", subscribeToUpdates ? "1" : "0"}});
}

std::unique_ptr<RoomHttpRequest> MakeMatchmakingCreateRoomRequest(const std::string& pool,
                                                                  uint32_t maxUsers,
                                                                  bool subscribeToUpdates) {
    return RoomCall("matchmaking_create_and_join_room", qvnMessage_Matchmaking_CreateRoom,
                    {{"max_users", Count(maxUsers)},
                     {"pool", pool},
                     {"send_updates", subscribeToUpdates ? "1" : "0"}});
}

std::unique_ptr<RoomHttpRequest> MakeMatchmakingCreateRoom2Request(
    const std::string& pool, const qvnMatchmakingOptions* options) {
    HttpParams params{{"pool", pool}, {"send_updates", "1"}};
    if (options != nullptr) {
        // Zero users and the Unknown policy stand for "not set", so each is omitted on its own: a
        // count of 0 with a known policy sends join_policy but no max_users.
        if (options->createRoomMaxUsers != 0)
            params["max_users"] = Count(options->createRoomMaxUsers);
        if (options->createRoomJoinPolicy != qvnRoomJoinPolicy_Unknown) {
            params["join_policy"] = EnumToString(options->createRoomJoinPolicy);
        }
        params["data_store"] = MakeDataStoreJson(options->createRoomDataStore);
    }
    return RoomCall("matchmaking_create_and_join_room", qvnMessage_Matchmaking_CreateRoom2,
                    std::move(params));
}

std::unique_ptr<RoomHttpRequest> MakeRoomKickUserRequest(qvnID roomId, qvnID userId,
                                                         int32_t kickDurationSeconds) {
    return RoomCall(
        "room_kick", qvnMessage_Room_KickUser,
        {{"room_id", Id(roomId)}, {"user_id", Id(userId)}, {"ttl", ToString(kickDurationSeconds)}});
}

std::unique_ptr<Request> MakeRoomJoinRequest(qvnID roomId, bool subscribeToUpdates,
                                             qvnMessageType messageType) {
    return std::make_unique<FunctionCallRequest>(
        [roomId, subscribeToUpdates, messageType](Context* context, qvnRequest requestId) {
            // The empty text makes Join leave out data_store.
            Rooms(context).Join(roomId, subscribeToUpdates, std::string(), messageType, requestId);
        });
}

std::unique_ptr<Request> MakeRoomJoin2Request(qvnID roomId, const qvnRoomOptions* options) {
    // The JSON is made now and captured by value, so the request does not depend on the caller's
    // options still existing when it runs.
    std::string dataStore = options != nullptr ? MakeDataStoreJson(options->dataStore) : "";
    return std::make_unique<FunctionCallRequest>(
        [roomId, dataStore](Context* context, qvnRequest requestId) {
            Rooms(context).Join(roomId, true, dataStore, qvnMessage_Room_Join2, requestId);
        });
}

std::unique_ptr<Request> MakeRoomLeaveRequest(qvnID roomId) {
    return std::make_unique<FunctionCallRequest>([roomId](Context* context, qvnRequest requestId) {
        Rooms(context).Leave(roomId, requestId);
    });
}

std::unique_ptr<Request> MakeRoomUpdateMembershipLockStatusRequest(
    qvnID roomId, qvnRoomMembershipLockStatus status) {
    // No request is built for this status, since UpdateMembershipLockStatus would send the call
    // without lockdown_membership. Callers have to handle the null.
    if (status == qvnRoomMembershipLockStatus_Unknown) return nullptr;
    return std::make_unique<FunctionCallRequest>(
        [roomId, status](Context* context, qvnRequest requestId) {
            // Unlike Join and Leave, which use the manager's own context, this method executes and
            // posts through the context it is given.
            Rooms(context).UpdateMembershipLockStatus(roomId, status, context, requestId);
        });
}

std::unique_ptr<HttpRequest> MakeRoomGetCurrentRequest() {
    auto request = std::make_unique<HttpRequest>(kHttpGet, "me", qvnMessage_Room_GetCurrent);
    // Asks for the room as a nested field of the user, with the wanted room fields listed inside
    // the braces.
    request->params_["fields"] = "current_room{" + FieldLists::RoomFields() + "}";
    return request;
}

}  // namespace Platform
}  // namespace QVN
