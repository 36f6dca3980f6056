/*
 * Ties each public handle type to the record type it points at, at compile time, and converts
 * between the two. The table is expanded once into HandleTraits specializations; HandleModel reads
 * them, and ToHandle and FromHandle use HandleModel to pick the types of their casts. A handle is
 * just the record's address: nothing is allocated, copied or counted, so it is good only as long
 * as the record lives. HandleTraits has no general definition, so using a handle type without a
 * row fails to compile instead of casting to a wrong type.
 */
#pragma once

// The record behind every public handle type (include/qvn_Handles.h), one row each:
// X(<handle name>, <record>) for the handle type qvn<handle name>Handle. A handle whose name
// differs from its record (qvnMatchmakingRoomHandle is a Room) names the record it points to.
// Adding a handle: its typedef in include/qvn_Handles.h and one row here.

#include "base/error.h"
#include "messages/message.h"
#include "messages/messagepayloads.h"
#include "models/achievement.h"
#include "models/appstatus.h"
#include "models/assetfile.h"
#include "models/cal.h"
#include "models/cloudstorage.h"
#include "models/cloudstoragedata.h"
#include "models/datastore.h"
#include "models/httptransferupdate.h"
#include "models/launch.h"
#include "models/leaderboard.h"
#include "models/livestreaming.h"
#include "models/matchmaking.h"
#include "models/networking.h"
#include "models/party.h"
#include "models/purchase.h"
#include "models/room.h"
#include "models/systemstate.h"
#include "models/testuser.h"
#include "models/user.h"
#include "qvn_Handles.h"
#include "qvn_Message.h"

// clang-format off
#define QVN_PUBLIC_HANDLES(X) \
    X(AbuseReportRecording, AbuseReportRecording) \
    X(AchievementDefinition, AchievementDefinition) \
    X(AchievementDefinitionArray, AchievementDefinitionArray) \
    X(AchievementProgress, AchievementProgress) \
    X(AchievementProgressArray, AchievementProgressArray) \
    X(AchievementUpdate, AchievementUpdate) \
    X(Application, Application) \
    X(ApplicationVersion, ApplicationVersion) \
    X(AssetDetails, AssetDetails) \
    X(AssetDetailsArray, AssetDetailsArray) \
    X(AssetFileDeleteResult, AssetFileDeleteResult) \
    X(AssetFileDownloadCancelResult, AssetFileDownloadCancelResult) \
    X(AssetFileDownloadResult, AssetFileDownloadResult) \
    X(AssetFileDownloadUpdate, AssetFileDownloadUpdate) \
    X(CalApplicationFinalized, CalApplicationFinalized) \
    X(CalApplicationProposed, CalApplicationProposed) \
    X(CalApplicationSuggestion, CalApplicationSuggestion) \
    X(CalApplicationSuggestionArray, CalApplicationSuggestionArray) \
    X(CloudStorage2UserDirectoryPathResponse, CloudStorage2UserDirectoryPathResponse) \
    X(CloudStorageConflictMetadata, CloudStorageConflictMetadata) \
    X(CloudStorageData, CloudStorageData) \
    X(CloudStorageMetadata, CloudStorageMetadata) \
    X(CloudStorageMetadataArray, CloudStorageMetadataArray) \
    X(CloudStorageUpdateResponse, CloudStorageUpdateResponse) \
    X(DataStore, DataStore) \
    X(Destination, Destination) \
    X(DestinationArray, DestinationArray) \
    X(Error, Error) \
    X(HttpTransferUpdate, HttpTransferUpdate) \
    X(InstalledApplication, InstalledApplication) \
    X(InstalledApplicationArray, InstalledApplicationArray) \
    X(LanguagePackInfo, LanguagePackInfo) \
    X(LaunchBlockFlowResult, LaunchBlockFlowResult) \
    X(LaunchDetails, LaunchDetails) \
    X(LaunchFriendRequestFlowResult, LaunchFriendRequestFlowResult) \
    X(LaunchReportFlowResult, LaunchReportFlowResult) \
    X(LaunchUnblockFlowResult, LaunchUnblockFlowResult) \
    X(LeaderboardEntry, LeaderboardEntry) \
    X(LeaderboardEntryArray, LeaderboardEntryArray) \
    X(LeaderboardUpdateStatus, LeaderboardUpdateStatus) \
    X(LinkedAccount, LinkedAccount) \
    X(LinkedAccountArray, LinkedAccountArray) \
    X(LivestreamingApplicationStatus, LivestreamingApplicationStatus) \
    X(LivestreamingStartResult, LivestreamingStartResult) \
    X(LivestreamingStatus, LivestreamingStatus) \
    X(LivestreamingVideoStats, LivestreamingVideoStats) \
    X(MatchmakingAdminSnapshot, MatchmakingAdminSnapshot) \
    X(MatchmakingAdminSnapshotCandidate, MatchmakingAdminSnapshotCandidate) \
    X(MatchmakingAdminSnapshotCandidateArray, MatchmakingAdminSnapshotCandidateArray) \
    X(MatchmakingBrowseResult, MatchmakingBrowseResult) \
    X(MatchmakingCandidate, MatchmakingCandidate) \
    X(MatchmakingCandidateArray, MatchmakingCandidateArray) \
    X(MatchmakingEnqueueResult, MatchmakingEnqueueResult) \
    X(MatchmakingEnqueueResultAndRoom, MatchmakingEnqueueResultAndRoom) \
    X(MatchmakingEnqueuedUser, MatchmakingEnqueuedUser) \
    X(MatchmakingEnqueuedUserArray, MatchmakingEnqueuedUserArray) \
    X(MatchmakingNotification, MatchmakingNotification) \
    X(MatchmakingRoom, Room) \
    X(MatchmakingRoomArray, RoomArray) \
    X(MatchmakingStats, MatchmakingStats) \
    X(NetworkingPeer, NetworkingPeer) \
    X(OrgScopedID, OrgScopedID) \
    X(Party, Party) \
    X(PartyID, PartyID) \
    X(PartyUpdateNotification, PartyUpdateNotification) \
    X(Pid, Pid) \
    X(PidArray, PidArray) \
    X(PingResult, PingResult) \
    X(PlatformInitialize, PlatformInitialize) \
    X(Price, Price) \
    X(Product, Product) \
    X(ProductArray, ProductArray) \
    X(Purchase, Purchase) \
    X(PurchaseArray, PurchaseArray) \
    X(Room, Room) \
    X(RoomArray, RoomArray) \
    X(RoomInviteNotification, RoomInviteNotification) \
    X(RoomInviteNotificationArray, RoomInviteNotificationArray) \
    X(SdkAccount, SdkAccount) \
    X(SdkAccountArray, SdkAccountArray) \
    X(ShareMediaResult, ShareMediaResult) \
    X(SystemPermission, SystemPermission) \
    X(SystemVoipState, SystemVoipState) \
    X(Team, Team) \
    X(TeamArray, TeamArray) \
    X(TestUser, TestUser) \
    X(TestUserAppAccess, TestUserAppAccess) \
    X(TestUserAppAccessArray, TestUserAppAccessArray) \
    X(User, User) \
    X(UserArray, UserArray) \
    X(UserAndRoom, UserAndRoom) \
    X(UserAndRoomArray, UserAndRoomArray) \
    X(UserProof, UserProof) \
    X(UserReportID, UserReportID)
// clang-format on

namespace QVN {
namespace Platform {

// HandleTraits<qvnUserHandle>::Model is User. Only the rows above exist.
template <class H>
struct HandleTraits;

// Builds one specialization per row by pasting the name between `qvn` and `Handle`.
// X(MatchmakingRoom, Room) becomes HandleTraits<qvnMatchmakingRoomHandle> with Room as its Model.
// The record is used as written, so it must name a type that the includes above make visible from
// this namespace.
#define QVN_HANDLE_TRAITS_ROW(Name, Record)  \
    template <>                              \
    struct HandleTraits<qvn##Name##Handle> { \
        using Model = Record;                \
    };
// Expanded inside the namespace because the specializations must belong to the template declared
// here. Two handle types may share a record, as qvnRoomHandle and qvnMatchmakingRoomHandle do, but
// a handle type listed twice would define the same specialization twice and stop the build. Each
// row brings its own semicolon, so none follows here.
QVN_PUBLIC_HANDLES(QVN_HANDLE_TRAITS_ROW)
#undef QVN_HANDLE_TRAITS_ROW

// A message handle is the message itself (accessors read it as `Message`).
template <>
struct HandleTraits<qvnMessageHandle> {
    using Model = qvnMessage;
};

// The compiler cannot work backwards from a record type to H through this alias, and for Room
// there would be two answers. Callers of ToHandle therefore have to name the handle type, as in
// ToHandle<qvnRoomHandle>(room), while FromHandle deduces it from its argument.
template <class H>
using HandleModel = typename HandleTraits<H>::Model;

// The handle of a record (the address of the record inside its message).
template <class H>
H ToHandle(const HandleModel<H>* record) {
    // The argument is first converted to a pointer to exactly the mapped record type, so a wrong
    // record is rejected at compile time and a pointer to a derived class is adjusted before the
    // cast. reinterpret_cast cannot drop const, so a pointer handle type used here must point to
    // const. A null record gives a null handle.
    return reinterpret_cast<H>(record);
}

// The record behind a handle.
template <class H>
const HandleModel<H>* FromHandle(H handle) {
    // Undoes ToHandle and yields the same address. Nothing is checked at run time: the handle must
    // have come from a record of the mapped type that still exists. A null handle comes back as a
    // null pointer, so a caller that may get one has to test for it. The result is const, so the
    // record can be read but not changed through it.
    return reinterpret_cast<const HandleModel<H>*>(handle);
}

}  // namespace Platform
}  // namespace QVN
