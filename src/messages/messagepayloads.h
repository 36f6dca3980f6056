#pragma once

// The payload records a message can own: one table, QVN_MESSAGE_PAYLOADS, from which the
// message classes and getters (messages/message.h), the payload kinds and their names
// (messages/messagetypes.*), the message factory's parse rules (messages/deserialize.cpp) and
// the message getter exports (capi/qvn_message.cpp) are generated.
//
// Adding a payload type:
//   1. declare the record below (a forward declaration; if the record is an alias, for example
//      of a paged-array template, replace its line by the alias or by what the alias needs);
//   2. add its row to QVN_MESSAGE_PAYLOADS (and the export to include/qvn_Message.h).

#include "base/error.h"  // Error

namespace QVN {
namespace Platform {

// Records.
struct AbuseReportRecording;
struct AchievementUpdate;
struct ApplicationVersion;
struct AssetDetails;
struct AssetFileDeleteResult;
struct AssetFileDownloadCancelResult;
struct AssetFileDownloadResult;
struct AssetFileDownloadUpdate;
struct CalApplicationFinalized;
struct CalApplicationProposed;
struct CloudStorageConflictMetadata;
struct CloudStorageData;
struct CloudStorageMetadata;
struct CloudStorageUpdateResponse;
struct LaunchBlockFlowResult;
struct LaunchFriendRequestFlowResult;
struct LaunchReportFlowResult;
struct LaunchUnblockFlowResult;
struct LeaderboardEntryArray;
struct LeaderboardUpdateStatus;
struct LivestreamingApplicationStatus;
struct LivestreamingStartResult;
struct LivestreamingStatus;
struct LivestreamingVideoStats;
struct MatchmakingAdminSnapshot;
struct MatchmakingBrowseResult;
struct MatchmakingEnqueueResult;
struct MatchmakingEnqueueResultAndRoom;
struct MatchmakingNotification;
struct MatchmakingStats;
struct OrgScopedID;
struct Party;
struct PartyID;
struct PartyUpdateNotification;
struct Purchase;
struct Room;
struct RoomInviteNotification;
struct ShareMediaResult;
struct SystemPermission;
struct SystemVoipState;
struct User;
struct UserProof;
struct UserReportID;
struct HttpTransferUpdate;
struct NetworkingPeer;
struct PingResult;
struct PlatformInitialize;

// List elements that are not payloads themselves.
struct AchievementDefinition;
struct AchievementProgress;
struct CalApplicationSuggestion;
struct Destination;
struct InstalledApplication;
struct LinkedAccount;
struct Pid;
struct Product;
struct SdkAccount;
struct UserAndRoom;

// Lists: one page of records (core of models/pagedarray.h). LeaderboardEntryArray has a
// member of its own and is a record above.
template <typename T>
struct PagedArray;
using AchievementDefinitionArray = PagedArray<AchievementDefinition>;
using AchievementProgressArray = PagedArray<AchievementProgress>;
using AssetDetailsArray = PagedArray<AssetDetails>;
using CalApplicationSuggestionArray = PagedArray<CalApplicationSuggestion>;
using CloudStorageMetadataArray = PagedArray<CloudStorageMetadata>;
using DestinationArray = PagedArray<Destination>;
using InstalledApplicationArray = PagedArray<InstalledApplication>;
using LinkedAccountArray = PagedArray<LinkedAccount>;
using PidArray = PagedArray<Pid>;
using ProductArray = PagedArray<Product>;
using PurchaseArray = PagedArray<Purchase>;
using RoomArray = PagedArray<Room>;
using RoomInviteNotificationArray = PagedArray<RoomInviteNotification>;
using SdkAccountArray = PagedArray<SdkAccount>;
using UserAndRoomArray = PagedArray<UserAndRoom>;
using UserArray = PagedArray<User>;

}  // namespace Platform
}  // namespace QVN

// The payloads, one row each, sorted by name:
//   X(Kind, Record, Parse, Render, Getter)
//   Kind    the PayloadKind enumerator, the accessor suffix and the handle (qvn<Kind>Handle);
//           MessageWith<Kind> is the message class that owns the record.
//   Record  the C++ type the message owns (declared above).
//   Parse   how the message factory meets a reply for a type of this kind: Parsed (the record
//           is parsed from the reply), Built (the library builds these messages itself; a reply
//           is refused), Unknown (not the factory's: the initialization results, and the error
//           record, which a failure carries instead of its type's kind).
//   Render  the text for script hosts (qvnMessage::GetStringForJavascript): Data renders
//           [{"data": {...}}] by JavascriptRendering<Record>::Fill (messages/
//           javascriptrendering.cpp), Error renders [{"error": {...}}], None renders the fixed
//           error object of messages that have no rendering.
//   Getter  the qvnMessage getter (`const Record* Getter() const`, throwing the wrong-type
//           exception unless the message owns that record) and its export qvn_Message_<Getter>.
// clang-format off
#define QVN_MESSAGE_PAYLOADS(X) \
    X(AbuseReportRecording,            AbuseReportRecording,            Parsed,  Data,  GetAbuseReportRecording)              \
    X(AchievementDefinitionArray,      AchievementDefinitionArray,      Parsed,  None,  GetAchievementDefinitionArray)        \
    X(AchievementProgressArray,        AchievementProgressArray,        Parsed,  None,  GetAchievementProgressArray)          \
    X(AchievementUpdate,               AchievementUpdate,               Parsed,  None,  GetAchievementUpdate)                 \
    X(ApplicationVersion,              ApplicationVersion,              Parsed,  Data,  GetApplicationVersion)                \
    X(AssetDetails,                    AssetDetails,                    Parsed,  None,  GetAssetDetails)                      \
    X(AssetDetailsArray,               AssetDetailsArray,               Parsed,  None,  GetAssetDetailsArray)                 \
    X(AssetFileDeleteResult,           AssetFileDeleteResult,           Parsed,  None,  GetAssetFileDeleteResult)             \
    X(AssetFileDownloadCancelResult,   AssetFileDownloadCancelResult,   Parsed,  None,  GetAssetFileDownloadCancelResult)     \
    X(AssetFileDownloadResult,         AssetFileDownloadResult,         Parsed,  None,  GetAssetFileDownloadResult)           \
    X(AssetFileDownloadUpdate,         AssetFileDownloadUpdate,         Parsed,  None,  GetAssetFileDownloadUpdate)           \
    X(CalApplicationFinalized,         CalApplicationFinalized,         Parsed,  None,  GetCalApplicationFinalized)           \
    X(CalApplicationProposed,          CalApplicationProposed,          Parsed,  None,  GetCalApplicationProposed)            \
    X(CalApplicationSuggestionArray,   CalApplicationSuggestionArray,   Parsed,  None,  GetCalApplicationSuggestionArray)     \
    X(CloudStorageConflictMetadata,    CloudStorageConflictMetadata,    Parsed,  None,  GetCloudStorageConflictMetadata)      \
    X(CloudStorageData,                CloudStorageData,                Built,   None,  GetCloudStorageData)                  \
    X(CloudStorageMetadata,            CloudStorageMetadata,            Parsed,  None,  GetCloudStorageMetadata)              \
    X(CloudStorageMetadataArray,       CloudStorageMetadataArray,       Parsed,  None,  GetCloudStorageMetadataArray)         \
    X(CloudStorageUpdateResponse,      CloudStorageUpdateResponse,      Parsed,  None,  GetCloudStorageUpdateResponse)        \
    X(DestinationArray,                DestinationArray,                Parsed,  None,  GetDestinationArray)                  \
    X(Error,                           Error,                           Unknown, Error, GetError)                             \
    X(HttpTransferUpdate,              HttpTransferUpdate,              Built,   None,  GetHttpTransferUpdate)                \
    X(InstalledApplicationArray,       InstalledApplicationArray,       Parsed,  None,  GetInstalledApplicationArray)         \
    X(LaunchBlockFlowResult,           LaunchBlockFlowResult,           Parsed,  Data,  GetLaunchBlockFlowResult)             \
    X(LaunchFriendRequestFlowResult,   LaunchFriendRequestFlowResult,   Parsed,  Data,  GetLaunchFriendRequestFlowResult)     \
    X(LaunchReportFlowResult,          LaunchReportFlowResult,          Parsed,  Data,  GetLaunchReportFlowResult)            \
    X(LaunchUnblockFlowResult,         LaunchUnblockFlowResult,         Parsed,  Data,  GetLaunchUnblockFlowResult)           \
    X(LeaderboardEntryArray,           LeaderboardEntryArray,           Parsed,  None,  GetLeaderboardEntryArray)             \
    X(LeaderboardUpdateStatus,         LeaderboardUpdateStatus,         Parsed,  None,  GetLeaderboardUpdateStatus)           \
    X(LinkedAccountArray,              LinkedAccountArray,              Parsed,  Data,  GetLinkedAccountArray)                \
    X(LivestreamingApplicationStatus,  LivestreamingApplicationStatus,  Parsed,  Data,  GetLivestreamingApplicationStatus)    \
    X(LivestreamingStartResult,        LivestreamingStartResult,        Parsed,  Data,  GetLivestreamingStartResult)          \
    X(LivestreamingStatus,             LivestreamingStatus,             Parsed,  Data,  GetLivestreamingStatus)               \
    X(LivestreamingVideoStats,         LivestreamingVideoStats,         Parsed,  Data,  GetLivestreamingVideoStats)           \
    X(MatchmakingAdminSnapshot,        MatchmakingAdminSnapshot,        Parsed,  None,  GetMatchmakingAdminSnapshot)          \
    X(MatchmakingBrowseResult,         MatchmakingBrowseResult,         Built,   None,  GetMatchmakingBrowseResult)           \
    X(MatchmakingEnqueueResult,        MatchmakingEnqueueResult,        Parsed,  None,  GetMatchmakingEnqueueResult)          \
    X(MatchmakingEnqueueResultAndRoom, MatchmakingEnqueueResultAndRoom, Parsed,  None,  GetMatchmakingEnqueueResultAndRoom)   \
    X(MatchmakingNotification,         MatchmakingNotification,         Parsed,  None,  GetMatchmakingNotification)           \
    X(MatchmakingStats,                MatchmakingStats,                Parsed,  None,  GetMatchmakingStats)                  \
    X(NetworkingPeer,                  NetworkingPeer,                  Built,   None,  GetNetworkingPeer)                    \
    X(OrgScopedID,                     OrgScopedID,                     Parsed,  None,  GetOrgScopedID)                       \
    X(Party,                           Party,                           Parsed,  None,  GetParty)                             \
    X(PartyID,                         PartyID,                         Parsed,  None,  GetPartyID)                           \
    X(PartyUpdateNotification,         PartyUpdateNotification,         Parsed,  None,  GetPartyUpdateNotification)           \
    X(PidArray,                        PidArray,                        Parsed,  None,  GetPidArray)                          \
    X(PingResult,                      PingResult,                      Built,   None,  GetPingResult)                        \
    X(PlatformInitialize,              PlatformInitialize,              Unknown, None,  GetPlatformInitialize)                \
    X(ProductArray,                    ProductArray,                    Parsed,  None,  GetProductArray)                      \
    X(Purchase,                        Purchase,                        Parsed,  Data,  GetPurchase)                          \
    X(PurchaseArray,                   PurchaseArray,                   Parsed,  None,  GetPurchaseArray)                     \
    X(Room,                            Room,                            Parsed,  None,  GetRoom)                              \
    X(RoomArray,                       RoomArray,                       Parsed,  None,  GetRoomArray)                         \
    X(RoomInviteNotification,          RoomInviteNotification,          Parsed,  None,  GetRoomInviteNotification)            \
    X(RoomInviteNotificationArray,     RoomInviteNotificationArray,     Parsed,  None,  GetRoomInviteNotificationArray)       \
    X(SdkAccountArray,                 SdkAccountArray,                 Parsed,  None,  GetSdkAccountArray)                   \
    X(ShareMediaResult,                ShareMediaResult,                Parsed,  None,  GetShareMediaResult)                  \
    X(SystemPermission,                SystemPermission,                Parsed,  Data,  GetSystemPermission)                  \
    X(SystemVoipState,                 SystemVoipState,                 Parsed,  None,  GetSystemVoipState)                   \
    X(User,                            User,                            Parsed,  Data,  GetUser)                              \
    X(UserAndRoomArray,                UserAndRoomArray,                Parsed,  None,  GetUserAndRoomArray)                  \
    X(UserArray,                       UserArray,                       Parsed,  None,  GetUserArray)                         \
    X(UserProof,                       UserProof,                       Parsed,  Data,  GetUserProof)                         \
    X(UserReportID,                    UserReportID,                    Parsed,  Data,  GetUserReportID)
// clang-format on
