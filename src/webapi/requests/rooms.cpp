// Builders of the room and party reads and writes that need no local room state. The calls
// that change the user's current room are built by the room manager (features/rooms).

#include "base/helpers.h"
#include "enums/enums.h"
#include "webapi/requests/fieldlists.h"
#include "webapi/requests/requests.h"

namespace QVN {
namespace Platform {

namespace {

// A null pointer becomes an empty string, because building a std::string from null is undefined
// behaviour. A null token or description is therefore still sent, as a parameter with an empty
// value.
std::string Text(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// The cast hands ToString an unsigned 64-bit value, so an id is written in decimal with no sign.
std::string Id(qvnID id) {
    return ToString(static_cast<uint64_t>(id));
}

// Reads name the fields they want back in the "fields" parameter. The message type travels with
// the request, and several builders below differ from each other only in that type.
std::unique_ptr<HttpRequest> Get(std::string path, qvnMessageType type, const std::string& fields) {
    auto request = std::make_unique<HttpRequest>(kHttpGet, std::move(path), type);
    request->params_["fields"] = fields;
    return request;
}

// Starts with no parameters; the write builders below add their own to params_ before they return
// the request.
std::unique_ptr<HttpRequest> Post(std::string path, qvnMessageType type) {
    return std::make_unique<HttpRequest>(kHttpPost, std::move(path), type);
}

// Asks for the party as an object nested in a user: the path of such a read names the user, and
// the braces hold the fields wanted from that user's party.
std::string CurrentPartyFields() {
    return "current_party{" + FieldLists::PartyFields() + "}";
}

}  // namespace

// ---- Rooms ---------------------------------------------------------------------------------

std::unique_ptr<HttpRequest> MakeRoomGetRequest(qvnID roomID) {
    // The room id alone is the path, so room 42 is read from "42". The kind of object is not in
    // the path; only the message type and the fields tell this from a party read.
    return Get(Id(roomID), qvnMessage_Room_Get, FieldLists::RoomFields());
}

// Here the id is a user's, so the room fields must be nested in current_room{...}; asked for bare,
// they would be fields of the user.
std::unique_ptr<HttpRequest> MakeRoomGetCurrentForUserRequest(qvnID userID) {
    return Get(Id(userID), qvnMessage_Room_GetCurrentForUser,
               "current_room{" + FieldLists::RoomFields() + "}");
}

std::unique_ptr<HttpRequest> MakeRoomGetModeratedRoomsRequest() {
    return Get("application/moderated_rooms", qvnMessage_Room_GetModeratedRooms,
               FieldLists::RoomFields());
}

std::unique_ptr<HttpRequest> MakeRoomGetNamedRoomsRequest(qvnID userID) {
    return Get(Id(userID) + "/named_rooms", qvnMessage_Room_GetNamedRooms,
               FieldLists::RoomFields());
}

std::unique_ptr<HttpRequest> MakeRoomGetSocialRoomsRequest(qvnID appID) {
    // Same list name as in MakeRoomGetModeratedRoomsRequest, but under an explicit application id:
    // id 7 gives "7/moderated_rooms" instead of "application/moderated_rooms".
    return Get(Id(appID) + "/moderated_rooms", qvnMessage_Room_GetSocialRooms,
               FieldLists::RoomFields());
}

// Adds "token" to the usual user fields. MakeRoomInviteUserRequest sends a parameter of the same
// name along with the room id.
std::unique_ptr<HttpRequest> MakeRoomGetInvitableUsersRequest() {
    return Get("me/invitable_users", qvnMessage_Room_GetInvitableUsers,
               FieldLists::UserFields() + ",token");
}

// Null options, or options left at zero and false, give the same path and fields as
// MakeRoomGetInvitableUsersRequest, under a different message type.
std::unique_ptr<HttpRequest> MakeRoomGetInvitableUsers2Request(const qvnRoomOptions* options) {
    auto request = Get("me/invitable_users", qvnMessage_Room_GetInvitableUsers2,
                       FieldLists::UserFields() + ",token");
    if (options != nullptr) {
        HttpParams& params = request->params_;
        // Zero means "not set" for the ids, numbers and enums here, and such a parameter is left
        // out. With only roomId 5 and maxUserResults 20 set, the request gains room_id=5 and
        // max_users=20 and nothing else.
        if (options->roomId != 0) params["room_id"] = Id(options->roomId);
        if (options->ordering != 0) params["ordering"] = EnumToString(options->ordering);
        // False is expressed by leaving the parameter out; "false" is not sent.
        if (options->excludeRecentlyMet) params["exclude_recently_met"] = "true";
        if (options->maxUserResults != 0) params["max_users"] = ToString(options->maxUserResults);
        if (options->recentlyMetTimeWindow != 0) {
            params["time_window"] = EnumToString(options->recentlyMetTimeWindow);
        }
    }
    return request;
}

std::unique_ptr<HttpRequest> MakeRoomInviteUserRequest(qvnID roomID, const char* inviteToken) {
    auto request = Post("room_invite", qvnMessage_Room_InviteUser);
    request->params_["room_id"] = Id(roomID);
    request->params_["token"] = Text(inviteToken);
    return request;
}

std::unique_ptr<HttpRequest> MakeRoomUpdatePrivateRoomJoinPolicyRequest(
    qvnID roomID, qvnRoomJoinPolicy newJoinPolicy) {
    auto request = Post("room_update_join_policy", qvnMessage_Room_UpdatePrivateRoomJoinPolicy);
    request->params_["room_id"] = Id(roomID);
    // The policy is sent as text and without a zero check, unlike the optional enums above, since
    // a policy change has to carry a value.
    request->params_["join_policy"] = EnumToString(newJoinPolicy);
    return request;
}

std::unique_ptr<HttpRequest> MakeRoomSetDescriptionRequest(qvnID roomID, const char* description) {
    auto request = Post("room_update_description", qvnMessage_Room_SetDescription);
    request->params_["room_id"] = Id(roomID);
    request->params_["description"] = Text(description);
    return request;
}

// Both ids go in the parameters: the room to change and the user named as its owner.
std::unique_ptr<HttpRequest> MakeRoomUpdateOwnerRequest(qvnID roomID, qvnID userID) {
    auto request = Post("room_update_owner", qvnMessage_Room_UpdateOwner);
    request->params_["room_id"] = Id(roomID);
    request->params_["user_id"] = Id(userID);
    return request;
}

std::unique_ptr<HttpRequest> MakeRoomUpdateDataStoreRequest(qvnID roomID,
                                                            const qvnKeyValuePair* pairs,
                                                            uint32_t count) {
    // All pairs are turned into one JSON string, which becomes a single parameter. The request
    // owns that text and keeps no pointer to the caller's array.
    std::string store = MakeDataStoreJson(pairs, count);
    auto request = Post("room_update_data_store", qvnMessage_Room_UpdateDataStore);
    request->params_["room_id"] = Id(roomID);
    request->params_["data_store"] = std::move(store);
    return request;
}

// ---- Parties -------------------------------------------------------------------------------

std::unique_ptr<HttpRequest> MakePartyGetRequest(qvnID partyID) {
    return Get(Id(partyID), qvnMessage_Party_Get, FieldLists::PartyFields());
}

// "me" stands in the path where MakePartyGetCurrentForUserRequest puts a user id; both ask for the
// same nested fields.
std::unique_ptr<HttpRequest> MakePartyGetCurrentRequest() {
    return Get("me", qvnMessage_Party_GetCurrent, CurrentPartyFields());
}

std::unique_ptr<HttpRequest> MakePartyGetCurrentForUserRequest(qvnID userID) {
    return Get(Id(userID), qvnMessage_Party_GetCurrentForUser, CurrentPartyFields());
}

// Takes no arguments and adds no parameters, so the path is all that the request says.
std::unique_ptr<HttpRequest> MakePartyCreateRequest() {
    return Post("party_create", qvnMessage_Party_Create);
}

std::unique_ptr<HttpRequest> MakePartyJoinRequest(qvnID partyID) {
    auto request = Post("party_join", qvnMessage_Party_Join);
    request->params_["party_id"] = Id(partyID);
    return request;
}

// The party is named explicitly, as in a join, so the caller must know its id.
std::unique_ptr<HttpRequest> MakePartyLeaveRequest(qvnID partyID) {
    auto request = Post("party_leave", qvnMessage_Party_Leave);
    request->params_["party_id"] = Id(partyID);
    return request;
}

std::unique_ptr<HttpRequest> MakePartyInviteRequest(qvnID partyID, qvnID userID) {
    auto request = Post("party_invite", qvnMessage_Party_Invite);
    request->params_["party_id"] = Id(partyID);
    // The key is "invited_user_id" here, while the owner change above uses "user_id"; the two are
    // not interchangeable.
    request->params_["invited_user_id"] = Id(userID);
    return request;
}

std::unique_ptr<HttpRequest> MakePartyGatherInApplicationRequest(qvnID partyID, qvnID appID) {
    auto request = Post("party_gather_in_application", qvnMessage_Party_GatherInApplication);
    request->params_["party_id"] = Id(partyID);
    request->params_["application_id"] = Id(appID);
    return request;
}

}  // namespace Platform
}  // namespace QVN
