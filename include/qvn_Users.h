/* Users: the requests that read users, friends and accounts, launch the platform's
 * profile, block, unblock, friend-request and report flows and update the avatar, and the
 * accessors of user records.
 *
 * Every accessor takes the handle of its record first and reads it without changing it; texts
 * and handles it returns belong to the message and stay valid until qvn_FreeMessage. A null
 * handle logs "<export>: got a null handle, returning a zero value" and returns the zero value
 * given in the accessor's comment. */
#ifndef QVN_USERS_H
#define QVN_USERS_H

#include "qvn_Enums.h"
#include "qvn_Handles.h"
#include "qvn_KeyValuePair.h"
#include "qvn_Options.h"
#include "qvn_Types.h"

/* Requests. Each returns at once with the id of its request (0 when nothing was queued) and
 * posts one message of the type named in its comment later, with that id; a failure arrives as
 * an error message of the same type. An ID argument of 0 logs "<export>: <argument> was zero,
 * which is not a valid ID, ignoring request" and returns 0; a null text argument that must be
 * given logs "<export>: <argument> was null, ignoring request" and returns 0. Texts and options
 * records are copied before the export returns. */

/* Reads a user. Answer: qvnMessage_User_Get (User). */
QVN_EXPORT qvnRequest qvn_User_Get(qvnID userID);

/* The signed-in user's access token. Answer: qvnMessage_User_GetAccessToken (text). */
QVN_EXPORT qvnRequest qvn_User_GetAccessToken(void);

/* The signed-in user, as the back end knows it. Answer: qvnMessage_User_GetLoggedInUser (User). */
QVN_EXPORT qvnRequest qvn_User_GetLoggedInUser(void);

/* The user's friends. Answer: qvnMessage_User_GetLoggedInUserFriends (UserArray). */
QVN_EXPORT qvnRequest qvn_User_GetLoggedInUserFriends(void);

/* The user's friends with their rooms. Answer: qvnMessage_User_GetLoggedInUserFriendsAndRooms
 * (UserAndRoomArray). */
QVN_EXPORT qvnRequest qvn_User_GetLoggedInUserFriendsAndRooms(void);

/* Users recently met, with their rooms; `userOptions` (may be null) gives the time window and the
 * maximum count. Answer: qvnMessage_User_GetLoggedInUserRecentlyMetUsersAndRooms
 * (UserAndRoomArray). */
QVN_EXPORT qvnRequest
qvn_User_GetLoggedInUserRecentlyMetUsersAndRooms(qvnUserOptionsHandle userOptions);

/* The next page of a user list. A list without one logs "<export>: array has no next page" and
 * returns 0; a null list logs the null-handle line and returns 0. Answer:
 * qvnMessage_User_GetNextUserArrayPage (UserArray). */
QVN_EXPORT qvnRequest qvn_User_GetNextUserArrayPage(qvnUserArrayHandle handle);

/* The next page of a user-and-room list, as above. Answer:
 * qvnMessage_User_GetNextUserAndRoomArrayPage (UserAndRoomArray). */
QVN_EXPORT qvnRequest qvn_User_GetNextUserAndRoomArrayPage(qvnUserAndRoomArrayHandle handle);

/* A user's id within the organisation. Answer: qvnMessage_User_GetOrgScopedID (OrgScopedID). */
QVN_EXPORT qvnRequest qvn_User_GetOrgScopedID(qvnID userID);

/* The user's accounts on the platform's account systems. Answer:
 * qvnMessage_User_GetSdkAccounts (SdkAccountArray). */
QVN_EXPORT qvnRequest qvn_User_GetSdkAccounts(void);

/* A nonce proving the user's identity. Answer: qvnMessage_User_GetUserProof (UserProof). */
QVN_EXPORT qvnRequest qvn_User_GetUserProof(void);

/* The linked accounts of the services `userOptions` names (may be null: none). The record is
 * copied. Answer: qvnMessage_User_GetLinkedAccounts (LinkedAccountArray). */
QVN_EXPORT qvnRequest qvn_User_GetLinkedAccounts(qvnUserOptionsHandle userOptions);

/* Shows a user's profile. No back end answers it: no message arrives. */
QVN_EXPORT qvnRequest qvn_User_LaunchProfile(qvnID userID);

/* The friend-request flow for a user. Answer: qvnMessage_User_LaunchFriendRequestFlow
 * (LaunchFriendRequestFlowResult). */
QVN_EXPORT qvnRequest qvn_User_LaunchFriendRequestFlow(qvnID userID);

/* The block flow for a user. Answer: qvnMessage_User_LaunchBlockFlow (LaunchBlockFlowResult). */
QVN_EXPORT qvnRequest qvn_User_LaunchBlockFlow(qvnID userID);

/* The unblock flow for a user. Answer: qvnMessage_User_LaunchUnblockFlow
 * (LaunchUnblockFlowResult). */
QVN_EXPORT qvnRequest qvn_User_LaunchUnblockFlow(qvnID userID);

/* Deprecated: always answers with an error message of qvnMessage_User_LaunchReportFlow, code 8,
 * "Deprecated. Use qvn_User_LaunchReportFlow2 instead.". */
QVN_EXPORT qvnRequest qvn_User_LaunchReportFlow(qvnID userID);

/* The report flow, about `optionalUserID` (0 passes). Without options, or with report type 0,
 * the report is about a user; the people chooser follows the options. Answer:
 * qvnMessage_User_LaunchReportFlow2 (LaunchReportFlowResult). */
QVN_EXPORT qvnRequest qvn_User_LaunchReportFlow2(qvnID optionalUserID,
                                                 qvnAbuseReportOptionsHandle abuseReportOptions);

/* Starts a recording a report may attach. Answer: qvnMessage_User_StartRecordingForReportFlow
 * (AbuseReportRecording). */
QVN_EXPORT qvnRequest qvn_User_StartRecordingForReportFlow(void);

/* Cancels a recording. Answer: qvnMessage_User_CancelRecordingForReportFlow (no payload). */
QVN_EXPORT qvnRequest qvn_User_CancelRecordingForReportFlow(const char* recordingUUID);

/* Stops a recording (null UUID: empty) and launches the report flow without the people chooser.
 * Answer: qvnMessage_User_StopRecordingAndLaunchReportFlow (UserReportID). */
QVN_EXPORT qvnRequest qvn_User_StopRecordingAndLaunchReportFlow(qvnID optionalUserID,
                                                                const char* optionalRecordingUUID);

/* As above; the people chooser is hidden only when the options say so. Answer:
 * qvnMessage_User_StopRecordingAndLaunchReportFlow2 (UserReportID). */
QVN_EXPORT qvnRequest
qvn_User_StopRecordingAndLaunchReportFlow2(qvnID optionalUserID, const char* optionalRecordingUUID,
                                           qvnAbuseReportOptionsHandle abuseReportOptions);

/* Sends the avatar's metadata text and image file (read when the request is sent). Answer:
 * qvnMessage_Avatar_UpdateMetaData (text). */
QVN_EXPORT qvnRequest qvn_Avatar_UpdateMetaData(const char* avatarMetaData,
                                                const char* avatarImageFilePath);

/* Integration tests: a new throw-away test user on the web API (its password is random and
 * travels in the request body). Answer: qvnMessage_User_NewTestUser (text: the test-user JSON,
 * with "access_token", "user_alias", "user_id", ...). */
QVN_EXPORT qvnRequest qvn_User_NewTestUser(void);

/* Integration tests: a new test user made together with one friend ("friend_access_token").
 * Answer: qvnMessage_User_NewTestUserFriends (text: the test-user JSON). */
QVN_EXPORT qvnRequest qvn_User_NewTestUserFriends(void);

/* Integration tests: the device manifest of the test user, naming `count` application ids
 * (null `appIDs` or a count of 0 or less: none; a null device id is sent empty). Answer:
 * qvnMessage_User_TestUserCreateDeviceManifest (no payload). */
QVN_EXPORT qvnRequest qvn_User_TestUserCreateDeviceManifest(const char* deviceID,
                                                            const qvnID* appIDs, int count);

/* OrgScopedID */

/* The user's id within the organisation ("org_scoped_id"). Null handle: 0. */
QVN_EXPORT qvnID qvn_OrgScopedID_GetID(const qvnOrgScopedIDHandle obj);

/* SdkAccount */

/* The account system ("account_type"). Null handle: qvnSdkAccountType_Unknown. */
QVN_EXPORT qvnSdkAccountType qvn_SdkAccount_GetAccountType(const qvnSdkAccountHandle obj);

/* The user's id there ("user_id"). Null handle: 0. */
QVN_EXPORT qvnID qvn_SdkAccount_GetUserId(const qvnSdkAccountHandle obj);

/* SdkAccountArray */

/* The element at `index` (0-based); an index at or past the size logs "invalid vector<T> subscript"
 * and returns null. Null handle: null. */
QVN_EXPORT qvnSdkAccountHandle qvn_SdkAccountArray_GetElement(const qvnSdkAccountArrayHandle obj,
                                                              size_t index);

/* The number of elements on this page. Null handle: 0. */
QVN_EXPORT size_t qvn_SdkAccountArray_GetSize(const qvnSdkAccountArrayHandle obj);

/* User */

/* The user's id ("id"). Null handle: 0. */
QVN_EXPORT qvnID qvn_User_GetID(const qvnUserHandle obj);

/* The profile picture's URL ("profile_url"). Null handle: null. */
QVN_EXPORT const char* qvn_User_GetImageUrl(const qvnUserHandle obj);

/* The invite token ("token"); null when empty or absent. Null handle: null. */
QVN_EXPORT const char* qvn_User_GetInviteToken(const qvnUserHandle obj);

/* The alias ("alias"). Null handle: null. */
QVN_EXPORT const char* qvn_User_GetQuivenID(const qvnUserHandle obj);

/* The presence text. Null handle: null. */
QVN_EXPORT const char* qvn_User_GetPresence(const qvnUserHandle obj);

/* The presence's deep-link message. Null handle: null. */
QVN_EXPORT const char* qvn_User_GetPresenceDeeplinkMessage(const qvnUserHandle obj);

/* The presence's destination. Null handle: null. */
QVN_EXPORT const char* qvn_User_GetPresenceDestinationApiName(const qvnUserHandle obj);

/* Online or offline. Null handle: qvnUserPresenceStatus_Unknown. */
QVN_EXPORT qvnUserPresenceStatus qvn_User_GetPresenceStatus(const qvnUserHandle obj);

/* The small profile picture's URL. Null handle: null. */
QVN_EXPORT const char* qvn_User_GetSmallImageUrl(const qvnUserHandle obj);

/* UserAndRoom */

/* The user's room ("current_room"), null when absent. Null handle: null. */
QVN_EXPORT qvnRoomHandle qvn_UserAndRoom_GetRoom(const qvnUserAndRoomHandle obj);

/* The user; never null for a valid element. Null handle: null. */
QVN_EXPORT qvnUserHandle qvn_UserAndRoom_GetUser(const qvnUserAndRoomHandle obj);

/* UserAndRoomArray */

/* The element at `index` (0-based); an index at or past the size logs "invalid vector<T> subscript"
 * and returns null. Null handle: null. */
QVN_EXPORT qvnUserAndRoomHandle qvn_UserAndRoomArray_GetElement(const qvnUserAndRoomArrayHandle obj,
                                                                size_t index);

/* The number of elements on this page. Null handle: 0. */
QVN_EXPORT size_t qvn_UserAndRoomArray_GetSize(const qvnUserAndRoomArrayHandle obj);

/* The URL of the next page, empty when there is none. Null handle: null. */
QVN_EXPORT const char* qvn_UserAndRoomArray_GetNextUrl(const qvnUserAndRoomArrayHandle obj);

/* Whether there is a next page. Null handle: false. */
QVN_EXPORT bool qvn_UserAndRoomArray_HasNextPage(const qvnUserAndRoomArrayHandle obj);

/* UserArray */

/* The element at `index` (0-based); an index at or past the size logs "invalid vector<T> subscript"
 * and returns null. Null handle: null. */
QVN_EXPORT qvnUserHandle qvn_UserArray_GetElement(const qvnUserArrayHandle obj, size_t index);

/* The number of elements on this page. Null handle: 0. */
QVN_EXPORT size_t qvn_UserArray_GetSize(const qvnUserArrayHandle obj);

/* The URL of the next page, empty when there is none. Null handle: null. */
QVN_EXPORT const char* qvn_UserArray_GetNextUrl(const qvnUserArrayHandle obj);

/* Whether there is a next page. Null handle: false. */
QVN_EXPORT bool qvn_UserArray_HasNextPage(const qvnUserArrayHandle obj);

/* UserProof */

/* The nonce ("nonce"). Null handle: null. */
QVN_EXPORT const char* qvn_UserProof_GetNonce(const qvnUserProofHandle obj);

/* UserReportID */

/* Whether the user cancelled ("did_cancel"). Null handle: false. */
QVN_EXPORT bool qvn_UserReportID_GetDidCancel(const qvnUserReportIDHandle obj);

/* The report's id ("user_report_id"), 0 when absent. Null handle: 0. */
QVN_EXPORT qvnID qvn_UserReportID_GetID(const qvnUserReportIDHandle obj);

#endif /* QVN_USERS_H */
