// The message accessors: the header of a message and its payload, one export per payload.
// A getter called on a message that holds another payload raises the text that names the
// getter to use ("message is of type qvnMessage_Room_Join, use qvn_Message_GetRoom instead"),
// which the barrier logs; the message is unchanged.

#include "qvn_Message.h"

#include "capi/accessor.h"
#include "messages/message.h"

// clang-format off
QVN_ACCESSOR_EXPR(qvn_Message_GetType, qvnMessageType, Message, m.GetType())
QVN_ACCESSOR_EXPR(qvn_Message_GetRequestID, qvnRequest, Message, m.GetRequestID())
QVN_ACCESSOR_EXPR(qvn_Message_IsError, bool, Message, m.IsError())
QVN_ACCESSOR_EXPR(qvn_Message_GetString, const char*, Message, m.GetString())
QVN_ACCESSOR_EXPR(qvn_Message_GetAbuseReportRecording, qvnAbuseReportRecordingHandle, Message, m.GetAbuseReportRecording())
QVN_ACCESSOR_EXPR(qvn_Message_GetAchievementDefinitionArray, qvnAchievementDefinitionArrayHandle, Message, m.GetAchievementDefinitionArray())
QVN_ACCESSOR_EXPR(qvn_Message_GetAchievementProgressArray, qvnAchievementProgressArrayHandle, Message, m.GetAchievementProgressArray())
QVN_ACCESSOR_EXPR(qvn_Message_GetAchievementUpdate, qvnAchievementUpdateHandle, Message, m.GetAchievementUpdate())
QVN_ACCESSOR_EXPR(qvn_Message_GetApplicationVersion, qvnApplicationVersionHandle, Message, m.GetApplicationVersion())
QVN_ACCESSOR_EXPR(qvn_Message_GetAssetDetails, qvnAssetDetailsHandle, Message, m.GetAssetDetails())
QVN_ACCESSOR_EXPR(qvn_Message_GetAssetDetailsArray, qvnAssetDetailsArrayHandle, Message, m.GetAssetDetailsArray())
QVN_ACCESSOR_EXPR(qvn_Message_GetAssetFileDeleteResult, qvnAssetFileDeleteResultHandle, Message, m.GetAssetFileDeleteResult())
QVN_ACCESSOR_EXPR(qvn_Message_GetAssetFileDownloadCancelResult, qvnAssetFileDownloadCancelResultHandle, Message, m.GetAssetFileDownloadCancelResult())
QVN_ACCESSOR_EXPR(qvn_Message_GetAssetFileDownloadResult, qvnAssetFileDownloadResultHandle, Message, m.GetAssetFileDownloadResult())
QVN_ACCESSOR_EXPR(qvn_Message_GetAssetFileDownloadUpdate, qvnAssetFileDownloadUpdateHandle, Message, m.GetAssetFileDownloadUpdate())
QVN_ACCESSOR_EXPR(qvn_Message_GetCalApplicationFinalized, qvnCalApplicationFinalizedHandle, Message, m.GetCalApplicationFinalized())
QVN_ACCESSOR_EXPR(qvn_Message_GetCalApplicationProposed, qvnCalApplicationProposedHandle, Message, m.GetCalApplicationProposed())
QVN_ACCESSOR_EXPR(qvn_Message_GetCalApplicationSuggestionArray, qvnCalApplicationSuggestionArrayHandle, Message, m.GetCalApplicationSuggestionArray())
QVN_ACCESSOR_EXPR(qvn_Message_GetCloudStorageConflictMetadata, qvnCloudStorageConflictMetadataHandle, Message, m.GetCloudStorageConflictMetadata())
QVN_ACCESSOR_EXPR(qvn_Message_GetCloudStorageData, qvnCloudStorageDataHandle, Message, m.GetCloudStorageData())
QVN_ACCESSOR_EXPR(qvn_Message_GetCloudStorageMetadata, qvnCloudStorageMetadataHandle, Message, m.GetCloudStorageMetadata())
QVN_ACCESSOR_EXPR(qvn_Message_GetCloudStorageMetadataArray, qvnCloudStorageMetadataArrayHandle, Message, m.GetCloudStorageMetadataArray())
QVN_ACCESSOR_EXPR(qvn_Message_GetCloudStorageUpdateResponse, qvnCloudStorageUpdateResponseHandle, Message, m.GetCloudStorageUpdateResponse())
QVN_ACCESSOR_EXPR(qvn_Message_GetDestinationArray, qvnDestinationArrayHandle, Message, m.GetDestinationArray())
QVN_ACCESSOR_EXPR(qvn_Message_GetError, qvnErrorHandle, Message, m.GetError())
QVN_ACCESSOR_EXPR(qvn_Message_GetInstalledApplicationArray, qvnInstalledApplicationArrayHandle, Message, m.GetInstalledApplicationArray())
QVN_ACCESSOR_EXPR(qvn_Message_GetLaunchBlockFlowResult, qvnLaunchBlockFlowResultHandle, Message, m.GetLaunchBlockFlowResult())
QVN_ACCESSOR_EXPR(qvn_Message_GetLaunchFriendRequestFlowResult, qvnLaunchFriendRequestFlowResultHandle, Message, m.GetLaunchFriendRequestFlowResult())
QVN_ACCESSOR_EXPR(qvn_Message_GetLaunchReportFlowResult, qvnLaunchReportFlowResultHandle, Message, m.GetLaunchReportFlowResult())
QVN_ACCESSOR_EXPR(qvn_Message_GetLaunchUnblockFlowResult, qvnLaunchUnblockFlowResultHandle, Message, m.GetLaunchUnblockFlowResult())
QVN_ACCESSOR_EXPR(qvn_Message_GetLeaderboardEntryArray, qvnLeaderboardEntryArrayHandle, Message, m.GetLeaderboardEntryArray())
QVN_ACCESSOR_EXPR(qvn_Message_GetLeaderboardUpdateStatus, qvnLeaderboardUpdateStatusHandle, Message, m.GetLeaderboardUpdateStatus())
QVN_ACCESSOR_EXPR(qvn_Message_GetLinkedAccountArray, qvnLinkedAccountArrayHandle, Message, m.GetLinkedAccountArray())
QVN_ACCESSOR_EXPR(qvn_Message_GetLivestreamingApplicationStatus, qvnLivestreamingApplicationStatusHandle, Message, m.GetLivestreamingApplicationStatus())
QVN_ACCESSOR_EXPR(qvn_Message_GetLivestreamingStartResult, qvnLivestreamingStartResultHandle, Message, m.GetLivestreamingStartResult())
QVN_ACCESSOR_EXPR(qvn_Message_GetLivestreamingStatus, qvnLivestreamingStatusHandle, Message, m.GetLivestreamingStatus())
QVN_ACCESSOR_EXPR(qvn_Message_GetLivestreamingVideoStats, qvnLivestreamingVideoStatsHandle, Message, m.GetLivestreamingVideoStats())
QVN_ACCESSOR_EXPR(qvn_Message_GetMatchmakingAdminSnapshot, qvnMatchmakingAdminSnapshotHandle, Message, m.GetMatchmakingAdminSnapshot())
QVN_ACCESSOR_EXPR(qvn_Message_GetMatchmakingBrowseResult, qvnMatchmakingBrowseResultHandle, Message, m.GetMatchmakingBrowseResult())
QVN_ACCESSOR_EXPR(qvn_Message_GetMatchmakingEnqueueResult, qvnMatchmakingEnqueueResultHandle, Message, m.GetMatchmakingEnqueueResult())
QVN_ACCESSOR_EXPR(qvn_Message_GetMatchmakingEnqueueResultAndRoom, qvnMatchmakingEnqueueResultAndRoomHandle, Message, m.GetMatchmakingEnqueueResultAndRoom())
QVN_ACCESSOR_EXPR(qvn_Message_GetMatchmakingStats, qvnMatchmakingStatsHandle, Message, m.GetMatchmakingStats())
QVN_ACCESSOR_EXPR(qvn_Message_GetOrgScopedID, qvnOrgScopedIDHandle, Message, m.GetOrgScopedID())
QVN_ACCESSOR_EXPR(qvn_Message_GetParty, qvnPartyHandle, Message, m.GetParty())
QVN_ACCESSOR_EXPR(qvn_Message_GetPartyID, qvnPartyIDHandle, Message, m.GetPartyID())
QVN_ACCESSOR_EXPR(qvn_Message_GetPartyUpdateNotification, qvnPartyUpdateNotificationHandle, Message, m.GetPartyUpdateNotification())
QVN_ACCESSOR_EXPR(qvn_Message_GetPidArray, qvnPidArrayHandle, Message, m.GetPidArray())
QVN_ACCESSOR_EXPR(qvn_Message_GetProductArray, qvnProductArrayHandle, Message, m.GetProductArray())
QVN_ACCESSOR_EXPR(qvn_Message_GetPurchase, qvnPurchaseHandle, Message, m.GetPurchase())
QVN_ACCESSOR_EXPR(qvn_Message_GetPurchaseArray, qvnPurchaseArrayHandle, Message, m.GetPurchaseArray())
QVN_ACCESSOR_EXPR(qvn_Message_GetRoom, qvnRoomHandle, Message, m.GetRoom())
QVN_ACCESSOR_EXPR(qvn_Message_GetRoomArray, qvnRoomArrayHandle, Message, m.GetRoomArray())
QVN_ACCESSOR_EXPR(qvn_Message_GetRoomInviteNotification, qvnRoomInviteNotificationHandle, Message, m.GetRoomInviteNotification())
QVN_ACCESSOR_EXPR(qvn_Message_GetRoomInviteNotificationArray, qvnRoomInviteNotificationArrayHandle, Message, m.GetRoomInviteNotificationArray())
QVN_ACCESSOR_EXPR(qvn_Message_GetSdkAccountArray, qvnSdkAccountArrayHandle, Message, m.GetSdkAccountArray())
QVN_ACCESSOR_EXPR(qvn_Message_GetShareMediaResult, qvnShareMediaResultHandle, Message, m.GetShareMediaResult())
QVN_ACCESSOR_EXPR(qvn_Message_GetSystemPermission, qvnSystemPermissionHandle, Message, m.GetSystemPermission())
QVN_ACCESSOR_EXPR(qvn_Message_GetSystemVoipState, qvnSystemVoipStateHandle, Message, m.GetSystemVoipState())
QVN_ACCESSOR_EXPR(qvn_Message_GetUser, qvnUserHandle, Message, m.GetUser())
QVN_ACCESSOR_EXPR(qvn_Message_GetUserAndRoomArray, qvnUserAndRoomArrayHandle, Message, m.GetUserAndRoomArray())
QVN_ACCESSOR_EXPR(qvn_Message_GetUserArray, qvnUserArrayHandle, Message, m.GetUserArray())
QVN_ACCESSOR_EXPR(qvn_Message_GetUserProof, qvnUserProofHandle, Message, m.GetUserProof())
QVN_ACCESSOR_EXPR(qvn_Message_GetUserReportID, qvnUserReportIDHandle, Message, m.GetUserReportID())
QVN_ACCESSOR_EXPR(qvn_Message_GetHttpTransferUpdate, qvnHttpTransferUpdateHandle, Message, m.GetHttpTransferUpdate())
QVN_ACCESSOR_EXPR(qvn_Message_GetMatchmakingRoomArray, qvnMatchmakingRoomArrayHandle, Message, m.GetMatchmakingRoomArray())
QVN_ACCESSOR_EXPR(qvn_Message_GetNetworkingPeer, qvnNetworkingPeerHandle, Message, m.GetNetworkingPeer())
QVN_ACCESSOR_EXPR(qvn_Message_GetPingResult, qvnPingResultHandle, Message, m.GetPingResult())
QVN_ACCESSOR_EXPR(qvn_Message_GetPlatformInitialize, qvnPlatformInitializeHandle, Message, m.GetPlatformInitialize())
// clang-format on

QVN_EXPORT qvnMessageHandle qvn_Message_GetNativeMessage(const qvnMessageHandle message) {
    if (message == nullptr) {
        QVN::Platform::LogNullHandle(__FILE__, __func__);
        return nullptr;
    }
    return QVN_GUARDED(nullptr, [message] { return message->GetNativeMessage(); });
}
