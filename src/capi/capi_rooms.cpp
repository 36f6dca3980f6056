// The request exports of rooms, room invitations and parties.

#include <memory>
#include <string>

#include "capi/capi_paging.h"
#include "capi/capi_support.h"
#include "features/rooms/roomrequests.h"
#include "qvn_Parties.h"
#include "qvn_Rooms.h"
#include "runtime/context.h"
#include "runtime/platformintegration.h"
#include "runtime/queueasyncresponsehandler.h"
#include "webapi/requests/requests.h"

namespace QVN {
namespace Platform {
namespace {

// The platform's flow for inviting users to a room.
class InvitableUserFlowRequest : public Request {
public:
    // The room ID is kept by value because Execute can run after the export has returned, for
    // instance when the Context is still initializing and holds the request.
    explicit InvitableUserFlowRequest(qvnID roomId) : roomId_(roomId) {}
    void Execute(Context* context, qvnRequest requestId) override {
        PlatformIntegration* platform = context->GetPlatform();
        // Must come before the call below, which would otherwise go through a null pointer.
        if (platform == nullptr) throw QVNPlatformException("Context has no platform back end");
        // Ownership of the handler moves to the back end, which reports the outcome through it.
        // The handler carries the message type and request ID, so the host can match the answer to
        // the ID it got from the export.
        platform->LaunchInvitableUserFlow(
            roomId_, std::make_unique<QueueAsyncResponseHandler>(
                         context, qvnMessage_Room_LaunchInvitableUserFlow, requestId));
    }

private:
    qvnID roomId_;
};

}  // namespace
}  // namespace Platform
}  // namespace QVN

using namespace QVN::Platform;

// ---- Rooms ---------------------------------------------------------------------------------

QVN_EXPORT qvnRequest qvn_Room_CreateAndJoinPrivate(qvnRoomJoinPolicy joinPolicy,
                                                    unsigned int maxUsers,
                                                    bool subscribeToUpdates) {
    // Only the unknown value is refused. For this enumeration that is 5, so 5 logs a line and
    // returns 0, while 7, though outside the enumeration, passes on to the builder.
    QVN_CHECK_ENUM(joinPolicy);
    return QVN_SUBMIT([&] {
        // maxUsers is not limited here; whatever the host passes, 0 included, reaches the builder.
        return MakeRoomCreateAndJoinPrivateRequest(joinPolicy, maxUsers, subscribeToUpdates);
    });
}

QVN_EXPORT qvnRequest qvn_Room_CreateAndJoinPrivate2(qvnRoomJoinPolicy joinPolicy,
                                                     unsigned int maxUsers,
                                                     qvnRoomOptionsHandle roomOptions) {
    QVN_CHECK_ENUM(joinPolicy);
    // This variant takes an options handle in place of the subscribe flag. The handle is not
    // tested, so null reaches the builder as null.
    return QVN_SUBMIT(
        [&] { return MakeRoomCreateAndJoinPrivate2Request(joinPolicy, maxUsers, roomOptions); });
}

QVN_EXPORT qvnRequest qvn_Room_CreateOrUpdateAndJoinNamed(const char* roomName,
                                                          qvnRoomJoinPolicy joinPolicy,
                                                          unsigned int maxUsers,
                                                          bool subscribeToUpdates) {
    // The policy is checked before the name, although the name is the first parameter. With a
    // policy of 5 and a null name, only the line for joinPolicy is logged.
    QVN_CHECK_ENUM(joinPolicy);
    QVN_CHECK_TEXT(roomName);
    return QVN_SUBMIT([&] {
        // Building a std::string from a null pointer is undefined, so this line relies on the text
        // check above. The string is a copy, independent of the host's buffer.
        return MakeRoomCreateOrUpdateAndJoinNamedRequest(std::string(roomName), joinPolicy,
                                                         maxUsers, subscribeToUpdates);
    });
}

QVN_EXPORT qvnRequest qvn_Room_Get(qvnID roomID) {
    // Zero is the one ID value refused here; whether a room with this ID exists is not looked at.
    QVN_CHECK_ID(roomID);
    return QVN_SUBMIT([&] { return MakeRoomGetRequest(roomID); });
}

QVN_EXPORT qvnRequest qvn_Room_GetCurrent(void) {
    // Nothing needs checking or capturing, so a return of 0 can only come from an exception caught
    // by the barrier.
    return QVN_SUBMIT([] { return MakeRoomGetCurrentRequest(); });
}

QVN_EXPORT qvnRequest qvn_Room_GetCurrentForUser(qvnID userID) {
    // The user must be named explicitly: 0 is refused and does not stand for the signed-in user.
    QVN_CHECK_ID(userID);
    return QVN_SUBMIT([&] { return MakeRoomGetCurrentForUserRequest(userID); });
}

QVN_EXPORT qvnRequest qvn_Room_GetInvitableUsers(void) {
    return QVN_SUBMIT([] { return MakeRoomGetInvitableUsersRequest(); });
}

QVN_EXPORT qvnRequest qvn_Room_GetInvitableUsers2(qvnRoomOptionsHandle roomOptions) {
    // A null options handle is not refused; it goes to the builder unchanged.
    return QVN_SUBMIT([&] { return MakeRoomGetInvitableUsers2Request(roomOptions); });
}

QVN_EXPORT qvnRequest qvn_Room_GetModeratedRooms(void) {
    return QVN_SUBMIT([] { return MakeRoomGetModeratedRoomsRequest(); });
}

QVN_EXPORT qvnRequest qvn_Room_GetNamedRooms(qvnID userID) {
    QVN_CHECK_ID(userID);
    return QVN_SUBMIT([&] { return MakeRoomGetNamedRoomsRequest(userID); });
}

QVN_EXPORT qvnRequest qvn_Room_GetSocialRooms(qvnID appID) {
    // The ID here is an application's, not a user's or a room's, but the same non-zero rule holds.
    QVN_CHECK_ID(appID);
    return QVN_SUBMIT([&] { return MakeRoomGetSocialRoomsRequest(appID); });
}

QVN_EXPORT qvnRequest qvn_Room_GetNextRoomArrayPage(qvnRoomArrayHandle handle) {
    // The next page's URL comes from the array handle, so the host must still own the array when
    // it calls this. The answer arrives under the paging type set here, whichever query produced
    // the array.
    return QVN_SUBMIT_NEXT_PAGE(handle, [](const std::string& url) {
        return MakePageRequest(url, qvnMessage_Room_GetNextRoomArrayPage);
    });
}

QVN_EXPORT qvnRequest qvn_Room_InviteUser(qvnID roomID, const char* inviteToken) {
    // The ID is checked before the token, so a call with room 0 and a null token logs only roomID.
    QVN_CHECK_ID(roomID);
    QVN_CHECK_TEXT(inviteToken);
    return QVN_SUBMIT([&] { return MakeRoomInviteUserRequest(roomID, inviteToken); });
}

QVN_EXPORT qvnRequest qvn_Room_Join(qvnID roomID, bool subscribeToUpdates) {
    QVN_CHECK_ID(roomID);
    // This builder takes the message type as an argument, so the type under which the join is
    // answered is chosen here.
    return QVN_SUBMIT(
        [&] { return MakeRoomJoinRequest(roomID, subscribeToUpdates, qvnMessage_Room_Join); });
}

QVN_EXPORT qvnRequest qvn_Room_Join2(qvnID roomID, qvnRoomOptionsHandle roomOptions) {
    QVN_CHECK_ID(roomID);
    // The builder for this variant takes no message type, unlike the one used by qvn_Room_Join.
    return QVN_SUBMIT([&] { return MakeRoomJoin2Request(roomID, roomOptions); });
}

QVN_EXPORT qvnRequest qvn_Room_KickUser(qvnID roomID, qvnID userID, int kickDurationSeconds) {
    // Room and user must both be non-zero. The duration is not checked, so zero and negative
    // values go to the builder too.
    QVN_CHECK_ID(roomID);
    QVN_CHECK_ID(userID);
    return QVN_SUBMIT([&] { return MakeRoomKickUserRequest(roomID, userID, kickDurationSeconds); });
}

QVN_EXPORT qvnRequest qvn_Room_LaunchInvitableUserFlow(qvnID roomID) {
    QVN_CHECK_ID(roomID);
    // The request class is defined above because this flow goes to the platform back end. The
    // pointer converts to std::unique_ptr<Request> when it is passed to SubmitRequest.
    return QVN_SUBMIT([&] { return std::make_unique<InvitableUserFlowRequest>(roomID); });
}

QVN_EXPORT qvnRequest qvn_Room_Leave(qvnID roomID) {
    QVN_CHECK_ID(roomID);
    return QVN_SUBMIT([&] { return MakeRoomLeaveRequest(roomID); });
}

QVN_EXPORT qvnRequest qvn_Room_SetDescription(qvnID roomID, const char* description) {
    QVN_CHECK_ID(roomID);
    // Null is refused, but an empty description is accepted and passed on.
    QVN_CHECK_TEXT(description);
    return QVN_SUBMIT([&] { return MakeRoomSetDescriptionRequest(roomID, description); });
}

QVN_EXPORT qvnRequest qvn_Room_UpdateDataStore(qvnID roomID, qvnKeyValuePair* data,
                                               unsigned int numItems) {
    QVN_CHECK_ID(roomID);
    // The pairs are passed as pointer and count without a test here. The builder reads its
    // arguments during this call, as the lambda runs before the export returns.
    return QVN_SUBMIT([&] { return MakeRoomUpdateDataStoreRequest(roomID, data, numItems); });
}

QVN_EXPORT qvnRequest qvn_Room_UpdateMembershipLockStatus(
    qvnID roomID, qvnRoomMembershipLockStatus membershipLockStatus) {
    QVN_CHECK_ID(roomID);
    // The refused value for this enumeration is 0, not 5 as for the join policy, so a
    // zero-initialized status is rejected.
    QVN_CHECK_ENUM(membershipLockStatus);
    return QVN_SUBMIT(
        [&] { return MakeRoomUpdateMembershipLockStatusRequest(roomID, membershipLockStatus); });
}

QVN_EXPORT qvnRequest qvn_Room_UpdateOwner(qvnID roomID, qvnID userID) {
    // Both IDs are needed; with both 0, only roomID is logged. Whether the user is in the room is
    // not examined here.
    QVN_CHECK_ID(roomID);
    QVN_CHECK_ID(userID);
    return QVN_SUBMIT([&] { return MakeRoomUpdateOwnerRequest(roomID, userID); });
}

QVN_EXPORT qvnRequest qvn_Room_UpdatePrivateRoomJoinPolicy(qvnID roomID,
                                                           qvnRoomJoinPolicy newJoinPolicy) {
    QVN_CHECK_ID(roomID);
    // The ID is tested first, so a bad policy is logged only once the room ID has passed.
    QVN_CHECK_ENUM(newJoinPolicy);
    return QVN_SUBMIT(
        [&] { return MakeRoomUpdatePrivateRoomJoinPolicyRequest(roomID, newJoinPolicy); });
}

// ---- Room invitations ----------------------------------------------------------------------

QVN_EXPORT qvnRequest qvn_Notification_GetRoomInvites(void) {
    return QVN_SUBMIT([] { return MakeNotificationGetRoomInvitesRequest(); });
}

QVN_EXPORT qvnRequest qvn_Notification_GetNextRoomInviteNotificationArrayPage(
    qvnRoomInviteNotificationArrayHandle handle) {
    // Invitations page by URL like rooms do, but with a message type of their own, so the host can
    // tell which kind of array to read.
    return QVN_SUBMIT_NEXT_PAGE(handle, [](const std::string& url) {
        return MakePageRequest(url, qvnMessage_Notification_GetNextRoomInviteNotificationArrayPage);
    });
}

QVN_EXPORT qvnRequest qvn_Notification_MarkAsRead(qvnID notificationID) {
    // A notification ID of 0 is refused; it does not mean all notifications.
    QVN_CHECK_ID(notificationID);
    return QVN_SUBMIT([&] { return MakeNotificationMarkAsReadRequest(notificationID); });
}

// ---- Parties -------------------------------------------------------------------------------

QVN_EXPORT qvnRequest qvn_Party_Create(void) {
    return QVN_SUBMIT([] { return MakePartyCreateRequest(); });
}

QVN_EXPORT qvnRequest qvn_Party_GatherInApplication(qvnID partyID, qvnID appID) {
    // The party and the application are checked in parameter order, and either being 0 stops the
    // call before a request exists.
    QVN_CHECK_ID(partyID);
    QVN_CHECK_ID(appID);
    return QVN_SUBMIT([&] { return MakePartyGatherInApplicationRequest(partyID, appID); });
}

QVN_EXPORT qvnRequest qvn_Party_Get(qvnID partyID) {
    QVN_CHECK_ID(partyID);
    return QVN_SUBMIT([&] { return MakePartyGetRequest(partyID); });
}

QVN_EXPORT qvnRequest qvn_Party_GetCurrent(void) {
    return QVN_SUBMIT([] { return MakePartyGetCurrentRequest(); });
}

QVN_EXPORT qvnRequest qvn_Party_GetCurrentForUser(qvnID userID) {
    // As with rooms, 0 is refused; the caller's own party has a separate export without an
    // argument.
    QVN_CHECK_ID(userID);
    return QVN_SUBMIT([&] { return MakePartyGetCurrentForUserRequest(userID); });
}

QVN_EXPORT qvnRequest qvn_Party_Invite(qvnID partyID, qvnID userID) {
    // The first zero ID ends the call, so at most one line is logged for a bad invitation.
    QVN_CHECK_ID(partyID);
    QVN_CHECK_ID(userID);
    return QVN_SUBMIT([&] { return MakePartyInviteRequest(partyID, userID); });
}

QVN_EXPORT qvnRequest qvn_Party_Join(qvnID partyID) {
    QVN_CHECK_ID(partyID);
    return QVN_SUBMIT([&] { return MakePartyJoinRequest(partyID); });
}

QVN_EXPORT qvnRequest qvn_Party_Leave(qvnID partyID) {
    // The party to leave must be named; 0 does not fall back to the current one.
    QVN_CHECK_ID(partyID);
    return QVN_SUBMIT([&] { return MakePartyLeaveRequest(partyID); });
}
