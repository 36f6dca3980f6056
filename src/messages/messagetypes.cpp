/*
 * Holds a constant table of message types and answers questions about them: which row belongs to a
 * value, what payload kind it carries, how that kind is parsed, and what name may be shown. A
 * second table, generated from QVN_MESSAGE_PAYLOADS, is indexed directly by payload kind. Rows are
 * written in name order, so an index sorted by value is computed during compilation, and
 * FindMessageType searches it for the type queries below. Static assertions check the order,
 * uniqueness and counts, so a bad edit stops the build. Nothing here changes at run time, and
 * lookups need no set-up call.
 */
#include "messages/messagetypes.h"

#include <algorithm>
#include <array>

namespace QVN {
namespace Platform {
namespace {

// Named flags that keep the rows readable. An internal type stays in the table and can be looked
// up, but its publicName is null, which qvnMessageType_ToString turns into "UNKNOWN".
enum Visibility : bool { kInternal = false, kPublic = true };
// Set for each row by hand, not derived from the name: Notification_MarkAsRead,
// Notification_GetRoomInvites and Notification_GetNextRoomInviteNotificationArrayPage are replies.
// The row macro also compiles with the two flags swapped; for a public reply that would turn
// (true, false) into (false, true) and show up in the counts asserted below.
enum Delivery : bool { kReply = false, kNotification = true };

// Name and value both come from the constant, so a row cannot pair a name with another value.
#define QVN_MESSAGE_TYPE(NAME, VISIBILITY, DELIVERY, PAYLOAD)                                 \
    MessageTypeInfo {                                                                         \
        "qvnMessage_" #NAME, qvnMessage_##NAME, (VISIBILITY) ? "qvnMessage_" #NAME : nullptr, \
            static_cast<bool>(DELIVERY), PayloadKind::PAYLOAD                                 \
    }

// clang-format off
constexpr MessageTypeInfo kMessageTypes[] = {
    QVN_MESSAGE_TYPE(Achievements_AddCount, kPublic, kReply, AchievementUpdate),
    QVN_MESSAGE_TYPE(Achievements_AddFields, kPublic, kReply, AchievementUpdate),
    QVN_MESSAGE_TYPE(Achievements_GetAllDefinitions, kPublic, kReply, AchievementDefinitionArray),
    QVN_MESSAGE_TYPE(Achievements_GetAllProgress, kPublic, kReply, AchievementProgressArray),
    QVN_MESSAGE_TYPE(Achievements_GetDefinitionsByName, kPublic, kReply, AchievementDefinitionArray),
    QVN_MESSAGE_TYPE(Achievements_GetNextAchievementDefinitionArrayPage, kPublic, kReply, AchievementDefinitionArray),
    QVN_MESSAGE_TYPE(Achievements_GetNextAchievementProgressArrayPage, kPublic, kReply, AchievementProgressArray),
    QVN_MESSAGE_TYPE(Achievements_GetProgressByName, kPublic, kReply, AchievementProgressArray),
    QVN_MESSAGE_TYPE(Achievements_Unlock, kPublic, kReply, AchievementUpdate),
    QVN_MESSAGE_TYPE(Application_ExecuteCoordinatedLaunch, kInternal, kReply, Empty),
    QVN_MESSAGE_TYPE(Application_GetInstalledApplications, kInternal, kReply, InstalledApplicationArray),
    QVN_MESSAGE_TYPE(Application_GetVersion, kPublic, kReply, ApplicationVersion),
    QVN_MESSAGE_TYPE(Application_LaunchOtherApp, kPublic, kReply, String),
    QVN_MESSAGE_TYPE(ApplicationLifecycle_GetRegisteredPIDs, kPublic, kReply, PidArray),
    QVN_MESSAGE_TYPE(ApplicationLifecycle_GetSessionKey, kPublic, kReply, String),
    QVN_MESSAGE_TYPE(ApplicationLifecycle_RegisterSessionKey, kPublic, kReply, Empty),
    QVN_MESSAGE_TYPE(AssetFile_Delete, kPublic, kReply, AssetFileDeleteResult),
    QVN_MESSAGE_TYPE(AssetFile_DeleteById, kPublic, kReply, AssetFileDeleteResult),
    QVN_MESSAGE_TYPE(AssetFile_DeleteByName, kPublic, kReply, AssetFileDeleteResult),
    QVN_MESSAGE_TYPE(AssetFile_Download, kPublic, kReply, AssetFileDownloadResult),
    QVN_MESSAGE_TYPE(AssetFile_DownloadById, kPublic, kReply, AssetFileDownloadResult),
    QVN_MESSAGE_TYPE(AssetFile_DownloadByName, kPublic, kReply, AssetFileDownloadResult),
    QVN_MESSAGE_TYPE(AssetFile_DownloadCancel, kPublic, kReply, AssetFileDownloadCancelResult),
    QVN_MESSAGE_TYPE(AssetFile_DownloadCancelById, kPublic, kReply, AssetFileDownloadCancelResult),
    QVN_MESSAGE_TYPE(AssetFile_DownloadCancelByName, kPublic, kReply, AssetFileDownloadCancelResult),
    QVN_MESSAGE_TYPE(AssetFile_GetList, kPublic, kReply, AssetDetailsArray),
    QVN_MESSAGE_TYPE(AssetFile_Status, kPublic, kReply, AssetDetails),
    QVN_MESSAGE_TYPE(AssetFile_StatusById, kPublic, kReply, AssetDetails),
    QVN_MESSAGE_TYPE(AssetFile_StatusByName, kPublic, kReply, AssetDetails),
    QVN_MESSAGE_TYPE(Avatar_UpdateMetaData, kInternal, kReply, String),
    QVN_MESSAGE_TYPE(Cal_FinalizeApplication, kInternal, kReply, CalApplicationFinalized),
    QVN_MESSAGE_TYPE(Cal_GetSuggestedApplications, kInternal, kReply, CalApplicationSuggestionArray),
    QVN_MESSAGE_TYPE(Cal_ProposeApplication, kInternal, kReply, Empty),
    QVN_MESSAGE_TYPE(CloudStorage2_GetUserDirectoryPath, kPublic, kReply, String),
    QVN_MESSAGE_TYPE(CloudStorage_Delete, kPublic, kReply, CloudStorageUpdateResponse),
    QVN_MESSAGE_TYPE(CloudStorage_GetNextCloudStorageMetadataArrayPage, kPublic, kReply, CloudStorageMetadataArray),
    QVN_MESSAGE_TYPE(CloudStorage_Load, kPublic, kReply, CloudStorageData),
    QVN_MESSAGE_TYPE(CloudStorage_LoadBucketMetadata, kPublic, kReply, CloudStorageMetadataArray),
    QVN_MESSAGE_TYPE(CloudStorage_LoadConflictMetadata, kPublic, kReply, CloudStorageConflictMetadata),
    QVN_MESSAGE_TYPE(CloudStorage_LoadHandle, kPublic, kReply, CloudStorageData),
    QVN_MESSAGE_TYPE(CloudStorage_LoadMetadata, kPublic, kReply, CloudStorageMetadata),
    QVN_MESSAGE_TYPE(CloudStorage_ResolveKeepLocal, kPublic, kReply, CloudStorageUpdateResponse),
    QVN_MESSAGE_TYPE(CloudStorage_ResolveKeepRemote, kPublic, kReply, CloudStorageUpdateResponse),
    QVN_MESSAGE_TYPE(CloudStorage_Save, kPublic, kReply, CloudStorageUpdateResponse),
    QVN_MESSAGE_TYPE(Colocation_GetCurrentMapUuid, kInternal, kReply, String),
    QVN_MESSAGE_TYPE(Colocation_RequestMap, kInternal, kReply, Empty),
    QVN_MESSAGE_TYPE(Colocation_ShareMap, kInternal, kReply, Empty),
    QVN_MESSAGE_TYPE(HTTP_Get, kInternal, kReply, String),
    QVN_MESSAGE_TYPE(HTTP_GetToFile, kInternal, kReply, String),
    QVN_MESSAGE_TYPE(HTTP_MultiPartPost, kInternal, kReply, String),
    QVN_MESSAGE_TYPE(HTTP_Post, kInternal, kReply, String),
    QVN_MESSAGE_TYPE(IAP_ConsumePurchase, kPublic, kReply, Empty),
    QVN_MESSAGE_TYPE(IAP_GetNextProductArrayPage, kPublic, kReply, ProductArray),
    QVN_MESSAGE_TYPE(IAP_GetNextPurchaseArrayPage, kPublic, kReply, PurchaseArray),
    QVN_MESSAGE_TYPE(IAP_GetProductsBySKU, kPublic, kReply, ProductArray),
    QVN_MESSAGE_TYPE(IAP_GetViewerPurchases, kPublic, kReply, PurchaseArray),
    QVN_MESSAGE_TYPE(IAP_GetViewerPurchasesDurableCache, kPublic, kReply, PurchaseArray),
    QVN_MESSAGE_TYPE(IAP_LaunchCheckoutFlow, kPublic, kReply, Purchase),
    QVN_MESSAGE_TYPE(LanguagePack_GetCurrent, kPublic, kReply, AssetDetails),
    QVN_MESSAGE_TYPE(LanguagePack_SetCurrent, kPublic, kReply, AssetFileDownloadResult),
    QVN_MESSAGE_TYPE(Leaderboard_GetEntries, kPublic, kReply, LeaderboardEntryArray),
    QVN_MESSAGE_TYPE(Leaderboard_GetEntriesAfterRank, kPublic, kReply, LeaderboardEntryArray),
    QVN_MESSAGE_TYPE(Leaderboard_GetNextEntries, kPublic, kReply, LeaderboardEntryArray),
    QVN_MESSAGE_TYPE(Leaderboard_GetPreviousEntries, kPublic, kReply, LeaderboardEntryArray),
    QVN_MESSAGE_TYPE(Leaderboard_WriteEntry, kPublic, kReply, LeaderboardUpdateStatus),
    QVN_MESSAGE_TYPE(Livestreaming_GetStatus, kPublic, kReply, LivestreamingStatus),
    QVN_MESSAGE_TYPE(Livestreaming_IsAllowedForApplication, kInternal, kReply, LivestreamingApplicationStatus),
    QVN_MESSAGE_TYPE(Livestreaming_PauseStream, kPublic, kReply, LivestreamingStatus),
    QVN_MESSAGE_TYPE(Livestreaming_ResumeStream, kPublic, kReply, LivestreamingStatus),
    QVN_MESSAGE_TYPE(Livestreaming_StartPartyStream, kInternal, kReply, LivestreamingStartResult),
    QVN_MESSAGE_TYPE(Livestreaming_StartStream, kInternal, kReply, LivestreamingStartResult),
    QVN_MESSAGE_TYPE(Livestreaming_StopPartyStream, kInternal, kReply, Empty),
    QVN_MESSAGE_TYPE(Livestreaming_StopStream, kInternal, kReply, LivestreamingVideoStats),
    QVN_MESSAGE_TYPE(Livestreaming_UpdateCommentsOverlayVisibility, kInternal, kReply, LivestreamingStatus),
    QVN_MESSAGE_TYPE(Livestreaming_UpdateMicStatus, kInternal, kReply, Empty),
    QVN_MESSAGE_TYPE(Matchmaking_Browse, kPublic, kReply, MatchmakingBrowseResult),
    QVN_MESSAGE_TYPE(Matchmaking_Browse2, kPublic, kReply, MatchmakingBrowseResult),
    QVN_MESSAGE_TYPE(Matchmaking_Cancel, kPublic, kReply, Empty),
    QVN_MESSAGE_TYPE(Matchmaking_Cancel2, kPublic, kReply, Empty),
    QVN_MESSAGE_TYPE(Matchmaking_CreateAndEnqueueRoom, kPublic, kReply, MatchmakingEnqueueResultAndRoom),
    QVN_MESSAGE_TYPE(Matchmaking_CreateAndEnqueueRoom2, kPublic, kReply, MatchmakingEnqueueResultAndRoom),
    QVN_MESSAGE_TYPE(Matchmaking_CreateRoom, kPublic, kReply, Room),
    QVN_MESSAGE_TYPE(Matchmaking_CreateRoom2, kPublic, kReply, Room),
    QVN_MESSAGE_TYPE(Matchmaking_Enqueue, kPublic, kReply, MatchmakingEnqueueResult),
    QVN_MESSAGE_TYPE(Matchmaking_Enqueue2, kPublic, kReply, MatchmakingEnqueueResult),
    QVN_MESSAGE_TYPE(Matchmaking_EnqueueRoom, kPublic, kReply, MatchmakingEnqueueResult),
    QVN_MESSAGE_TYPE(Matchmaking_EnqueueRoom2, kPublic, kReply, MatchmakingEnqueueResult),
    QVN_MESSAGE_TYPE(Matchmaking_GetAdminSnapshot, kPublic, kReply, MatchmakingAdminSnapshot),
    QVN_MESSAGE_TYPE(Matchmaking_GetStats, kPublic, kReply, MatchmakingStats),
    QVN_MESSAGE_TYPE(Matchmaking_JoinRoom, kPublic, kReply, Room),
    QVN_MESSAGE_TYPE(Matchmaking_ReportResultInsecure, kPublic, kReply, Empty),
    QVN_MESSAGE_TYPE(Matchmaking_StartMatch, kPublic, kReply, Empty),
    QVN_MESSAGE_TYPE(Media_ShareToZentrova, kPublic, kReply, ShareMediaResult),
    QVN_MESSAGE_TYPE(Notification_ApplicationLifecycle_LaunchIntentChanged, kPublic, kNotification, String),
    QVN_MESSAGE_TYPE(Notification_AssetFile_DownloadUpdate, kPublic, kNotification, AssetFileDownloadUpdate),
    QVN_MESSAGE_TYPE(Notification_Cal_FinalizeApplication, kPublic, kNotification, CalApplicationFinalized),
    QVN_MESSAGE_TYPE(Notification_Cal_ProposeApplication, kPublic, kNotification, CalApplicationProposed),
    QVN_MESSAGE_TYPE(Notification_GetNextRoomInviteNotificationArrayPage, kPublic, kReply, RoomInviteNotificationArray),
    QVN_MESSAGE_TYPE(Notification_GetRoomInvites, kPublic, kReply, RoomInviteNotificationArray),
    QVN_MESSAGE_TYPE(Notification_HTTP_Transfer, kPublic, kNotification, HttpTransferUpdate),
    QVN_MESSAGE_TYPE(Notification_Livestreaming_StatusChange, kPublic, kNotification, LivestreamingStatus),
    QVN_MESSAGE_TYPE(Notification_MarkAsRead, kPublic, kReply, Empty),
    QVN_MESSAGE_TYPE(Notification_Matchmaking_MatchFound, kPublic, kNotification, MatchmakingNotification),
    QVN_MESSAGE_TYPE(Notification_Networking_ConnectionStateChange, kPublic, kNotification, NetworkingPeer),
    QVN_MESSAGE_TYPE(Notification_Networking_PeerConnectRequest, kPublic, kNotification, NetworkingPeer),
    QVN_MESSAGE_TYPE(Notification_Networking_PingResult, kPublic, kNotification, PingResult),
    QVN_MESSAGE_TYPE(Notification_Party_PartyUpdate, kPublic, kNotification, PartyUpdateNotification),
    QVN_MESSAGE_TYPE(Notification_Room_InviteAccepted, kPublic, kNotification, String),
    QVN_MESSAGE_TYPE(Notification_Room_InviteReceived, kPublic, kNotification, RoomInviteNotification),
    QVN_MESSAGE_TYPE(Notification_Room_RoomUpdate, kPublic, kNotification, Room),
    QVN_MESSAGE_TYPE(Notification_Voip_ConnectRequest, kPublic, kNotification, NetworkingPeer),
    QVN_MESSAGE_TYPE(Notification_Voip_StateChange, kPublic, kNotification, NetworkingPeer),
    QVN_MESSAGE_TYPE(Notification_Voip_SystemVoipState, kPublic, kNotification, SystemVoipState),
    QVN_MESSAGE_TYPE(Party_Create, kInternal, kReply, PartyID),
    QVN_MESSAGE_TYPE(Party_GatherInApplication, kInternal, kReply, PartyID),
    QVN_MESSAGE_TYPE(Party_Get, kInternal, kReply, Party),
    QVN_MESSAGE_TYPE(Party_GetCurrent, kPublic, kReply, Party),
    QVN_MESSAGE_TYPE(Party_GetCurrentForUser, kInternal, kReply, Party),
    QVN_MESSAGE_TYPE(Party_Invite, kInternal, kReply, PartyID),
    QVN_MESSAGE_TYPE(Party_Join, kInternal, kReply, PartyID),
    QVN_MESSAGE_TYPE(Party_Leave, kInternal, kReply, Empty),
    QVN_MESSAGE_TYPE(Platform_InitializeStandaloneQuiven, kInternal, kReply, PlatformInitialize),
    QVN_MESSAGE_TYPE(PlatformInitializeWindowsAsynchronous, kInternal, kReply, PlatformInitialize),
    QVN_MESSAGE_TYPE(PlatformInitializeWithAccessToken, kInternal, kReply, PlatformInitialize),
    QVN_MESSAGE_TYPE(RichPresence_Clear, kPublic, kReply, Empty),
    QVN_MESSAGE_TYPE(RichPresence_GetDestinations, kPublic, kReply, DestinationArray),
    QVN_MESSAGE_TYPE(RichPresence_GetNextDestinationArrayPage, kPublic, kReply, DestinationArray),
    QVN_MESSAGE_TYPE(RichPresence_Set, kPublic, kReply, Empty),
    QVN_MESSAGE_TYPE(Room_CreateAndJoinPrivate, kPublic, kReply, Room),
    QVN_MESSAGE_TYPE(Room_CreateAndJoinPrivate2, kPublic, kReply, Room),
    QVN_MESSAGE_TYPE(Room_CreateOrUpdateAndJoinNamed, kInternal, kReply, Room),
    QVN_MESSAGE_TYPE(Room_Get, kPublic, kReply, Room),
    QVN_MESSAGE_TYPE(Room_GetCurrent, kPublic, kReply, Room),
    QVN_MESSAGE_TYPE(Room_GetCurrentForUser, kPublic, kReply, Room),
    QVN_MESSAGE_TYPE(Room_GetInvitableUsers, kPublic, kReply, UserArray),
    QVN_MESSAGE_TYPE(Room_GetInvitableUsers2, kPublic, kReply, UserArray),
    QVN_MESSAGE_TYPE(Room_GetModeratedRooms, kPublic, kReply, RoomArray),
    QVN_MESSAGE_TYPE(Room_GetNamedRooms, kInternal, kReply, RoomArray),
    QVN_MESSAGE_TYPE(Room_GetNextRoomArrayPage, kPublic, kReply, RoomArray),
    QVN_MESSAGE_TYPE(Room_GetSocialRooms, kInternal, kReply, RoomArray),
    QVN_MESSAGE_TYPE(Room_InviteUser, kPublic, kReply, Room),
    QVN_MESSAGE_TYPE(Room_Join, kPublic, kReply, Room),
    QVN_MESSAGE_TYPE(Room_Join2, kPublic, kReply, Room),
    QVN_MESSAGE_TYPE(Room_KickUser, kPublic, kReply, Room),
    QVN_MESSAGE_TYPE(Room_LaunchInvitableUserFlow, kPublic, kReply, Empty),
    QVN_MESSAGE_TYPE(Room_Leave, kPublic, kReply, Room),
    QVN_MESSAGE_TYPE(Room_SetDescription, kPublic, kReply, Room),
    QVN_MESSAGE_TYPE(Room_UpdateDataStore, kPublic, kReply, Room),
    QVN_MESSAGE_TYPE(Room_UpdateMembershipLockStatus, kPublic, kReply, Room),
    QVN_MESSAGE_TYPE(Room_UpdateOwner, kPublic, kReply, Empty),
    QVN_MESSAGE_TYPE(Room_UpdatePrivateRoomJoinPolicy, kPublic, kReply, Room),
    QVN_MESSAGE_TYPE(SkeinAPI_Get, kInternal, kReply, String),
    QVN_MESSAGE_TYPE(SkeinAPI_Post, kInternal, kReply, String),
    QVN_MESSAGE_TYPE(SystemPermissions_GetStatus, kInternal, kReply, SystemPermission),
    QVN_MESSAGE_TYPE(SystemPermissions_LaunchDeeplink, kInternal, kReply, SystemPermission),
    QVN_MESSAGE_TYPE(User_CancelRecordingForReportFlow, kInternal, kReply, Empty),
    QVN_MESSAGE_TYPE(User_Get, kPublic, kReply, User),
    QVN_MESSAGE_TYPE(User_GetAccessToken, kPublic, kReply, String),
    QVN_MESSAGE_TYPE(User_GetLinkedAccounts, kInternal, kReply, LinkedAccountArray),
    QVN_MESSAGE_TYPE(User_GetLoggedInUser, kPublic, kReply, User),
    QVN_MESSAGE_TYPE(User_GetLoggedInUserFriends, kPublic, kReply, UserArray),
    QVN_MESSAGE_TYPE(User_GetLoggedInUserFriendsAndRooms, kPublic, kReply, UserAndRoomArray),
    QVN_MESSAGE_TYPE(User_GetLoggedInUserRecentlyMetUsersAndRooms, kPublic, kReply, UserAndRoomArray),
    QVN_MESSAGE_TYPE(User_GetNextUserAndRoomArrayPage, kPublic, kReply, UserAndRoomArray),
    QVN_MESSAGE_TYPE(User_GetNextUserArrayPage, kPublic, kReply, UserArray),
    QVN_MESSAGE_TYPE(User_GetOrgScopedID, kPublic, kReply, OrgScopedID),
    QVN_MESSAGE_TYPE(User_GetSdkAccounts, kPublic, kReply, SdkAccountArray),
    QVN_MESSAGE_TYPE(User_GetUserProof, kPublic, kReply, UserProof),
    QVN_MESSAGE_TYPE(User_LaunchBlockFlow, kInternal, kReply, LaunchBlockFlowResult),
    QVN_MESSAGE_TYPE(User_LaunchFriendRequestFlow, kPublic, kReply, LaunchFriendRequestFlowResult),
    QVN_MESSAGE_TYPE(User_LaunchProfile, kPublic, kReply, Empty),
    QVN_MESSAGE_TYPE(User_LaunchReportFlow, kInternal, kReply, UserReportID),
    QVN_MESSAGE_TYPE(User_LaunchReportFlow2, kInternal, kReply, LaunchReportFlowResult),
    QVN_MESSAGE_TYPE(User_LaunchUnblockFlow, kInternal, kReply, LaunchUnblockFlowResult),
    QVN_MESSAGE_TYPE(User_NewTestUser, kInternal, kReply, String),
    QVN_MESSAGE_TYPE(User_NewTestUserFriends, kInternal, kReply, String),
    QVN_MESSAGE_TYPE(User_StartRecordingForReportFlow, kInternal, kReply, AbuseReportRecording),
    QVN_MESSAGE_TYPE(User_StopRecordingAndLaunchReportFlow, kInternal, kReply, UserReportID),
    QVN_MESSAGE_TYPE(User_StopRecordingAndLaunchReportFlow2, kInternal, kReply, UserReportID),
    QVN_MESSAGE_TYPE(User_TestUserCreateDeviceManifest, kInternal, kReply, Empty),
    QVN_MESSAGE_TYPE(Voip_SetSystemVoipSuppressed, kPublic, kReply, SystemVoipState),
};
// clang-format on

#undef QVN_MESSAGE_TYPE

// Taken from the array itself, so a new row resizes the value index and the loops without another
// edit. The expected total asserted below still has to be changed by hand.
constexpr size_t kMessageTypeCount = sizeof(kMessageTypes) / sizeof(kMessageTypes[0]);

// One row per payload kind, in the order of PayloadKind.
struct KindRow {
    // A string literal, so the pointer handed out by PayloadKindName stays valid for the life of
    // the program.
    const char* name;
    // Empty and Text belong to the two fixed kinds; the other rows take Parsed, Built or Unknown
    // from the payload table.
    PayloadParse parse;
};

// Uses just two of the five columns. The parameter Parse is replaced by the row's word, so Built
// becomes PayloadParse::Built, while the longer token PayloadParse is left alone. A word in that
// column without a matching enumerator fails to compile. The trailing comma separates the
// generated rows.
#define QVN_PAYLOAD_KIND_ROW(Kind, Record, Parse, Render, Getter) {#Kind, PayloadParse::Parse},
// Position is the key: a kind is cast to a number and used as the index, with no search. Empty is
// row 0, String row 1, AbuseReportRecording row 2, and so on in payload table order. Placing a row
// ahead of these, or reordering the enumerators alone, would give later kinds the name and parse
// rule of a neighbour.
constexpr KindRow kPayloadKinds[] = {{"Empty", PayloadParse::Empty},
                                     {"String", PayloadParse::Text},
                                     QVN_MESSAGE_PAYLOADS(QVN_PAYLOAD_KIND_ROW)};
#undef QVN_PAYLOAD_KIND_ROW

// Upper bound for the two functions that index kPayloadKinds with a caller's kind.
constexpr size_t kPayloadKindCount = sizeof(kPayloadKinds) / sizeof(kPayloadKinds[0]);

// Written out because the name check runs during compilation, where the standard tolower cannot be
// called; it also does not depend on the locale.
constexpr char LowerAscii(char c) {
    // The sum is an int, hence the cast back: 'A' is 65 and becomes 97, 'a'. Digits and the
    // underscore pass through unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Three-way comparison of two null-terminated strings: -1, 0 or 1. Neither pointer may be null.
// The loop needs no length, since it returns at the first difference or at the shared terminator
// and so never reads past the shorter string.
constexpr int CompareNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const char ca = LowerAscii(*a);
        const char cb = LowerAscii(*b);
        // Folding to lower case decides where the underscore sorts. After "Application", '_' (95)
        // comes before 'l' (108), so Application_LaunchOtherApp precedes
        // ApplicationLifecycle_GetRegisteredPIDs; an unfolded 'L' (76) would reverse them. A name
        // that is a prefix of another comes first, as Matchmaking_Browse does before
        // Matchmaking_Browse2, because the terminator is 0.
        if (ca != cb) return ca < cb ? -1 : 1;
        // Both characters are equal here, so testing one of them shows that both strings have
        // ended.
        if (ca == '\0') return 0;
    }
}

// Indexes of kMessageTypes in ascending order of value (uint8_t holds every index).
static_assert(kMessageTypeCount <= 256, "index fits uint8_t");
// Insertion sort over row numbers, leaving the table itself in name order. Before each pass the
// first i entries are sorted by value. For rows with values 30, 10, 20 the index grows from [0] to
// [1, 0] to [1, 2, 0]. The quadratic cost, at most 181 * 180 / 2 = 16290 shifts, is paid by the
// compiler.
constexpr std::array<uint8_t, kMessageTypeCount> SortedByValue() {
    // The braces zero the array; before C++20 a constexpr function may not declare an
    // uninitialized local.
    std::array<uint8_t, kMessageTypeCount> index{};
    for (size_t i = 0; i < kMessageTypeCount; ++i) {
        size_t j = i;
        // Testing j first keeps index[j - 1] in bounds when the new row has the smallest value so
        // far. The strict comparison leaves equal values next to each other in row order, where
        // CheckTable finds them.
        while (j > 0 && kMessageTypes[index[j - 1]].value > kMessageTypes[i].value) {
            index[j] = index[j - 1];
            --j;
        }
        // Slot j is free now: either nothing moved and j is still i, or its entry was copied one
        // place up. The assertion above guarantees that the narrowing cast keeps the row number
        // intact.
        index[j] = static_cast<uint8_t>(i);
    }
    return index;
}

// Being constexpr, it is complete before any run-time code, so lookups from the constructors of
// other static objects work too. It must stay below the table it sorts and above CheckTable, which
// reads it.
constexpr std::array<uint8_t, kMessageTypeCount> kByValue = SortedByValue();

// Checks of the table itself, made when the library is compiled.
struct TableShape {
    // Rows whose publicName is not null.
    size_t publicCount = 0;
    size_t notificationCount = 0;
    // Starts true and is cleared by the first pair out of order; equal names clear it as well, so
    // it also stands for uniqueness, ignoring case.
    bool namesAscending = true;
    // Judged over kByValue, not over the rows as written, whose values may come in any order.
    bool valuesDistinctAndPositive = true;
};

// One loop makes two walks: i is a row number for the counts and names, but a position in the
// value order for the value test. The results are kept in one struct so that each can have its own
// assertion and message.
constexpr TableShape CheckTable() {
    TableShape shape;
    for (size_t i = 0; i < kMessageTypeCount; ++i) {
        const MessageTypeInfo& row = kMessageTypes[i];
        if (row.publicName != nullptr) ++shape.publicCount;
        if (row.isNotification) ++shape.notificationCount;
        // Checking neighbours is enough, since strict order between each pair gives strict order
        // overall. A result of 0 means the same name apart from case and is refused too.
        if (i > 0 && CompareNoCase(kMessageTypes[i - 1].name, row.name) >= 0) {
            shape.namesAscending = false;
        }
        // In sorted order duplicates are adjacent, so comparing with the previous entry finds
        // them: 10, 20, 20 fails at the third. The i > 0 guard matters because i - 1 would wrap to
        // a huge index, which the compiler rejects in a constant expression.
        if (kMessageTypes[kByValue[i]].value <= 0 ||
            (i > 0 && kMessageTypes[kByValue[i - 1]].value >= kMessageTypes[kByValue[i]].value)) {
            shape.valuesDistinctAndPositive = false;
        }
    }
    return shape;
}

// Forces the checks to run during compilation; the assertions below then read the finished result.
constexpr TableShape kShape = CheckTable();
// The totals are repeated here on purpose, so that adding or removing a row needs a deliberate
// second edit. A new public notification, for example, moves 181 to 182, 132 to 133 and 17 to 18.
static_assert(kMessageTypeCount == 181, "181 message types");
static_assert(kShape.publicCount == 132, "132 public message types, 49 internal");
static_assert(kShape.notificationCount == 17, "17 notification types");
static_assert(kShape.namesAscending, "rows sorted by name, names unique");
static_assert(kShape.valuesDistinctAndPositive, "values unique and positive");

}  // namespace

// Names any kind in the table, including PlatformInitialize and Error, which GetPayloadTypeName
// would report as unknown. The result is never null.
const char* PayloadKindName(PayloadKind kind) {
    // The conversion to an unsigned type lets one comparison cover both ends: a negative number
    // cast to PayloadKind would become very large and fail the bound.
    const auto i = static_cast<size_t>(kind);
    return i < kPayloadKindCount ? kPayloadKinds[i].name : "UNKNOWN_PAYLOAD";
}

// A kind outside the table gets the same answer as one the message factory does not handle, so
// callers need no separate range check.
PayloadParse PayloadParseOf(PayloadKind kind) {
    const auto i = static_cast<size_t>(kind);
    return i < kPayloadKindCount ? kPayloadKinds[i].parse : PayloadParse::Unknown;
}

// Gives the rows in name order, straight from the static table, so their addresses remain valid
// for the life of the program.
MessageTypeRange AllMessageTypes() {
    return MessageTypeRange(kMessageTypes, kMessageTypeCount);
}

// Binary search through kByValue, about eight comparisons for 181 rows. Returns null for a value
// with no row, which callers must test before using the result; otherwise the pointer refers to
// the static table and is not to be freed.
const MessageTypeInfo* FindMessageType(qvnMessageType value) {
    // The elements searched are row numbers while the key is a message value, so the comparator
    // looks up the row for its left argument. The search relies on kByValue being in ascending
    // order of value.
    const auto it =
        std::lower_bound(kByValue.begin(), kByValue.end(), value,
                         [](uint8_t i, qvnMessageType v) { return kMessageTypes[i].value < v; });
    // lower_bound stops at the first value not below the key, which need not be a match. With
    // values 10, 20, 30, a search for 25 stops at 30 and one for 31 reaches the end; both give
    // null. The end test has to come first, as the end iterator cannot be dereferenced.
    if (it == kByValue.end() || kMessageTypes[*it].value != value) return nullptr;
    return &kMessageTypes[*it];
}

// Names the payload that a successful message of this type carries: Room_Get gives "Room", and
// Room_UpdateOwner gives "Empty". Types the library builds itself keep their name, so
// CloudStorage_Load gives "CloudStorageData". Never returns null.
const char* GetPayloadTypeName(qvnMessageType type) {
    const MessageTypeInfo* info = FindMessageType(type);
    // Initialization results are built by the initialization requests alone; the message
    // factory does not know their types.
    if (info == nullptr || PayloadParseOf(info->payload) == PayloadParse::Unknown) {
        // The same text as PayloadKindName's fallback, so callers see one spelling whether the
        // type has no row or its kind is Unknown.
        return "UNKNOWN_PAYLOAD";
    }
    return PayloadKindName(info->payload);
}

}  // namespace Platform
}  // namespace QVN

using namespace QVN::Platform;

// An internal type gets the same answer as a value with no row: Room_Get gives
// "qvnMessage_Room_Get", while Party_Get gives "UNKNOWN". The result is a literal, never null, and
// the caller must not free it.
QVN_EXPORT const char* qvnMessageType_ToString(qvnMessageType type) {
    const MessageTypeInfo* info = FindMessageType(type);
    return (info != nullptr && info->publicName != nullptr) ? info->publicName : "UNKNOWN";
}

// False covers both replies and values with no row, so it does not prove that the type exists.
QVN_EXPORT bool qvnMessageType_IsNotification(qvnMessageType type) {
    const MessageTypeInfo* info = FindMessageType(type);
    // The null test must come first; it is what makes an unrecognized value return false instead
    // of dereferencing a null row.
    return info != nullptr && info->isNotification;
}
