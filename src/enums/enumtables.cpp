// The named values and wire names of every public enumeration, and their exported
// conversions. Each QVN_DEFINE_ENUM line defines an enumeration's table and its
// qvn<Name>_ToString / qvn<Name>_FromString exports.
#include <cstdint>
#include <iterator>

#include "enums/enums.h"
#include "qvn_Enums.h"

// Each use must stand at global scope, because the macro opens the namespaces for the table and
// closes them again before the two exports. The arrays are static, so the pointer to kEntries
// inside kTable and the returned reference stay valid after the call. The count comes from
// std::size and follows the list by itself. The unknown value goes in a field of its own, not in
// the entries. The closing static_assert has no semicolon, so the use supplies it; it guards the
// casts to and from int32_t, which would lose bits in a wider enumeration.
#define QVN_DEFINE_ENUM(Name, ...)                                              \
    namespace QVN {                                                             \
    namespace Platform {                                                        \
    const EnumTable& EnumTraits<qvn##Name>::Table() {                           \
        static constexpr EnumEntry kEntries[] = {__VA_ARGS__};                  \
        static constexpr EnumTable kTable{#Name, qvn##Name##_Unknown, kEntries, \
                                          std::size(kEntries)};                 \
        return kTable;                                                          \
    }                                                                           \
    }                                                                           \
    }                                                                           \
    QVN_EXPORT const char* qvn##Name##_ToString(qvn##Name value) {              \
        return QVN::Platform::EnumToString(value);                              \
    }                                                                           \
    QVN_EXPORT qvn##Name qvn##Name##_FromString(const char* text) {             \
        return QVN::Platform::EnumFromString<qvn##Name>(text);                  \
    }                                                                           \
    static_assert(sizeof(qvn##Name) == sizeof(int32_t), "qvn" #Name " must be 32 bits")

// The variadic parameter is what lets these braced pairs through: the preprocessor splits them at
// their commas and __VA_ARGS__ joins them again. Here "USER" parses to qvnAbuseReportType_User,
// while "user" matches nothing and yields qvnAbuseReportType_Unknown.
QVN_DEFINE_ENUM(AbuseReportType, {qvnAbuseReportType_Object, "OBJECT"},
                {qvnAbuseReportType_User, "USER"});
QVN_DEFINE_ENUM(AchievementType, {qvnAchievementType_Simple, "SIMPLE"},
                {qvnAchievementType_Bitfield, "BITFIELD"}, {qvnAchievementType_Count, "COUNT"});
// Lookups compare values and names, not positions, so entries can be reordered freely. A constant
// left out of the list would still compile, but it would render as "UNKNOWN" and could not be
// parsed from its name.
QVN_DEFINE_ENUM(CloudStorageDataStatus, {qvnCloudStorageDataStatus_InSync, "IN_SYNC"},
                {qvnCloudStorageDataStatus_NeedsDownload, "NEEDS_DOWNLOAD"},
                {qvnCloudStorageDataStatus_RemoteDownloading, "REMOTE_DOWNLOADING"},
                {qvnCloudStorageDataStatus_NeedsUpload, "NEEDS_UPLOAD"},
                {qvnCloudStorageDataStatus_LocalUploading, "LOCAL_UPLOADING"},
                {qvnCloudStorageDataStatus_InConflict, "IN_CONFLICT"});
// The wire names are separate literals, not derived from the constants, so renaming a constant
// leaves the text unchanged, while editing a literal changes what is sent and accepted.
QVN_DEFINE_ENUM(CloudStorageUpdateStatus, {qvnCloudStorageUpdateStatus_Ok, "OK"},
                {qvnCloudStorageUpdateStatus_BetterVersionStored, "BETTER_VERSION_STORED"},
                {qvnCloudStorageUpdateStatus_ManualMergeRequired, "MANUAL_MERGE_REQUIRED"});
QVN_DEFINE_ENUM(KeyValuePairType, {qvnKeyValuePairType_String, "STRING"},
                {qvnKeyValuePairType_Integer, "INTEGER"}, {qvnKeyValuePairType_Double, "DOUBLE"});
QVN_DEFINE_ENUM(LaunchType, {qvnLaunchType_Normal, "NORMAL"}, {qvnLaunchType_Invite, "INVITE"},
                {qvnLaunchType_Coordinated, "COORDINATED"}, {qvnLaunchType_Deeplink, "DEEPLINK"});
// "NONE" is a listed name and parses to the None constant; only text outside the list falls back
// to the unknown value.
QVN_DEFINE_ENUM(LeaderboardFilterType, {qvnLeaderboardFilterType_None, "NONE"},
                {qvnLeaderboardFilterType_Friends, "FRIENDS"});
// One name here is the beginning of another. The parsers compare whole texts, so
// "CENTERED_ON_VIEWER" does not match the longer "CENTERED_ON_VIEWER_OR_TOP", whatever the order
// of the entries.
QVN_DEFINE_ENUM(LeaderboardStartAt, {qvnLeaderboardStartAt_Top, "TOP"},
                {qvnLeaderboardStartAt_CenteredOnViewer, "CENTERED_ON_VIEWER"},
                {qvnLeaderboardStartAt_CenteredOnViewerOrTop, "CENTERED_ON_VIEWER_OR_TOP"});
QVN_DEFINE_ENUM(LivestreamingAudience, {qvnLivestreamingAudience_Public, "PUBLIC"},
                {qvnLivestreamingAudience_Friends, "FRIENDS"},
                {qvnLivestreamingAudience_OnlyMe, "ONLY_ME"});
QVN_DEFINE_ENUM(LivestreamingMicrophoneStatus,
                {qvnLivestreamingMicrophoneStatus_MicrophoneOn, "MICROPHONE_ON"},
                {qvnLivestreamingMicrophoneStatus_MicrophoneOff, "MICROPHONE_OFF"});
QVN_DEFINE_ENUM(LivestreamingStartStatus, {qvnLivestreamingStartStatus_Success, "SUCCESS"},
                {qvnLivestreamingStartStatus_NoPackageSet, "NO_PACKAGE_SET"},
                {qvnLivestreamingStartStatus_NoZvConnect, "NO_ZV_CONNECT"},
                {qvnLivestreamingStartStatus_NoSessionId, "NO_SESSION_ID"},
                {qvnLivestreamingStartStatus_MissingParameters, "MISSING_PARAMETERS"});
// The order of the entries carries no ranking; the numeric values come from the public
// enumeration.
QVN_DEFINE_ENUM(MatchmakingCriterionImportance,
                {qvnMatchmakingCriterionImportance_Required, "REQUIRED"},
                {qvnMatchmakingCriterionImportance_High, "HIGH"},
                {qvnMatchmakingCriterionImportance_Medium, "MEDIUM"},
                {qvnMatchmakingCriterionImportance_Low, "LOW"});
QVN_DEFINE_ENUM(MatchmakingStatApproach, {qvnMatchmakingStatApproach_Trailing, "TRAILING"},
                {qvnMatchmakingStatApproach_Swingy, "SWINGY"});
// With a single entry, every text other than "PHOTO" parses to the unknown value.
QVN_DEFINE_ENUM(MediaContentType, {qvnMediaContentType_Photo, "PHOTO"});
// The one table whose wire names are in mixed case. Matching is exact, so "Join" is recognized and
// "JOIN" gives qvnPartyUpdateAction_Unknown; changing these to capitals to match the other tables
// would break parsing.
QVN_DEFINE_ENUM(PartyUpdateAction, {qvnPartyUpdateAction_Join, "Join"},
                {qvnPartyUpdateAction_Leave, "Leave"}, {qvnPartyUpdateAction_Invite, "Invite"},
                {qvnPartyUpdateAction_Uninvite, "Uninvite"});
QVN_DEFINE_ENUM(PeerConnectionState, {qvnPeerConnectionState_Connected, "CONNECTED"},
                {qvnPeerConnectionState_Timeout, "TIMEOUT"},
                {qvnPeerConnectionState_Closed, "CLOSED"});
QVN_DEFINE_ENUM(PermissionGrantStatus, {qvnPermissionGrantStatus_Granted, "GRANTED"},
                {qvnPermissionGrantStatus_Denied, "DENIED"},
                {qvnPermissionGrantStatus_Blocked, "BLOCKED"});
QVN_DEFINE_ENUM(PermissionType, {qvnPermissionType_Microphone, "MICROPHONE"},
                {qvnPermissionType_WriteExternalStorage, "WRITE_EXTERNAL_STORAGE"});
// "UNINITIALIZED" is a named result of its own, apart from the unknown value that unrecognized
// text produces.
QVN_DEFINE_ENUM(PlatformInitializeResult, {qvnPlatformInitializeResult_Success, "SUCCESS"},
                {qvnPlatformInitializeResult_Uninitialized, "UNINITIALIZED"},
                {qvnPlatformInitializeResult_VersionMismatch, "VERSION_MISMATCH"},
                {qvnPlatformInitializeResult_InvalidCredentials, "INVALID_CREDENTIALS"});
QVN_DEFINE_ENUM(RichPresenceExtraContext, {qvnRichPresenceExtraContext_None, "NONE"},
                {qvnRichPresenceExtraContext_CurrentCapacity, "CURRENT_CAPACITY"},
                {qvnRichPresenceExtraContext_StartedAgo, "STARTED_AGO"},
                {qvnRichPresenceExtraContext_EndingIn, "ENDING_IN"},
                {qvnRichPresenceExtraContext_LookingForAMatch, "LOOKING_FOR_A_MATCH"});
QVN_DEFINE_ENUM(RoomJoinPolicy, {qvnRoomJoinPolicy_None, "NONE"},
                {qvnRoomJoinPolicy_Everyone, "EVERYONE"},
                {qvnRoomJoinPolicy_FriendsOfMembers, "FRIENDS_OF_MEMBERS"},
                {qvnRoomJoinPolicy_FriendsOfOwner, "FRIENDS_OF_OWNER"},
                {qvnRoomJoinPolicy_InvitedUsers, "INVITED_USERS"});
// The names keep the verb of the constant: "IS_FULL" parses, while "FULL" alone yields the unknown
// value.
QVN_DEFINE_ENUM(RoomJoinability, {qvnRoomJoinability_AreIn, "ARE_IN"},
                {qvnRoomJoinability_AreKicked, "ARE_KICKED"},
                {qvnRoomJoinability_CanJoin, "CAN_JOIN"}, {qvnRoomJoinability_IsFull, "IS_FULL"},
                {qvnRoomJoinability_NoViewer, "NO_VIEWER"},
                {qvnRoomJoinability_PolicyPrevents, "POLICY_PREVENTS"});
QVN_DEFINE_ENUM(RoomMembershipLockStatus, {qvnRoomMembershipLockStatus_Lock, "LOCK"},
                {qvnRoomMembershipLockStatus_Unlock, "UNLOCK"});
QVN_DEFINE_ENUM(RoomType, {qvnRoomType_Matchmaking, "MATCHMAKING"},
                {qvnRoomType_Moderated, "MODERATED"}, {qvnRoomType_Private, "PRIVATE"},
                {qvnRoomType_Solo, "SOLO"});
QVN_DEFINE_ENUM(SdkAccountType, {qvnSdkAccountType_Quiven, "QUIVEN"},
                {qvnSdkAccountType_ZentrovaVantrose, "ZENTROVA_VANTROSE"});
// A received packet's policy is cast to this type without a check in qvn_Packet_GetSendPolicy. A
// number outside these two entries is therefore possible, and it renders as "UNKNOWN".
QVN_DEFINE_ENUM(SendPolicy, {qvnSendPolicy_Unreliable, "UNRELIABLE"},
                {qvnSendPolicy_Reliable, "RELIABLE"});
QVN_DEFINE_ENUM(ServiceProvider, {qvnServiceProvider_Dropbox, "DROPBOX"},
                {qvnServiceProvider_Zentrova, "ZENTROVA"}, {qvnServiceProvider_Google, "GOOGLE"},
                {qvnServiceProvider_Vostramel, "VOSTRAMEL"},
                {qvnServiceProvider_RemoteMedia, "REMOTE_MEDIA"});
QVN_DEFINE_ENUM(ShareMediaStatus, {qvnShareMediaStatus_Shared, "SHARED"},
                {qvnShareMediaStatus_Canceled, "CANCELED"});
QVN_DEFINE_ENUM(SystemVoipStatus, {qvnSystemVoipStatus_Unavailable, "UNAVAILABLE"},
                {qvnSystemVoipStatus_Suppressed, "SUPPRESSED"},
                {qvnSystemVoipStatus_Active, "ACTIVE"});
// Numbers are spelled out in the wire names: "THIRTY_DAYS" is matched and "30_DAYS" is not.
QVN_DEFINE_ENUM(TimeWindow, {qvnTimeWindow_OneHour, "ONE_HOUR"}, {qvnTimeWindow_OneDay, "ONE_DAY"},
                {qvnTimeWindow_OneWeek, "ONE_WEEK"}, {qvnTimeWindow_ThirtyDays, "THIRTY_DAYS"},
                {qvnTimeWindow_NinetyDays, "NINETY_DAYS"});
QVN_DEFINE_ENUM(UserOrdering, {qvnUserOrdering_None, "NONE"},
                {qvnUserOrdering_PresenceAlphabetical, "PRESENCE_ALPHABETICAL"});
QVN_DEFINE_ENUM(UserPresenceStatus, {qvnUserPresenceStatus_Online, "ONLINE"},
                {qvnUserPresenceStatus_Offline, "OFFLINE"});
// The digits are only part of the name and nothing here converts them to a number. "B64000" parses
// to qvnVoipBitrate_B64000, but a bare "64000" gives the unknown value.
QVN_DEFINE_ENUM(VoipBitrate, {qvnVoipBitrate_B16000, "B16000"}, {qvnVoipBitrate_B24000, "B24000"},
                {qvnVoipBitrate_B32000, "B32000"}, {qvnVoipBitrate_B64000, "B64000"},
                {qvnVoipBitrate_B96000, "B96000"}, {qvnVoipBitrate_B128000, "B128000"});
// Parsing can give a third result, the unknown value, so a test for "not enabled" is not the same
// as a test for disabled.
QVN_DEFINE_ENUM(VoipDtxState, {qvnVoipDtxState_Enabled, "ENABLED"},
                {qvnVoipDtxState_Disabled, "DISABLED"});
QVN_DEFINE_ENUM(VoipMuteState, {qvnVoipMuteState_Muted, "MUTED"},
                {qvnVoipMuteState_Unmuted, "UNMUTED"});
// The wire name is all capitals although the constant has "Hz": "HZ48000" matches and "Hz48000"
// does not.
QVN_DEFINE_ENUM(VoipSampleRate, {qvnVoipSampleRate_Hz24000, "HZ24000"},
                {qvnVoipSampleRate_Hz44100, "HZ44100"}, {qvnVoipSampleRate_Hz48000, "HZ48000"});
