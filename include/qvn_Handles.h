/* Handles of the records a message carries.
 *
 * A handle is the address of a record inside a message's payload (or inside another record of
 * that payload). It is read-only, borrowed from the message and valid until qvn_FreeMessage of
 * that message; the host never frees it. A null handle given to an accessor is logged as
 * "<export>: got a null handle, returning a zero value" and answered with the zero value of
 * the accessor's result (0, false, 0.0, null, or the enumeration's unknown value). */
#ifndef QVN_HANDLES_H
#define QVN_HANDLES_H

/* Gives every record kind its own pointer type to a struct that is only declared here, so a host
   can hold and pass a handle but cannot read its fields, take the struct's size or create one.
   Data comes out through the accessor functions of the other headers, which take the handle first,
   for example qvn_Error_GetCode with a qvnErrorHandle. Because each typedef names a different
   struct, the compiler can report a handle passed to another record's accessor. The const belongs
   to the record; the extra const on accessor parameters only fixes the pointer variable itself. */
typedef const struct qvnAbuseReportRecording* qvnAbuseReportRecordingHandle;
typedef const struct qvnAchievementDefinition* qvnAchievementDefinitionHandle;
/* An array handle points to one opaque record, not to the first element of a C array. Indexing or
   pointer arithmetic on it does not compile, since the struct's size is unknown. The same holds
   for the other Array handles, each declared right after its element's handle. */
typedef const struct qvnAchievementDefinitionArray* qvnAchievementDefinitionArrayHandle;
typedef const struct qvnAchievementProgress* qvnAchievementProgressHandle;
typedef const struct qvnAchievementProgressArray* qvnAchievementProgressArrayHandle;
typedef const struct qvnAchievementUpdate* qvnAchievementUpdateHandle;
typedef const struct qvnApplication* qvnApplicationHandle;
typedef const struct qvnApplicationVersion* qvnApplicationVersionHandle;
typedef const struct qvnAssetDetails* qvnAssetDetailsHandle;
typedef const struct qvnAssetDetailsArray* qvnAssetDetailsArrayHandle;
typedef const struct qvnAssetFileDeleteResult* qvnAssetFileDeleteResultHandle;
typedef const struct qvnAssetFileDownloadCancelResult* qvnAssetFileDownloadCancelResultHandle;
typedef const struct qvnAssetFileDownloadResult* qvnAssetFileDownloadResultHandle;
typedef const struct qvnAssetFileDownloadUpdate* qvnAssetFileDownloadUpdateHandle;
typedef const struct qvnCalApplicationFinalized* qvnCalApplicationFinalizedHandle;
typedef const struct qvnCalApplicationProposed* qvnCalApplicationProposedHandle;
typedef const struct qvnCalApplicationSuggestion* qvnCalApplicationSuggestionHandle;
typedef const struct qvnCalApplicationSuggestionArray* qvnCalApplicationSuggestionArrayHandle;
typedef const struct qvnCloudStorage2UserDirectoryPathResponse*
    qvnCloudStorage2UserDirectoryPathResponseHandle;
typedef const struct qvnCloudStorageConflictMetadata* qvnCloudStorageConflictMetadataHandle;
typedef const struct qvnCloudStorageData* qvnCloudStorageDataHandle;
typedef const struct qvnCloudStorageMetadata* qvnCloudStorageMetadataHandle;
typedef const struct qvnCloudStorageMetadataArray* qvnCloudStorageMetadataArrayHandle;
typedef const struct qvnCloudStorageUpdateResponse* qvnCloudStorageUpdateResponseHandle;
/* Unlike qvnKeyValuePair, whose fields the host can fill in, this struct is incomplete, so an
   array of pairs cannot stand in for it. */
typedef const struct qvnDataStore* qvnDataStoreHandle;
typedef const struct qvnDestination* qvnDestinationHandle;
typedef const struct qvnDestinationArray* qvnDestinationArrayHandle;
/* Code and HTTP status are separate numbers. A reply of status 400 whose body carries the web
   API's error code 7 reads as code 20007 with HTTP code 400, while a failed transfer reads as 3
   and -1. */
typedef const struct qvnError* qvnErrorHandle;
/* One transfer yields several of these, each in its own message, so bytes needed later must be
   copied before that message is freed. Pieces of 4096 and 100 bytes followed by the final update
   make a reply of 4196 bytes. Detect the end with IsCompleted: a size of 0 is also what a null
   handle returns. */
typedef const struct qvnHttpTransferUpdate* qvnHttpTransferUpdateHandle;
typedef const struct qvnInstalledApplication* qvnInstalledApplicationHandle;
typedef const struct qvnInstalledApplicationArray* qvnInstalledApplicationArrayHandle;
typedef const struct qvnLanguagePackInfo* qvnLanguagePackInfoHandle;
/* Both accessors return false for a null handle, so two false answers alone do not prove that a
   flow ran. */
typedef const struct qvnLaunchBlockFlowResult* qvnLaunchBlockFlowResultHandle;
/* When it comes from qvn_ApplicationLifecycle_GetLaunchDetails, no message is involved and the
   platform owns the record, so there is nothing to pass to qvn_FreeMessage. */
typedef const struct qvnLaunchDetails* qvnLaunchDetailsHandle;
typedef const struct qvnLaunchFriendRequestFlowResult* qvnLaunchFriendRequestFlowResultHandle;
typedef const struct qvnLaunchReportFlowResult* qvnLaunchReportFlowResultHandle;
typedef const struct qvnLaunchUnblockFlowResult* qvnLaunchUnblockFlowResultHandle;
typedef const struct qvnLeaderboardEntry* qvnLeaderboardEntryHandle;
typedef const struct qvnLeaderboardEntryArray* qvnLeaderboardEntryArrayHandle;
typedef const struct qvnLeaderboardUpdateStatus* qvnLeaderboardUpdateStatusHandle;
typedef const struct qvnLinkedAccount* qvnLinkedAccountHandle;
typedef const struct qvnLinkedAccountArray* qvnLinkedAccountArrayHandle;
typedef const struct qvnLivestreamingApplicationStatus* qvnLivestreamingApplicationStatusHandle;
typedef const struct qvnLivestreamingStartResult* qvnLivestreamingStartResultHandle;
typedef const struct qvnLivestreamingStatus* qvnLivestreamingStatusHandle;
typedef const struct qvnLivestreamingVideoStats* qvnLivestreamingVideoStatsHandle;
typedef const struct qvnMatchmakingAdminSnapshot* qvnMatchmakingAdminSnapshotHandle;
/* A separate type from qvnMatchmakingCandidate, and the two handles do not convert to each other
   without a cast. */
typedef const struct qvnMatchmakingAdminSnapshotCandidate*
    qvnMatchmakingAdminSnapshotCandidateHandle;
typedef const struct qvnMatchmakingAdminSnapshotCandidateArray*
    qvnMatchmakingAdminSnapshotCandidateArrayHandle;
typedef const struct qvnMatchmakingBrowseResult* qvnMatchmakingBrowseResultHandle;
typedef const struct qvnMatchmakingCandidate* qvnMatchmakingCandidateHandle;
typedef const struct qvnMatchmakingCandidateArray* qvnMatchmakingCandidateArrayHandle;
typedef const struct qvnMatchmakingEnqueueResult* qvnMatchmakingEnqueueResultHandle;
typedef const struct qvnMatchmakingEnqueueResultAndRoom* qvnMatchmakingEnqueueResultAndRoomHandle;
typedef const struct qvnMatchmakingEnqueuedUser* qvnMatchmakingEnqueuedUserHandle;
typedef const struct qvnMatchmakingEnqueuedUserArray* qvnMatchmakingEnqueuedUserArrayHandle;
typedef const struct qvnMatchmakingNotification* qvnMatchmakingNotificationHandle;
typedef const struct qvnMatchmakingRoom* qvnMatchmakingRoomHandle;
typedef const struct qvnMatchmakingRoomArray* qvnMatchmakingRoomArrayHandle;
typedef const struct qvnMatchmakingStats* qvnMatchmakingStatsHandle;
typedef const struct qvnNetworkingPeer* qvnNetworkingPeerHandle;
typedef const struct qvnOrgScopedID* qvnOrgScopedIDHandle;
typedef const struct qvnParty* qvnPartyHandle;
/* A pointer to a record, not a numeric id. Comparing two such handles compares addresses, so it
   cannot tell whether two records hold the same id. */
typedef const struct qvnPartyID* qvnPartyIDHandle;
typedef const struct qvnPartyUpdateNotification* qvnPartyUpdateNotificationHandle;
typedef const struct qvnPid* qvnPidHandle;
typedef const struct qvnPidArray* qvnPidArrayHandle;
typedef const struct qvnPingResult* qvnPingResultHandle;
typedef const struct qvnPlatformInitialize* qvnPlatformInitializeHandle;
typedef const struct qvnPrice* qvnPriceHandle;
typedef const struct qvnProduct* qvnProductHandle;
typedef const struct qvnProductArray* qvnProductArrayHandle;
typedef const struct qvnPurchase* qvnPurchaseHandle;
typedef const struct qvnPurchaseArray* qvnPurchaseArrayHandle;
typedef const struct qvnRoom* qvnRoomHandle;
typedef const struct qvnRoomArray* qvnRoomArrayHandle;
typedef const struct qvnRoomInviteNotification* qvnRoomInviteNotificationHandle;
typedef const struct qvnRoomInviteNotificationArray* qvnRoomInviteNotificationArrayHandle;
typedef const struct qvnSdkAccount* qvnSdkAccountHandle;
typedef const struct qvnSdkAccountArray* qvnSdkAccountArrayHandle;
typedef const struct qvnShareMediaResult* qvnShareMediaResultHandle;
typedef const struct qvnSystemPermission* qvnSystemPermissionHandle;
typedef const struct qvnSystemVoipState* qvnSystemVoipStateHandle;
typedef const struct qvnTeam* qvnTeamHandle;
typedef const struct qvnTeamArray* qvnTeamArrayHandle;
typedef const struct qvnTestUser* qvnTestUserHandle;
typedef const struct qvnTestUserAppAccess* qvnTestUserAppAccessHandle;
typedef const struct qvnTestUserAppAccessArray* qvnTestUserAppAccessArrayHandle;
typedef const struct qvnUser* qvnUserHandle;
/* qvn_LaunchDetails_GetUsers returns null for a launch without users, so test the result before
   handing it to an accessor, which would log the null handle. */
typedef const struct qvnUserArray* qvnUserArrayHandle;
typedef const struct qvnUserAndRoom* qvnUserAndRoomHandle;
typedef const struct qvnUserAndRoomArray* qvnUserAndRoomArrayHandle;
typedef const struct qvnUserProof* qvnUserProofHandle;
/* Not interchangeable with the qvnID that qvn_LaunchReportFlowResult_GetUserReportId returns: this
   is the address of a record. */
typedef const struct qvnUserReportID* qvnUserReportIDHandle;

#endif /* QVN_HANDLES_H */
