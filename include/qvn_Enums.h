/* Enumerations of the public interface and their wire names.
 *
 * Every enumeration is a signed 32-bit value with an `_Unknown` member. Each has two
 * conversions:
 *   <Enum>_ToString(value) returns the value's wire name (the text used in requests, replies
 *     and local-service messages), or "UNKNOWN" for the unknown value and any unlisted number.
 *     The text is static: never null, never freed by the caller.
 *   <Enum>_FromString(text) returns the value whose wire name equals `text` byte for byte
 *     (case-sensitive, no surrounding blanks), or the unknown value for any other text,
 *     "UNKNOWN" and the empty text included. A null `text` is logged and gives the unknown
 *     value.
 * Both are pure and may be called from any thread. */
#ifndef QVN_ENUMS_H
#define QVN_ENUMS_H

#include "qvn_Types.h"

/* The enumerations are 32-bit signed in both languages; in C++ the fixed underlying type also
 * makes every 32-bit number a valid value, so unlisted numbers can be passed and compared. */
#ifdef __cplusplus
#define QVN_ENUM_BASE : int32_t
#else
#define QVN_ENUM_BASE
#endif

/* What an abuse report is about. */
typedef enum qvnAbuseReportType QVN_ENUM_BASE {
    qvnAbuseReportType_Unknown = 0,
    qvnAbuseReportType_Object = 1,
    qvnAbuseReportType_User = 2,
} qvnAbuseReportType;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnAbuseReportType_ToString(qvnAbuseReportType value);
QVN_EXPORT qvnAbuseReportType qvnAbuseReportType_FromString(const char* text);

/* How an achievement is unlocked. */
typedef enum qvnAchievementType QVN_ENUM_BASE {
    qvnAchievementType_Unknown = 0,
    qvnAchievementType_Simple = 1,
    qvnAchievementType_Bitfield = 2,
    qvnAchievementType_Count = 3,
} qvnAchievementType;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnAchievementType_ToString(qvnAchievementType value);
QVN_EXPORT qvnAchievementType qvnAchievementType_FromString(const char* text);

/* Sync state of a cloud-storage blob. */
typedef enum qvnCloudStorageDataStatus QVN_ENUM_BASE {
    qvnCloudStorageDataStatus_Unknown = 0,
    qvnCloudStorageDataStatus_InSync = 1,
    qvnCloudStorageDataStatus_NeedsDownload = 2,
    qvnCloudStorageDataStatus_RemoteDownloading = 3,
    qvnCloudStorageDataStatus_NeedsUpload = 4,
    qvnCloudStorageDataStatus_LocalUploading = 5,
    qvnCloudStorageDataStatus_InConflict = 6,
} qvnCloudStorageDataStatus;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnCloudStorageDataStatus_ToString(qvnCloudStorageDataStatus value);
QVN_EXPORT qvnCloudStorageDataStatus qvnCloudStorageDataStatus_FromString(const char* text);

/* Outcome of a cloud-storage save. */
typedef enum qvnCloudStorageUpdateStatus QVN_ENUM_BASE {
    qvnCloudStorageUpdateStatus_Unknown = 0,
    qvnCloudStorageUpdateStatus_Ok = 1,
    qvnCloudStorageUpdateStatus_BetterVersionStored = 2,
    qvnCloudStorageUpdateStatus_ManualMergeRequired = 3,
} qvnCloudStorageUpdateStatus;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnCloudStorageUpdateStatus_ToString(qvnCloudStorageUpdateStatus value);
QVN_EXPORT qvnCloudStorageUpdateStatus qvnCloudStorageUpdateStatus_FromString(const char* text);

/* Kind of value a key-value pair holds. */
typedef enum qvnKeyValuePairType QVN_ENUM_BASE {
    qvnKeyValuePairType_String = 0,
    qvnKeyValuePairType_Integer = 1,
    qvnKeyValuePairType_Double = 2,
    qvnKeyValuePairType_Unknown = 3,
} qvnKeyValuePairType;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnKeyValuePairType_ToString(qvnKeyValuePairType value);
QVN_EXPORT qvnKeyValuePairType qvnKeyValuePairType_FromString(const char* text);

/* How the application was launched. */
typedef enum qvnLaunchType QVN_ENUM_BASE {
    qvnLaunchType_Unknown = 0,
    qvnLaunchType_Normal = 1,
    qvnLaunchType_Invite = 2,
    qvnLaunchType_Coordinated = 3,
    qvnLaunchType_Deeplink = 4,
} qvnLaunchType;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnLaunchType_ToString(qvnLaunchType value);
QVN_EXPORT qvnLaunchType qvnLaunchType_FromString(const char* text);

/* Which users a leaderboard query covers. */
typedef enum qvnLeaderboardFilterType QVN_ENUM_BASE {
    qvnLeaderboardFilterType_None = 0,
    qvnLeaderboardFilterType_Friends = 1,
    qvnLeaderboardFilterType_Unknown = 2,
} qvnLeaderboardFilterType;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnLeaderboardFilterType_ToString(qvnLeaderboardFilterType value);
QVN_EXPORT qvnLeaderboardFilterType qvnLeaderboardFilterType_FromString(const char* text);

/* Where a leaderboard query starts. */
typedef enum qvnLeaderboardStartAt QVN_ENUM_BASE {
    qvnLeaderboardStartAt_Top = 0,
    qvnLeaderboardStartAt_CenteredOnViewer = 1,
    qvnLeaderboardStartAt_CenteredOnViewerOrTop = 2,
    qvnLeaderboardStartAt_Unknown = 3,
} qvnLeaderboardStartAt;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnLeaderboardStartAt_ToString(qvnLeaderboardStartAt value);
QVN_EXPORT qvnLeaderboardStartAt qvnLeaderboardStartAt_FromString(const char* text);

/* Who may watch a livestream. */
typedef enum qvnLivestreamingAudience QVN_ENUM_BASE {
    qvnLivestreamingAudience_Unknown = 0,
    qvnLivestreamingAudience_Public = 1,
    qvnLivestreamingAudience_Friends = 2,
    qvnLivestreamingAudience_OnlyMe = 3,
} qvnLivestreamingAudience;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnLivestreamingAudience_ToString(qvnLivestreamingAudience value);
QVN_EXPORT qvnLivestreamingAudience qvnLivestreamingAudience_FromString(const char* text);

/* Microphone state of a livestream. */
typedef enum qvnLivestreamingMicrophoneStatus QVN_ENUM_BASE {
    qvnLivestreamingMicrophoneStatus_Unknown = 0,
    qvnLivestreamingMicrophoneStatus_MicrophoneOn = 1,
    qvnLivestreamingMicrophoneStatus_MicrophoneOff = 2,
} qvnLivestreamingMicrophoneStatus;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnLivestreamingMicrophoneStatus_ToString(
    qvnLivestreamingMicrophoneStatus value);
QVN_EXPORT qvnLivestreamingMicrophoneStatus
qvnLivestreamingMicrophoneStatus_FromString(const char* text);

/* Outcome of starting a livestream. */
typedef enum qvnLivestreamingStartStatus QVN_ENUM_BASE {
    qvnLivestreamingStartStatus_Unknown = 0,
    qvnLivestreamingStartStatus_Success = 1,
    qvnLivestreamingStartStatus_NoPackageSet = -1,
    qvnLivestreamingStartStatus_NoZvConnect = -2,
    qvnLivestreamingStartStatus_NoSessionId = -3,
    qvnLivestreamingStartStatus_MissingParameters = -4,
} qvnLivestreamingStartStatus;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnLivestreamingStartStatus_ToString(qvnLivestreamingStartStatus value);
QVN_EXPORT qvnLivestreamingStartStatus qvnLivestreamingStartStatus_FromString(const char* text);

/* Weight of a matchmaking criterion. */
typedef enum qvnMatchmakingCriterionImportance QVN_ENUM_BASE {
    qvnMatchmakingCriterionImportance_Required = 0,
    qvnMatchmakingCriterionImportance_High = 1,
    qvnMatchmakingCriterionImportance_Medium = 2,
    qvnMatchmakingCriterionImportance_Low = 3,
    qvnMatchmakingCriterionImportance_Unknown = 4,
} qvnMatchmakingCriterionImportance;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnMatchmakingCriterionImportance_ToString(
    qvnMatchmakingCriterionImportance value);
QVN_EXPORT qvnMatchmakingCriterionImportance
qvnMatchmakingCriterionImportance_FromString(const char* text);

/* How matchmaking statistics are accumulated. */
typedef enum qvnMatchmakingStatApproach QVN_ENUM_BASE {
    qvnMatchmakingStatApproach_Unknown = 0,
    qvnMatchmakingStatApproach_Trailing = 1,
    qvnMatchmakingStatApproach_Swingy = 2,
} qvnMatchmakingStatApproach;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnMatchmakingStatApproach_ToString(qvnMatchmakingStatApproach value);
QVN_EXPORT qvnMatchmakingStatApproach qvnMatchmakingStatApproach_FromString(const char* text);

/* Kind of media being shared. */
typedef enum qvnMediaContentType QVN_ENUM_BASE {
    qvnMediaContentType_Unknown = 0,
    qvnMediaContentType_Photo = 1,
} qvnMediaContentType;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnMediaContentType_ToString(qvnMediaContentType value);
QVN_EXPORT qvnMediaContentType qvnMediaContentType_FromString(const char* text);

/* What changed in a party. */
typedef enum qvnPartyUpdateAction QVN_ENUM_BASE {
    qvnPartyUpdateAction_Unknown = 0,
    qvnPartyUpdateAction_Join = 1,
    qvnPartyUpdateAction_Leave = 2,
    qvnPartyUpdateAction_Invite = 3,
    qvnPartyUpdateAction_Uninvite = 4,
} qvnPartyUpdateAction;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnPartyUpdateAction_ToString(qvnPartyUpdateAction value);
QVN_EXPORT qvnPartyUpdateAction qvnPartyUpdateAction_FromString(const char* text);

/* State of a peer-to-peer connection. */
typedef enum qvnPeerConnectionState QVN_ENUM_BASE {
    qvnPeerConnectionState_Unknown = 0,
    qvnPeerConnectionState_Connected = 1,
    qvnPeerConnectionState_Timeout = 2,
    qvnPeerConnectionState_Closed = 3,
} qvnPeerConnectionState;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnPeerConnectionState_ToString(qvnPeerConnectionState value);
QVN_EXPORT qvnPeerConnectionState qvnPeerConnectionState_FromString(const char* text);

/* Answer to a system permission request. */
typedef enum qvnPermissionGrantStatus QVN_ENUM_BASE {
    qvnPermissionGrantStatus_Unknown = 0,
    qvnPermissionGrantStatus_Granted = 1,
    qvnPermissionGrantStatus_Denied = 2,
    qvnPermissionGrantStatus_Blocked = 3,
} qvnPermissionGrantStatus;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnPermissionGrantStatus_ToString(qvnPermissionGrantStatus value);
QVN_EXPORT qvnPermissionGrantStatus qvnPermissionGrantStatus_FromString(const char* text);

/* System permission being asked for. */
typedef enum qvnPermissionType QVN_ENUM_BASE {
    qvnPermissionType_Unknown = 0,
    qvnPermissionType_Microphone = 1,
    qvnPermissionType_WriteExternalStorage = 2,
} qvnPermissionType;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnPermissionType_ToString(qvnPermissionType value);
QVN_EXPORT qvnPermissionType qvnPermissionType_FromString(const char* text);

/* Outcome of platform initialization. */
typedef enum qvnPlatformInitializeResult QVN_ENUM_BASE {
    qvnPlatformInitializeResult_Success = 0,
    qvnPlatformInitializeResult_Uninitialized = -1,
    qvnPlatformInitializeResult_VersionMismatch = -6,
    qvnPlatformInitializeResult_InvalidCredentials = -8,
    qvnPlatformInitializeResult_Unknown = -7,
} qvnPlatformInitializeResult;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnPlatformInitializeResult_ToString(qvnPlatformInitializeResult value);
QVN_EXPORT qvnPlatformInitializeResult qvnPlatformInitializeResult_FromString(const char* text);

/* Extra line shown with rich presence. */
typedef enum qvnRichPresenceExtraContext QVN_ENUM_BASE {
    qvnRichPresenceExtraContext_Unknown = 0,
    qvnRichPresenceExtraContext_None = 1,
    qvnRichPresenceExtraContext_CurrentCapacity = 2,
    qvnRichPresenceExtraContext_StartedAgo = 3,
    qvnRichPresenceExtraContext_EndingIn = 4,
    qvnRichPresenceExtraContext_LookingForAMatch = 5,
} qvnRichPresenceExtraContext;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnRichPresenceExtraContext_ToString(qvnRichPresenceExtraContext value);
QVN_EXPORT qvnRichPresenceExtraContext qvnRichPresenceExtraContext_FromString(const char* text);

/* Who may join a room. */
typedef enum qvnRoomJoinPolicy QVN_ENUM_BASE {
    qvnRoomJoinPolicy_None = 0,
    qvnRoomJoinPolicy_Everyone = 1,
    qvnRoomJoinPolicy_FriendsOfMembers = 2,
    qvnRoomJoinPolicy_FriendsOfOwner = 3,
    qvnRoomJoinPolicy_InvitedUsers = 4,
    qvnRoomJoinPolicy_Unknown = 5,
} qvnRoomJoinPolicy;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnRoomJoinPolicy_ToString(qvnRoomJoinPolicy value);
QVN_EXPORT qvnRoomJoinPolicy qvnRoomJoinPolicy_FromString(const char* text);

/* Whether the viewer can join a room, and why not. */
typedef enum qvnRoomJoinability QVN_ENUM_BASE {
    qvnRoomJoinability_Unknown = 0,
    qvnRoomJoinability_AreIn = 1,
    qvnRoomJoinability_AreKicked = 2,
    qvnRoomJoinability_CanJoin = 3,
    qvnRoomJoinability_IsFull = 4,
    qvnRoomJoinability_NoViewer = 5,
    qvnRoomJoinability_PolicyPrevents = 6,
} qvnRoomJoinability;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnRoomJoinability_ToString(qvnRoomJoinability value);
QVN_EXPORT qvnRoomJoinability qvnRoomJoinability_FromString(const char* text);

/* Lock state of a room's membership. */
typedef enum qvnRoomMembershipLockStatus QVN_ENUM_BASE {
    qvnRoomMembershipLockStatus_Unknown = 0,
    qvnRoomMembershipLockStatus_Lock = 1,
    qvnRoomMembershipLockStatus_Unlock = 2,
} qvnRoomMembershipLockStatus;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnRoomMembershipLockStatus_ToString(qvnRoomMembershipLockStatus value);
QVN_EXPORT qvnRoomMembershipLockStatus qvnRoomMembershipLockStatus_FromString(const char* text);

/* Kind of room. */
typedef enum qvnRoomType QVN_ENUM_BASE {
    qvnRoomType_Unknown = 0,
    qvnRoomType_Matchmaking = 1,
    qvnRoomType_Moderated = 2,
    qvnRoomType_Private = 3,
    qvnRoomType_Solo = 4,
} qvnRoomType;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnRoomType_ToString(qvnRoomType value);
QVN_EXPORT qvnRoomType qvnRoomType_FromString(const char* text);

/* Kind of account a local user has. */
typedef enum qvnSdkAccountType QVN_ENUM_BASE {
    qvnSdkAccountType_Unknown = 0,
    qvnSdkAccountType_Quiven = 1,
    qvnSdkAccountType_ZentrovaVantrose = 2,
} qvnSdkAccountType;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnSdkAccountType_ToString(qvnSdkAccountType value);
QVN_EXPORT qvnSdkAccountType qvnSdkAccountType_FromString(const char* text);

/* Delivery guarantee of a peer-to-peer packet. */
typedef enum qvnSendPolicy QVN_ENUM_BASE {
    qvnSendPolicy_Unreliable = 0,
    qvnSendPolicy_Reliable = 1,
    qvnSendPolicy_Unknown = 2,
} qvnSendPolicy;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnSendPolicy_ToString(qvnSendPolicy value);
QVN_EXPORT qvnSendPolicy qvnSendPolicy_FromString(const char* text);

/* Service a linked account belongs to. */
typedef enum qvnServiceProvider QVN_ENUM_BASE {
    qvnServiceProvider_Unknown = 0,
    qvnServiceProvider_Dropbox = 1,
    qvnServiceProvider_Zentrova = 2,
    qvnServiceProvider_Google = 3,
    qvnServiceProvider_Vostramel = 4,
    qvnServiceProvider_RemoteMedia = 5,
} qvnServiceProvider;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnServiceProvider_ToString(qvnServiceProvider value);
QVN_EXPORT qvnServiceProvider qvnServiceProvider_FromString(const char* text);

/* Outcome of a media share flow. */
typedef enum qvnShareMediaStatus QVN_ENUM_BASE {
    qvnShareMediaStatus_Unknown = 0,
    qvnShareMediaStatus_Shared = 1,
    qvnShareMediaStatus_Canceled = 2,
} qvnShareMediaStatus;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnShareMediaStatus_ToString(qvnShareMediaStatus value);
QVN_EXPORT qvnShareMediaStatus qvnShareMediaStatus_FromString(const char* text);

/* State of the system voice chat. */
typedef enum qvnSystemVoipStatus QVN_ENUM_BASE {
    qvnSystemVoipStatus_Unknown = 0,
    qvnSystemVoipStatus_Unavailable = 1,
    qvnSystemVoipStatus_Suppressed = 2,
    qvnSystemVoipStatus_Active = 3,
} qvnSystemVoipStatus;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnSystemVoipStatus_ToString(qvnSystemVoipStatus value);
QVN_EXPORT qvnSystemVoipStatus qvnSystemVoipStatus_FromString(const char* text);

/* Period a query looks back over. */
typedef enum qvnTimeWindow QVN_ENUM_BASE {
    qvnTimeWindow_Unknown = 0,
    qvnTimeWindow_OneHour = 1,
    qvnTimeWindow_OneDay = 2,
    qvnTimeWindow_OneWeek = 3,
    qvnTimeWindow_ThirtyDays = 4,
    qvnTimeWindow_NinetyDays = 5,
} qvnTimeWindow;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnTimeWindow_ToString(qvnTimeWindow value);
QVN_EXPORT qvnTimeWindow qvnTimeWindow_FromString(const char* text);

/* Order of a user list. */
typedef enum qvnUserOrdering QVN_ENUM_BASE {
    qvnUserOrdering_Unknown = 0,
    qvnUserOrdering_None = 1,
    qvnUserOrdering_PresenceAlphabetical = 2,
} qvnUserOrdering;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnUserOrdering_ToString(qvnUserOrdering value);
QVN_EXPORT qvnUserOrdering qvnUserOrdering_FromString(const char* text);

/* Whether a user is online. */
typedef enum qvnUserPresenceStatus QVN_ENUM_BASE {
    qvnUserPresenceStatus_Unknown = 0,
    qvnUserPresenceStatus_Online = 1,
    qvnUserPresenceStatus_Offline = 2,
} qvnUserPresenceStatus;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnUserPresenceStatus_ToString(qvnUserPresenceStatus value);
QVN_EXPORT qvnUserPresenceStatus qvnUserPresenceStatus_FromString(const char* text);

/* Voice encoder bit rate. */
typedef enum qvnVoipBitrate QVN_ENUM_BASE {
    qvnVoipBitrate_Unknown = 0,
    qvnVoipBitrate_B16000 = 1,
    qvnVoipBitrate_B24000 = 2,
    qvnVoipBitrate_B32000 = 3,
    qvnVoipBitrate_B64000 = 4,
    qvnVoipBitrate_B96000 = 5,
    qvnVoipBitrate_B128000 = 6,
} qvnVoipBitrate;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnVoipBitrate_ToString(qvnVoipBitrate value);
QVN_EXPORT qvnVoipBitrate qvnVoipBitrate_FromString(const char* text);

/* Discontinuous transmission of a voice connection. */
typedef enum qvnVoipDtxState QVN_ENUM_BASE {
    qvnVoipDtxState_Unknown = 0,
    qvnVoipDtxState_Enabled = 1,
    qvnVoipDtxState_Disabled = 2,
} qvnVoipDtxState;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnVoipDtxState_ToString(qvnVoipDtxState value);
QVN_EXPORT qvnVoipDtxState qvnVoipDtxState_FromString(const char* text);

/* Microphone mute state of voice chat. */
typedef enum qvnVoipMuteState QVN_ENUM_BASE {
    qvnVoipMuteState_Unknown = 0,
    qvnVoipMuteState_Muted = 1,
    qvnVoipMuteState_Unmuted = 2,
} qvnVoipMuteState;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnVoipMuteState_ToString(qvnVoipMuteState value);
QVN_EXPORT qvnVoipMuteState qvnVoipMuteState_FromString(const char* text);

/* Voice output sample rate. */
typedef enum qvnVoipSampleRate QVN_ENUM_BASE {
    qvnVoipSampleRate_Unknown = 0,
    qvnVoipSampleRate_Hz24000 = 1,
    qvnVoipSampleRate_Hz44100 = 2,
    qvnVoipSampleRate_Hz48000 = 3,
} qvnVoipSampleRate;
/* ToString: the wire name of `value`, "UNKNOWN" if unlisted (static text, never null).
 * FromString: the value named exactly by `text`, else _Unknown; a null `text` is logged. */
QVN_EXPORT const char* qvnVoipSampleRate_ToString(qvnVoipSampleRate value);
QVN_EXPORT qvnVoipSampleRate qvnVoipSampleRate_FromString(const char* text);

#endif /* QVN_ENUMS_H */
