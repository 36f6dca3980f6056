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
//   Getter  the qvnMessage getter `const Record* Get<Kind>() const` (throwing the wrong-type
//           exception unless the message owns that record; the wrong-type text names
//           qvn_Message_Get<Kind>) is Exported as qvn_Message_Get<Kind>, or Internal (the host
//           reads a match-found notification through qvn_Message_GetRoom).
// clang-format off
#define QVN_MESSAGE_PAYLOADS(X) \
    X(AbuseReportRecording,            AbuseReportRecording,            Parsed,  Data,  Exported) \
    X(AchievementDefinitionArray,      AchievementDefinitionArray,      Parsed,  None,  Exported) \
    X(AchievementProgressArray,        AchievementProgressArray,        Parsed,  None,  Exported) \
    X(AchievementUpdate,               AchievementUpdate,               Parsed,  None,  Exported) \
    X(ApplicationVersion,              ApplicationVersion,              Parsed,  Data,  Exported) \
    X(AssetDetails,                    AssetDetails,                    Parsed,  None,  Exported) \
    X(AssetDetailsArray,               AssetDetailsArray,               Parsed,  None,  Exported) \
    X(AssetFileDeleteResult,           AssetFileDeleteResult,           Parsed,  None,  Exported) \
    X(AssetFileDownloadCancelResult,   AssetFileDownloadCancelResult,   Parsed,  None,  Exported) \
    X(AssetFileDownloadResult,         AssetFileDownloadResult,         Parsed,  None,  Exported) \
    X(AssetFileDownloadUpdate,         AssetFileDownloadUpdate,         Parsed,  None,  Exported) \
    X(CalApplicationFinalized,         CalApplicationFinalized,         Parsed,  None,  Exported) \
    X(CalApplicationProposed,          CalApplicationProposed,          Parsed,  None,  Exported) \
    X(CalApplicationSuggestionArray,   CalApplicationSuggestionArray,   Parsed,  None,  Exported) \
    X(CloudStorageConflictMetadata,    CloudStorageConflictMetadata,    Parsed,  None,  Exported) \
    X(CloudStorageData,                CloudStorageData,                Built,   None,  Exported) \
    X(CloudStorageMetadata,            CloudStorageMetadata,            Parsed,  None,  Exported) \
    X(CloudStorageMetadataArray,       CloudStorageMetadataArray,       Parsed,  None,  Exported) \
    X(CloudStorageUpdateResponse,      CloudStorageUpdateResponse,      Parsed,  None,  Exported) \
    X(DestinationArray,                DestinationArray,                Parsed,  None,  Exported) \
    X(Error,                           Error,                           Unknown, Error, Exported) \
    X(HttpTransferUpdate,              HttpTransferUpdate,              Built,   None,  Exported) \
    X(InstalledApplicationArray,       InstalledApplicationArray,       Parsed,  None,  Exported) \
    X(LaunchBlockFlowResult,           LaunchBlockFlowResult,           Parsed,  Data,  Exported) \
    X(LaunchFriendRequestFlowResult,   LaunchFriendRequestFlowResult,   Parsed,  Data,  Exported) \
    X(LaunchReportFlowResult,          LaunchReportFlowResult,          Parsed,  Data,  Exported) \
    X(LaunchUnblockFlowResult,         LaunchUnblockFlowResult,         Parsed,  Data,  Exported) \
    X(LeaderboardEntryArray,           LeaderboardEntryArray,           Parsed,  None,  Exported) \
    X(LeaderboardUpdateStatus,         LeaderboardUpdateStatus,         Parsed,  None,  Exported) \
    X(LinkedAccountArray,              LinkedAccountArray,              Parsed,  Data,  Exported) \
    X(LivestreamingApplicationStatus,  LivestreamingApplicationStatus,  Parsed,  Data,  Exported) \
    X(LivestreamingStartResult,        LivestreamingStartResult,        Parsed,  Data,  Exported) \
    X(LivestreamingStatus,             LivestreamingStatus,             Parsed,  Data,  Exported) \
    X(LivestreamingVideoStats,         LivestreamingVideoStats,         Parsed,  Data,  Exported) \
    X(MatchmakingAdminSnapshot,        MatchmakingAdminSnapshot,        Parsed,  None,  Exported) \
    X(MatchmakingBrowseResult,         MatchmakingBrowseResult,         Built,   None,  Exported) \
    X(MatchmakingEnqueueResult,        MatchmakingEnqueueResult,        Parsed,  None,  Exported) \
    X(MatchmakingEnqueueResultAndRoom, MatchmakingEnqueueResultAndRoom, Parsed,  None,  Exported) \
    X(MatchmakingNotification,         MatchmakingNotification,         Parsed,  None,  Internal) \
    X(MatchmakingStats,                MatchmakingStats,                Parsed,  None,  Exported) \
    X(NetworkingPeer,                  NetworkingPeer,                  Built,   None,  Exported) \
    X(OrgScopedID,                     OrgScopedID,                     Parsed,  None,  Exported) \
    X(Party,                           Party,                           Parsed,  None,  Exported) \
    X(PartyID,                         PartyID,                         Parsed,  None,  Exported) \
    X(PartyUpdateNotification,         PartyUpdateNotification,         Parsed,  None,  Exported) \
    X(PidArray,                        PidArray,                        Parsed,  None,  Exported) \
    X(PingResult,                      PingResult,                      Built,   None,  Exported) \
    X(PlatformInitialize,              PlatformInitialize,              Unknown, None,  Exported) \
    X(ProductArray,                    ProductArray,                    Parsed,  None,  Exported) \
    X(Purchase,                        Purchase,                        Parsed,  Data,  Exported) \
    X(PurchaseArray,                   PurchaseArray,                   Parsed,  None,  Exported) \
    X(Room,                            Room,                            Parsed,  None,  Exported) \
    X(RoomArray,                       RoomArray,                       Parsed,  None,  Exported) \
    X(RoomInviteNotification,          RoomInviteNotification,          Parsed,  None,  Exported) \
    X(RoomInviteNotificationArray,     RoomInviteNotificationArray,     Parsed,  None,  Exported) \
    X(SdkAccountArray,                 SdkAccountArray,                 Parsed,  None,  Exported) \
    X(ShareMediaResult,                ShareMediaResult,                Parsed,  None,  Exported) \
    X(SystemPermission,                SystemPermission,                Parsed,  Data,  Exported) \
    X(SystemVoipState,                 SystemVoipState,                 Parsed,  None,  Exported) \
    X(User,                            User,                            Parsed,  Data,  Exported) \
    X(UserAndRoomArray,                UserAndRoomArray,                Parsed,  None,  Exported) \
    X(UserArray,                       UserArray,                       Parsed,  None,  Exported) \
    X(UserProof,                       UserProof,                       Parsed,  Data,  Exported) \
    X(UserReportID,                    UserReportID,                    Parsed,  Data,  Exported)
// clang-format on
