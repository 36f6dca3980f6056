/* Messages: every result and notification reaches the host as a message that it pops from the
 * queue, reads and frees.
 *
 * Reading a message: qvn_Message_GetType and qvn_Message_IsError tell what it holds; an error
 * message holds an Error (qvn_Message_GetError), any other message the payload of its type,
 * read with the qvn_Message_Get<Payload> export named after it (or qvn_Message_GetString for a
 * text). Every handle and text read from a message belongs to the message and stays valid until
 * qvn_FreeMessage.
 *
 * All readers below behave alike on bad input:
 *   - a null message handle logs "<export>: got a null handle, returning a zero value" and
 *     returns 0, false or null;
 *   - a payload reader called on a message that holds something else returns null and logs
 *     "<export>: caught an QVNPlatformException: message is of type <type name>, use
 *     qvn_Message_Get<payload name> instead" (the payload name is "Empty" for a message without
 *     payload and "String" for a text), or, on an error message, "... message is of type Error,
 *     use qvn_Message_GetError() instead". The message is unchanged. */
#ifndef QVN_MESSAGE_H
#define QVN_MESSAGE_H

#include "qvn_Handles.h"
#include "qvn_MessageType.h"
#include "qvn_Types.h"

/* A message owned by the host from qvn_PopMessage until qvn_FreeMessage. Every handle and text
 * read from it stays valid until then. */
typedef struct qvnMessage* qvnMessageHandle;

/* Takes the oldest message from the queue (first in, first out) and hands it to the caller, who
 * owns it until qvn_FreeMessage. Returns null when the queue is empty (nothing logged), also
 * while an initialization is still running. Without a platform returns null and logs
 * "qvn_PopMessage: caught an QVNPlatformException: Context::Get: Called before context was
 * initialized". */
QVN_EXPORT qvnMessageHandle qvn_PopMessage(void);

/* Destroys a popped message with everything read from it (payload, texts, handles, typed twin).
 * Null is ignored. */
QVN_EXPORT void qvn_FreeMessage(qvnMessageHandle message);

/* The whole message as one JSON text for script hosts, built on the first call and owned by
 * the message. A null handle logs its null-handle line and returns null. */
QVN_EXPORT const char* qvn_Message_GetStringForJavascript(const qvnMessageHandle message);

/* The message's type (an error message carries the type of the request that failed); 0 for a
 * null handle. */
QVN_EXPORT qvnMessageType qvn_Message_GetType(const qvnMessageHandle obj);

/* True when the message carries an Error instead of its payload; false for a null handle. */
QVN_EXPORT bool qvn_Message_IsError(const qvnMessageHandle obj);

/* The id the request export returned for the request this message answers (a fresh id for a
 * notification); 0 for a null handle. */
QVN_EXPORT qvnRequest qvn_Message_GetRequestID(const qvnMessageHandle obj);

/* The text of a text message, owned by the message; null for any other message (logged as
 * above). */
QVN_EXPORT const char* qvn_Message_GetString(const qvnMessageHandle obj);

/* The message to read: the message itself, or, for a text message while the library runs for
 * a Unity host, its typed twin (same type and request id, built from the text on the first
 * call; an error message of code 10 "Server response is not valid JSON." when the text does not
 * parse). The twin belongs to the message and is freed with it; later calls return the same
 * twin. A null handle logs its null-handle line and returns null. */
QVN_EXPORT qvnMessageHandle qvn_Message_GetNativeMessage(const qvnMessageHandle obj);

/* Payload readers: the handle of the message's payload, or null (logged as above). */

/* The AbuseReportRecording payload of the message. */
QVN_EXPORT qvnAbuseReportRecordingHandle
qvn_Message_GetAbuseReportRecording(const qvnMessageHandle obj);

/* The AchievementDefinitionArray payload of the message. */
QVN_EXPORT qvnAchievementDefinitionArrayHandle
qvn_Message_GetAchievementDefinitionArray(const qvnMessageHandle obj);

/* The AchievementProgressArray payload of the message. */
QVN_EXPORT qvnAchievementProgressArrayHandle
qvn_Message_GetAchievementProgressArray(const qvnMessageHandle obj);

/* The AchievementUpdate payload of the message. */
QVN_EXPORT qvnAchievementUpdateHandle qvn_Message_GetAchievementUpdate(const qvnMessageHandle obj);

/* The ApplicationVersion payload of the message. */
QVN_EXPORT qvnApplicationVersionHandle
qvn_Message_GetApplicationVersion(const qvnMessageHandle obj);

/* The AssetDetails payload of the message. */
QVN_EXPORT qvnAssetDetailsHandle qvn_Message_GetAssetDetails(const qvnMessageHandle obj);

/* The AssetDetailsArray payload of the message. */
QVN_EXPORT qvnAssetDetailsArrayHandle qvn_Message_GetAssetDetailsArray(const qvnMessageHandle obj);

/* The AssetFileDeleteResult payload of the message. */
QVN_EXPORT qvnAssetFileDeleteResultHandle
qvn_Message_GetAssetFileDeleteResult(const qvnMessageHandle obj);

/* The AssetFileDownloadCancelResult payload of the message. */
QVN_EXPORT qvnAssetFileDownloadCancelResultHandle
qvn_Message_GetAssetFileDownloadCancelResult(const qvnMessageHandle obj);

/* The AssetFileDownloadResult payload of the message. */
QVN_EXPORT qvnAssetFileDownloadResultHandle
qvn_Message_GetAssetFileDownloadResult(const qvnMessageHandle obj);

/* The AssetFileDownloadUpdate payload of the message. */
QVN_EXPORT qvnAssetFileDownloadUpdateHandle
qvn_Message_GetAssetFileDownloadUpdate(const qvnMessageHandle obj);

/* The CalApplicationFinalized payload of the message. */
QVN_EXPORT qvnCalApplicationFinalizedHandle
qvn_Message_GetCalApplicationFinalized(const qvnMessageHandle obj);

/* The CalApplicationProposed payload of the message. */
QVN_EXPORT qvnCalApplicationProposedHandle
qvn_Message_GetCalApplicationProposed(const qvnMessageHandle obj);

/* The CalApplicationSuggestionArray payload of the message. */
QVN_EXPORT qvnCalApplicationSuggestionArrayHandle
qvn_Message_GetCalApplicationSuggestionArray(const qvnMessageHandle obj);

/* The CloudStorageConflictMetadata payload of the message. */
QVN_EXPORT qvnCloudStorageConflictMetadataHandle
qvn_Message_GetCloudStorageConflictMetadata(const qvnMessageHandle obj);

/* The CloudStorageData payload of the message. */
QVN_EXPORT qvnCloudStorageDataHandle qvn_Message_GetCloudStorageData(const qvnMessageHandle obj);

/* The CloudStorageMetadata payload of the message. */
QVN_EXPORT qvnCloudStorageMetadataHandle
qvn_Message_GetCloudStorageMetadata(const qvnMessageHandle obj);

/* The CloudStorageMetadataArray payload of the message. */
QVN_EXPORT qvnCloudStorageMetadataArrayHandle
qvn_Message_GetCloudStorageMetadataArray(const qvnMessageHandle obj);

/* The CloudStorageUpdateResponse payload of the message. */
QVN_EXPORT qvnCloudStorageUpdateResponseHandle
qvn_Message_GetCloudStorageUpdateResponse(const qvnMessageHandle obj);

/* The DestinationArray payload of the message. */
QVN_EXPORT qvnDestinationArrayHandle qvn_Message_GetDestinationArray(const qvnMessageHandle obj);

/* The Error of an error message (read it with the qvn_Error_ accessors). */
QVN_EXPORT qvnErrorHandle qvn_Message_GetError(const qvnMessageHandle obj);

/* The InstalledApplicationArray payload of the message. */
QVN_EXPORT qvnInstalledApplicationArrayHandle
qvn_Message_GetInstalledApplicationArray(const qvnMessageHandle obj);

/* The LaunchBlockFlowResult payload of the message. */
QVN_EXPORT qvnLaunchBlockFlowResultHandle
qvn_Message_GetLaunchBlockFlowResult(const qvnMessageHandle obj);

/* The LaunchFriendRequestFlowResult payload of the message. */
QVN_EXPORT qvnLaunchFriendRequestFlowResultHandle
qvn_Message_GetLaunchFriendRequestFlowResult(const qvnMessageHandle obj);

/* The LaunchReportFlowResult payload of the message. */
QVN_EXPORT qvnLaunchReportFlowResultHandle
qvn_Message_GetLaunchReportFlowResult(const qvnMessageHandle obj);

/* The LaunchUnblockFlowResult payload of the message. */
QVN_EXPORT qvnLaunchUnblockFlowResultHandle
qvn_Message_GetLaunchUnblockFlowResult(const qvnMessageHandle obj);

/* The LeaderboardEntryArray payload of the message. */
QVN_EXPORT qvnLeaderboardEntryArrayHandle
qvn_Message_GetLeaderboardEntryArray(const qvnMessageHandle obj);

/* The LeaderboardUpdateStatus payload of the message. */
QVN_EXPORT qvnLeaderboardUpdateStatusHandle
qvn_Message_GetLeaderboardUpdateStatus(const qvnMessageHandle obj);

/* The LinkedAccountArray payload of the message. */
QVN_EXPORT qvnLinkedAccountArrayHandle
qvn_Message_GetLinkedAccountArray(const qvnMessageHandle obj);

/* The LivestreamingApplicationStatus payload of the message. */
QVN_EXPORT qvnLivestreamingApplicationStatusHandle
qvn_Message_GetLivestreamingApplicationStatus(const qvnMessageHandle obj);

/* The LivestreamingStartResult payload of the message. */
QVN_EXPORT qvnLivestreamingStartResultHandle
qvn_Message_GetLivestreamingStartResult(const qvnMessageHandle obj);

/* The LivestreamingStatus payload of the message. */
QVN_EXPORT qvnLivestreamingStatusHandle
qvn_Message_GetLivestreamingStatus(const qvnMessageHandle obj);

/* The LivestreamingVideoStats payload of the message. */
QVN_EXPORT qvnLivestreamingVideoStatsHandle
qvn_Message_GetLivestreamingVideoStats(const qvnMessageHandle obj);

/* The MatchmakingAdminSnapshot payload of the message. */
QVN_EXPORT qvnMatchmakingAdminSnapshotHandle
qvn_Message_GetMatchmakingAdminSnapshot(const qvnMessageHandle obj);

/* The MatchmakingBrowseResult payload of the message. */
QVN_EXPORT qvnMatchmakingBrowseResultHandle
qvn_Message_GetMatchmakingBrowseResult(const qvnMessageHandle obj);

/* The MatchmakingEnqueueResult payload of the message. */
QVN_EXPORT qvnMatchmakingEnqueueResultHandle
qvn_Message_GetMatchmakingEnqueueResult(const qvnMessageHandle obj);

/* The MatchmakingEnqueueResultAndRoom payload of the message. */
QVN_EXPORT qvnMatchmakingEnqueueResultAndRoomHandle
qvn_Message_GetMatchmakingEnqueueResultAndRoom(const qvnMessageHandle obj);

/* The MatchmakingStats payload of the message. */
QVN_EXPORT qvnMatchmakingStatsHandle qvn_Message_GetMatchmakingStats(const qvnMessageHandle obj);

/* The OrgScopedID payload of the message. */
QVN_EXPORT qvnOrgScopedIDHandle qvn_Message_GetOrgScopedID(const qvnMessageHandle obj);

/* The Party payload of the message. */
QVN_EXPORT qvnPartyHandle qvn_Message_GetParty(const qvnMessageHandle obj);

/* The PartyID payload of the message. */
QVN_EXPORT qvnPartyIDHandle qvn_Message_GetPartyID(const qvnMessageHandle obj);

/* The PartyUpdateNotification payload of the message. */
QVN_EXPORT qvnPartyUpdateNotificationHandle
qvn_Message_GetPartyUpdateNotification(const qvnMessageHandle obj);

/* The PidArray payload of the message. */
QVN_EXPORT qvnPidArrayHandle qvn_Message_GetPidArray(const qvnMessageHandle obj);

/* The ProductArray payload of the message. */
QVN_EXPORT qvnProductArrayHandle qvn_Message_GetProductArray(const qvnMessageHandle obj);

/* The Purchase payload of the message. */
QVN_EXPORT qvnPurchaseHandle qvn_Message_GetPurchase(const qvnMessageHandle obj);

/* The PurchaseArray payload of the message. */
QVN_EXPORT qvnPurchaseArrayHandle qvn_Message_GetPurchaseArray(const qvnMessageHandle obj);

/* The Room of a room message, or the room of a match-found notification
 * (qvnMessage_Notification_Matchmaking_MatchFound). */
QVN_EXPORT qvnRoomHandle qvn_Message_GetRoom(const qvnMessageHandle obj);

/* The RoomArray of a room-list message, or the rooms of a matchmaking browse
 * result (qvnMessage_Matchmaking_Browse, qvnMessage_Matchmaking_Browse2). */
QVN_EXPORT qvnRoomArrayHandle qvn_Message_GetRoomArray(const qvnMessageHandle obj);

/* The RoomInviteNotification payload of the message. */
QVN_EXPORT qvnRoomInviteNotificationHandle
qvn_Message_GetRoomInviteNotification(const qvnMessageHandle obj);

/* The RoomInviteNotificationArray payload of the message. */
QVN_EXPORT qvnRoomInviteNotificationArrayHandle
qvn_Message_GetRoomInviteNotificationArray(const qvnMessageHandle obj);

/* The SdkAccountArray payload of the message. */
QVN_EXPORT qvnSdkAccountArrayHandle qvn_Message_GetSdkAccountArray(const qvnMessageHandle obj);

/* The ShareMediaResult payload of the message. */
QVN_EXPORT qvnShareMediaResultHandle qvn_Message_GetShareMediaResult(const qvnMessageHandle obj);

/* The SystemPermission payload of the message. */
QVN_EXPORT qvnSystemPermissionHandle qvn_Message_GetSystemPermission(const qvnMessageHandle obj);

/* The SystemVoipState payload of the message. */
QVN_EXPORT qvnSystemVoipStateHandle qvn_Message_GetSystemVoipState(const qvnMessageHandle obj);

/* The User payload of the message. */
QVN_EXPORT qvnUserHandle qvn_Message_GetUser(const qvnMessageHandle obj);

/* The UserAndRoomArray payload of the message. */
QVN_EXPORT qvnUserAndRoomArrayHandle qvn_Message_GetUserAndRoomArray(const qvnMessageHandle obj);

/* The UserArray payload of the message. */
QVN_EXPORT qvnUserArrayHandle qvn_Message_GetUserArray(const qvnMessageHandle obj);

/* The UserProof payload of the message. */
QVN_EXPORT qvnUserProofHandle qvn_Message_GetUserProof(const qvnMessageHandle obj);

/* The UserReportID payload of the message. */
QVN_EXPORT qvnUserReportIDHandle qvn_Message_GetUserReportID(const qvnMessageHandle obj);

/* The HttpTransferUpdate payload of the message. */
QVN_EXPORT qvnHttpTransferUpdateHandle
qvn_Message_GetHttpTransferUpdate(const qvnMessageHandle obj);

/* The rooms of a matchmaking browse result, the same object that
 * qvn_Message_GetRoomArray and qvn_MatchmakingBrowseResult_GetRooms return; no other message
 * answers it. */
QVN_EXPORT qvnMatchmakingRoomArrayHandle
qvn_Message_GetMatchmakingRoomArray(const qvnMessageHandle obj);

/* The NetworkingPeer payload of the message. */
QVN_EXPORT qvnNetworkingPeerHandle qvn_Message_GetNetworkingPeer(const qvnMessageHandle obj);

/* The PingResult payload of the message. */
QVN_EXPORT qvnPingResultHandle qvn_Message_GetPingResult(const qvnMessageHandle obj);

/* The PlatformInitialize payload of the message. */
QVN_EXPORT qvnPlatformInitializeHandle
qvn_Message_GetPlatformInitialize(const qvnMessageHandle obj);

#endif /* QVN_MESSAGE_H */
