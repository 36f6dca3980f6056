#pragma once

#include <cstddef>
#include <cstdint>

#include "qvn_MessageType.h"

namespace QVN {
namespace Platform {

// What a message of a given type carries when it is not an error message (any type's message
// may instead be an error message carrying an Error). Empty: no payload, the host reads only
// the type, the request id and the error flag. String: a text, read with qvn_Message_GetString.
// Every other kind is the model record of that name, read with qvn_Message_Get<kind>
// (qvn_Message_GetRoom, qvn_Message_GetUserArray). NetworkingPeer, PingResult and
// HttpTransferUpdate are filled by the library itself and never parsed from a text;
// PlatformInitialize is the result of the initialization requests only.
enum class PayloadKind : uint8_t {
    Empty,
    String,
    AbuseReportRecording,
    AchievementDefinitionArray,
    AchievementProgressArray,
    AchievementUpdate,
    ApplicationVersion,
    AssetDetails,
    AssetDetailsArray,
    AssetFileDeleteResult,
    AssetFileDownloadCancelResult,
    AssetFileDownloadResult,
    AssetFileDownloadUpdate,
    CalApplicationFinalized,
    CalApplicationProposed,
    CalApplicationSuggestionArray,
    CloudStorageConflictMetadata,
    CloudStorageData,
    CloudStorageMetadata,
    CloudStorageMetadataArray,
    CloudStorageUpdateResponse,
    DestinationArray,
    HttpTransferUpdate,
    InstalledApplicationArray,
    LaunchBlockFlowResult,
    LaunchFriendRequestFlowResult,
    LaunchReportFlowResult,
    LaunchUnblockFlowResult,
    LeaderboardEntryArray,
    LeaderboardUpdateStatus,
    LinkedAccountArray,
    LivestreamingApplicationStatus,
    LivestreamingStartResult,
    LivestreamingStatus,
    LivestreamingVideoStats,
    MatchmakingAdminSnapshot,
    MatchmakingBrowseResult,
    MatchmakingEnqueueResult,
    MatchmakingEnqueueResultAndRoom,
    MatchmakingNotification,
    MatchmakingStats,
    NetworkingPeer,
    OrgScopedID,
    Party,
    PartyID,
    PartyUpdateNotification,
    PidArray,
    PingResult,
    PlatformInitialize,
    ProductArray,
    Purchase,
    PurchaseArray,
    Room,
    RoomArray,
    RoomInviteNotification,
    RoomInviteNotificationArray,
    SdkAccountArray,
    ShareMediaResult,
    SystemPermission,
    SystemVoipState,
    User,
    UserAndRoomArray,
    UserArray,
    UserProof,
    UserReportID,
};

// The accessor suffix of a payload kind: "Empty", "String", or the record's name ("Room").
const char* PayloadKindName(PayloadKind kind);

// One message type.
struct MessageTypeInfo {
    const char* name;        // the constant's name, e.g. "qvnMessage_Room_Join"
    qvnMessageType value;    // the constant's value
    const char* publicName;  // what qvnMessageType_ToString gives; nullptr for internal types
    bool isNotification;     // what qvnMessageType_IsNotification gives
    PayloadKind payload;     // what a non-error message of the type carries
};

// Read-only view of the whole table.
class MessageTypeRange {
public:
    constexpr MessageTypeRange(const MessageTypeInfo* first, size_t count)
        : first_(first), count_(count) {}
    const MessageTypeInfo* begin() const { return first_; }
    const MessageTypeInfo* end() const { return first_ + count_; }
    size_t size() const { return count_; }
    const MessageTypeInfo& operator[](size_t i) const { return first_[i]; }

private:
    const MessageTypeInfo* first_;
    size_t count_;
};

// Every message type, one row each, sorted by name (case-insensitively). Static storage.
MessageTypeRange AllMessageTypes();

// The row of a type, or nullptr for 0, negative and undefined values. Binary search over a
// value-sorted index built at compile time; never allocates or logs; any thread.
const MessageTypeInfo* FindMessageType(qvnMessageType value);

// The accessor suffix for the payload of a type, as the wrong-getter text of a message names
// it ("Room", "String", "Empty"). "UNKNOWN_PAYLOAD" for types the message factory never builds
// from a text (the three initialization types) and for 0, negative and undefined values.
const char* GetPayloadTypeName(qvnMessageType type);

}  // namespace Platform
}  // namespace QVN
