#pragma once

// The payload records a message can own, one line each.
//
// Adding a payload type:
//   1. declare the record below (a forward declaration; if the record is an alias, for example
//      of a paged-array template, replace its line by the alias or by what the alias needs);
//   2. add one X(Name) line to QVN_MESSAGE_PAYLOADS.
// That gives qvnMessage the getter `const Name* GetName() const` (throwing the wrong-type
// exception by default), the class MessageWithName = MessageWithPayload<Name> with its factory
// MessageWithName::Create, and the getter override; see messages/message.h.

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

// clang-format off
#define QVN_MESSAGE_PAYLOADS(X)           \
    X(AbuseReportRecording)               \
    X(AchievementDefinitionArray)         \
    X(AchievementProgressArray)           \
    X(AchievementUpdate)                  \
    X(ApplicationVersion)                 \
    X(AssetDetails)                       \
    X(AssetDetailsArray)                  \
    X(AssetFileDeleteResult)              \
    X(AssetFileDownloadCancelResult)      \
    X(AssetFileDownloadResult)            \
    X(AssetFileDownloadUpdate)            \
    X(CalApplicationFinalized)            \
    X(CalApplicationProposed)             \
    X(CalApplicationSuggestionArray)      \
    X(CloudStorageConflictMetadata)       \
    X(CloudStorageData)                   \
    X(CloudStorageMetadata)               \
    X(CloudStorageMetadataArray)          \
    X(CloudStorageUpdateResponse)         \
    X(DestinationArray)                   \
    X(Error)                              \
    X(InstalledApplicationArray)          \
    X(LaunchBlockFlowResult)              \
    X(LaunchFriendRequestFlowResult)      \
    X(LaunchReportFlowResult)             \
    X(LaunchUnblockFlowResult)            \
    X(LeaderboardEntryArray)              \
    X(LeaderboardUpdateStatus)            \
    X(LinkedAccountArray)                 \
    X(LivestreamingApplicationStatus)     \
    X(LivestreamingStartResult)           \
    X(LivestreamingStatus)                \
    X(LivestreamingVideoStats)            \
    X(MatchmakingAdminSnapshot)           \
    X(MatchmakingBrowseResult)            \
    X(MatchmakingEnqueueResult)           \
    X(MatchmakingEnqueueResultAndRoom)    \
    X(MatchmakingNotification)            \
    X(MatchmakingStats)                   \
    X(OrgScopedID)                        \
    X(Party)                              \
    X(PartyID)                            \
    X(PartyUpdateNotification)            \
    X(PidArray)                           \
    X(ProductArray)                       \
    X(Purchase)                           \
    X(PurchaseArray)                      \
    X(Room)                               \
    X(RoomArray)                          \
    X(RoomInviteNotification)             \
    X(RoomInviteNotificationArray)        \
    X(SdkAccountArray)                    \
    X(ShareMediaResult)                   \
    X(SystemPermission)                   \
    X(SystemVoipState)                    \
    X(User)                               \
    X(UserAndRoomArray)                   \
    X(UserArray)                          \
    X(UserProof)                          \
    X(UserReportID)                       \
    X(HttpTransferUpdate)                 \
    X(NetworkingPeer)                     \
    X(PingResult)                         \
    X(PlatformInitialize)
// clang-format on
