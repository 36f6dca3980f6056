/* Rooms: the requests that create, join, leave, read and change rooms, invite and kick
 * users and read room invitations, and the accessors of room records.
 *
 * Every accessor takes the handle of its record first and reads it without changing it; texts
 * and handles it returns belong to the message and stay valid until qvn_FreeMessage. A null
 * handle logs "<export>: got a null handle, returning a zero value" and returns the zero value
 * given in the accessor's comment. */
#ifndef QVN_ROOMS_H
#define QVN_ROOMS_H

#include "qvn_Enums.h"
#include "qvn_Handles.h"
#include "qvn_KeyValuePair.h"
#include "qvn_Options.h"
#include "qvn_Types.h"

/* Requests. Each returns at once with the id of its request (0 when nothing was queued) and
 * posts one message of the type named in its comment later, with that id; a failure arrives as
 * an error message of the same type. An ID argument of 0 logs "<export>: <argument> was zero,
 * which is not a valid ID, ignoring request", an enumeration argument at its unknown value logs
 * "<export>: got an invalid enum value for <argument>, ignoring request", and a null text that
 * must be given logs "<export>: <argument> was null, ignoring request"; each returns 0 (only the
 * first bad argument is logged). Texts, pairs and options records are copied before the export
 * returns.
 *
 * Create, join, kick and update results (and room-update notifications) keep the library's idea
 * of the user's current room, applied in request order: a result of an older request than the
 * last one applied leaves it unchanged, and still reaches the host. */

/* Creates a private room and joins it. Answer: qvnMessage_Room_CreateAndJoinPrivate (Room). */
QVN_EXPORT qvnRequest qvn_Room_CreateAndJoinPrivate(qvnRoomJoinPolicy joinPolicy,
                                                    unsigned int maxUsers, bool subscribeToUpdates);

/* As above; `roomOptions` (may be null) gives the data store and whether updates are sent.
 * Answer: qvnMessage_Room_CreateAndJoinPrivate2 (Room). */
QVN_EXPORT qvnRequest qvn_Room_CreateAndJoinPrivate2(qvnRoomJoinPolicy joinPolicy,
                                                     unsigned int maxUsers,
                                                     qvnRoomOptionsHandle roomOptions);

/* Creates or updates the named room and joins it. Answer:
 * qvnMessage_Room_CreateOrUpdateAndJoinNamed (Room). */
QVN_EXPORT qvnRequest qvn_Room_CreateOrUpdateAndJoinNamed(const char* roomName,
                                                          qvnRoomJoinPolicy joinPolicy,
                                                          unsigned int maxUsers,
                                                          bool subscribeToUpdates);

/* Reads a room. Answer: qvnMessage_Room_Get (Room). */
QVN_EXPORT qvnRequest qvn_Room_Get(qvnID roomID);

/* Reads the user's current room from the server. Answer: qvnMessage_Room_GetCurrent (Room). */
QVN_EXPORT qvnRequest qvn_Room_GetCurrent(void);

/* Reads a user's current room. Answer: qvnMessage_Room_GetCurrentForUser (Room). */
QVN_EXPORT qvnRequest qvn_Room_GetCurrentForUser(qvnID userID);

/* Users the user may invite. Answer: qvnMessage_Room_GetInvitableUsers (UserArray). */
QVN_EXPORT qvnRequest qvn_Room_GetInvitableUsers(void);

/* As above, filtered by `roomOptions` (may be null): room id, ordering, recently-met exclusion,
 * maximum count and time window. Answer: qvnMessage_Room_GetInvitableUsers2 (UserArray). */
QVN_EXPORT qvnRequest qvn_Room_GetInvitableUsers2(qvnRoomOptionsHandle roomOptions);

/* The application's moderated rooms. Answer: qvnMessage_Room_GetModeratedRooms (RoomArray). */
QVN_EXPORT qvnRequest qvn_Room_GetModeratedRooms(void);

/* A user's named rooms. Answer: qvnMessage_Room_GetNamedRooms (RoomArray). */
QVN_EXPORT qvnRequest qvn_Room_GetNamedRooms(qvnID userID);

/* An application's social rooms. Answer: qvnMessage_Room_GetSocialRooms (RoomArray). */
QVN_EXPORT qvnRequest qvn_Room_GetSocialRooms(qvnID appID);

/* The next page of a room list. A list without one logs "<export>: array has no next page" and
 * returns 0; a null list logs the null-handle line and returns 0. Answer:
 * qvnMessage_Room_GetNextRoomArrayPage (RoomArray). */
QVN_EXPORT qvnRequest qvn_Room_GetNextRoomArrayPage(qvnRoomArrayHandle handle);

/* Invites the user whose invite token is given. Answer: qvnMessage_Room_InviteUser (Room). */
QVN_EXPORT qvnRequest qvn_Room_InviteUser(qvnID roomID, const char* inviteToken);

/* Joins a room. Answer: qvnMessage_Room_Join (Room). */
QVN_EXPORT qvnRequest qvn_Room_Join(qvnID roomID, bool subscribeToUpdates);

/* Joins a room with updates; `roomOptions` (may be null) gives the data store. Answer:
 * qvnMessage_Room_Join2 (Room). */
QVN_EXPORT qvnRequest qvn_Room_Join2(qvnID roomID, qvnRoomOptionsHandle roomOptions);

/* Removes a user from a room for `kickDurationSeconds`. Answer: qvnMessage_Room_KickUser (Room). */
QVN_EXPORT qvnRequest qvn_Room_KickUser(qvnID roomID, qvnID userID, int kickDurationSeconds);

/* The platform's flow for inviting users. Answer: qvnMessage_Room_LaunchInvitableUserFlow (no
 * payload). */
QVN_EXPORT qvnRequest qvn_Room_LaunchInvitableUserFlow(qvnID roomID);

/* Leaves a room. When it is the current room and no newer result was applied, the user is in no
 * room afterwards; otherwise "Called qvn_Room_Leave(<id>) without explicitly joining or creating
 * the room first" is logged. Answer: qvnMessage_Room_Leave (Room). */
QVN_EXPORT qvnRequest qvn_Room_Leave(qvnID roomID);

/* Sets a room's description. Answer: qvnMessage_Room_SetDescription (Room). */
QVN_EXPORT qvnRequest qvn_Room_SetDescription(qvnID roomID, const char* description);

/* Sets keys of a room's data store. Every pair must hold a string: otherwise the export logs
 * "qvn_Room_UpdateDataStore: caught an QVNPlatformException: Room_UpdateDataStore only allows
 * string values. Invalid key: '<key>'" and returns 0. Answer: qvnMessage_Room_UpdateDataStore
 * (Room). */
QVN_EXPORT qvnRequest qvn_Room_UpdateDataStore(qvnID roomID, qvnKeyValuePair* data,
                                               unsigned int numItems);

/* Locks (1) or unlocks (2) a room's membership. Locking a room enqueued in matchmaking answers
 * with an error message, code 8, "Cannot lock a room enqueued in a matchmaking pool.  Cancel the
 * room out of the pool before locking.". Answer: qvnMessage_Room_UpdateMembershipLockStatus
 * (Room). */
QVN_EXPORT qvnRequest
qvn_Room_UpdateMembershipLockStatus(qvnID roomID, qvnRoomMembershipLockStatus membershipLockStatus);

/* Hands a room to another owner. Answer: qvnMessage_Room_UpdateOwner (no payload). */
QVN_EXPORT qvnRequest qvn_Room_UpdateOwner(qvnID roomID, qvnID userID);

/* Sets a private room's join policy. Answer: qvnMessage_Room_UpdatePrivateRoomJoinPolicy
 * (Room). */
QVN_EXPORT qvnRequest qvn_Room_UpdatePrivateRoomJoinPolicy(qvnID roomID,
                                                           qvnRoomJoinPolicy newJoinPolicy);

/* Room invitations of the last ten minutes. Answer: qvnMessage_Notification_GetRoomInvites
 * (RoomInviteNotificationArray). */
QVN_EXPORT qvnRequest qvn_Notification_GetRoomInvites(void);

/* The next page of an invitation list, as for rooms. Answer:
 * qvnMessage_Notification_GetNextRoomInviteNotificationArrayPage (RoomInviteNotificationArray). */
QVN_EXPORT qvnRequest qvn_Notification_GetNextRoomInviteNotificationArrayPage(
    qvnRoomInviteNotificationArrayHandle handle);

/* Marks an invitation read. Answer: qvnMessage_Notification_MarkAsRead (no payload). */
QVN_EXPORT qvnRequest qvn_Notification_MarkAsRead(qvnID notificationID);

/* Room */

/* The room's application id, 0 when the reply had none. Null handle: 0. */
QVN_EXPORT qvnID qvn_Room_GetApplicationID(const qvnRoomHandle obj);

/* The room's data store ("data_store"), null when absent. Null handle: null. */
QVN_EXPORT qvnDataStoreHandle qvn_Room_GetDataStore(const qvnRoomHandle obj);

/* The description. Null handle: null. */
QVN_EXPORT const char* qvn_Room_GetDescription(const qvnRoomHandle obj);

/* The room's id. Null handle: 0. */
QVN_EXPORT qvnID qvn_Room_GetID(const qvnRoomHandle obj);

/* The invited users, null when absent. Null handle: null. */
QVN_EXPORT qvnUserArrayHandle qvn_Room_GetInvitedUsers(const qvnRoomHandle obj);

/* Whether membership is locked. Null handle: false. */
QVN_EXPORT bool qvn_Room_GetIsMembershipLocked(const qvnRoomHandle obj);

/* Who may join. Null handle: qvnRoomJoinPolicy_Unknown (5). */
QVN_EXPORT qvnRoomJoinPolicy qvn_Room_GetJoinPolicy(const qvnRoomHandle obj);

/* Whether the viewer may join. Null handle: qvnRoomJoinability_Unknown. */
QVN_EXPORT qvnRoomJoinability qvn_Room_GetJoinability(const qvnRoomHandle obj);

/* The users matchmaking placed here, null when absent. Null handle: null. */
QVN_EXPORT qvnMatchmakingEnqueuedUserArrayHandle qvn_Room_GetMatchedUsers(const qvnRoomHandle obj);

/* The maximum number of members. Null handle: 0. */
QVN_EXPORT uint32_t qvn_Room_GetMaxUsers(const qvnRoomHandle obj);

/* The name. Null handle: null. */
QVN_EXPORT const char* qvn_Room_GetName(const qvnRoomHandle obj);

/* The owner, null when absent. Null handle: null. */
QVN_EXPORT qvnUserHandle qvn_Room_GetOwner(const qvnRoomHandle obj);

/* The teams, null when absent. Null handle: null. */
QVN_EXPORT qvnTeamArrayHandle qvn_Room_GetTeams(const qvnRoomHandle obj);

/* The room's kind. Null handle: qvnRoomType_Unknown. */
QVN_EXPORT qvnRoomType qvn_Room_GetType(const qvnRoomHandle obj);

/* The members, null when absent. Null handle: null. */
QVN_EXPORT qvnUserArrayHandle qvn_Room_GetUsers(const qvnRoomHandle obj);

/* The room's version; later states have higher ones. Null handle: 0. */
QVN_EXPORT uint32_t qvn_Room_GetVersion(const qvnRoomHandle obj);

/* RoomArray */

/* The element at `index` (0-based); an index at or past the size logs "invalid vector<T> subscript"
 * and returns null. Null handle: null. */
QVN_EXPORT qvnRoomHandle qvn_RoomArray_GetElement(const qvnRoomArrayHandle obj, size_t index);

/* The number of elements on this page. Null handle: 0. */
QVN_EXPORT size_t qvn_RoomArray_GetSize(const qvnRoomArrayHandle obj);

/* The URL of the next page, empty when there is none. Null handle: null. */
QVN_EXPORT const char* qvn_RoomArray_GetNextUrl(const qvnRoomArrayHandle obj);

/* Whether there is a next page. Null handle: false. */
QVN_EXPORT bool qvn_RoomArray_HasNextPage(const qvnRoomArrayHandle obj);

/* RoomInviteNotification */

/* The invitation's id ("id"). Null handle: 0. */
QVN_EXPORT qvnID qvn_RoomInviteNotification_GetID(const qvnRoomInviteNotificationHandle obj);

/* The room ("room_id"). Null handle: 0. */
QVN_EXPORT qvnID qvn_RoomInviteNotification_GetRoomID(const qvnRoomInviteNotificationHandle obj);

/* Who sent it ("sender_id"). Null handle: 0. */
QVN_EXPORT qvnID qvn_RoomInviteNotification_GetSenderID(const qvnRoomInviteNotificationHandle obj);

/* When it was sent ("sent_time"). Null handle: 0. */
QVN_EXPORT uint64_t
qvn_RoomInviteNotification_GetSentTime(const qvnRoomInviteNotificationHandle obj);

/* RoomInviteNotificationArray */

/* The element at `index` (0-based); an index at or past the size logs "invalid vector<T> subscript"
 * and returns null. Null handle: null. */
QVN_EXPORT qvnRoomInviteNotificationHandle qvn_RoomInviteNotificationArray_GetElement(
    const qvnRoomInviteNotificationArrayHandle obj, size_t index);

/* The number of elements on this page. Null handle: 0. */
QVN_EXPORT size_t
qvn_RoomInviteNotificationArray_GetSize(const qvnRoomInviteNotificationArrayHandle obj);

/* The URL of the next page, empty when there is none. Null handle: null. */
QVN_EXPORT const char* qvn_RoomInviteNotificationArray_GetNextUrl(
    const qvnRoomInviteNotificationArrayHandle obj);

/* Whether there is a next page. Null handle: false. */
QVN_EXPORT bool qvn_RoomInviteNotificationArray_HasNextPage(
    const qvnRoomInviteNotificationArrayHandle obj);

/* Team */

/* The team's users; never null for a valid team. Null handle: null. */
QVN_EXPORT qvnUserArrayHandle qvn_Team_GetAssignedUsers(const qvnTeamHandle obj);

/* The maximum team size. Null handle: 0. */
QVN_EXPORT int32_t qvn_Team_GetMaxUsers(const qvnTeamHandle obj);

/* The minimum team size. Null handle: 0. */
QVN_EXPORT int32_t qvn_Team_GetMinUsers(const qvnTeamHandle obj);

/* The team's name. Null handle: null. */
QVN_EXPORT const char* qvn_Team_GetName(const qvnTeamHandle obj);

/* TeamArray */

/* The element at `index` (0-based); an index at or past the size logs "invalid vector<T> subscript"
 * and returns null. Null handle: null. */
QVN_EXPORT qvnTeamHandle qvn_TeamArray_GetElement(const qvnTeamArrayHandle obj, size_t index);

/* The number of elements on this page. Null handle: 0. */
QVN_EXPORT size_t qvn_TeamArray_GetSize(const qvnTeamArrayHandle obj);

#endif /* QVN_ROOMS_H */
