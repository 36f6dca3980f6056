#include "messages/deserialize.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/log.h"
#include "base/secretmask.h"
#include "messages/messagetypes.h"
#include "messages/unitymode.h"
#include "models/achievement.h"
#include "models/appstatus.h"
#include "models/assetfile.h"
#include "models/cal.h"
#include "models/cloudstorage.h"
#include "models/launch.h"
#include "models/leaderboard.h"
#include "models/livestreaming.h"
#include "models/matchmaking.h"
#include "models/party.h"
#include "models/purchase.h"
#include "models/room.h"
#include "models/systemstate.h"
#include "models/user.h"

namespace QVN {
namespace Platform {

namespace {

constexpr int32_t kInvalidJsonCode = 10;
constexpr const char* kInvalidJsonMessage = "Server response is not valid JSON.";

// How the factory turns a text into the message of a type.
enum class Treatment : uint8_t {
    Empty,    // no payload; the text is not read
    Text,     // the text itself
    Record,   // a record parsed from the text
    Refused,  // built by the library itself, never from a text
    Unknown,  // not the factory's to build
};

// Parses the record of a type and wraps it in its message; null when the parse failed (the
// failure is logged and reported).
using RecordBuilder = std::unique_ptr<qvnMessage> (*)(qvnMessageType type, const char* tag,
                                                      const char* json, const char* rootField,
                                                      qvnRequest requestId);

template <class T>
std::unique_ptr<qvnMessage> ParseInto(qvnMessageType type, const char* tag, const char* json,
                                      const char* rootField, qvnRequest requestId) {
    std::unique_ptr<T> payload = DeserializeObject<T>(tag, json, rootField);
    if (payload == nullptr) return nullptr;
    return MessageWithPayload<T>::Create(type, std::move(payload), requestId);
}

struct KindRule {
    PayloadKind kind;
    Treatment treatment;
    RecordBuilder parse;  // Record only
};

#define QVN_PARSED(Name)                                       \
    KindRule {                                                 \
        PayloadKind::Name, Treatment::Record, &ParseInto<Name> \
    }
#define QVN_BUILT_BY_LIBRARY(Name)                     \
    KindRule {                                         \
        PayloadKind::Name, Treatment::Refused, nullptr \
    }

// One row per payload kind, in the order of PayloadKind (checked below).
// clang-format off
constexpr KindRule kKindRules[] = {
    {PayloadKind::Empty, Treatment::Empty, nullptr},
    {PayloadKind::String, Treatment::Text, nullptr},
    QVN_PARSED(AbuseReportRecording),
    QVN_PARSED(AchievementDefinitionArray),
    QVN_PARSED(AchievementProgressArray),
    QVN_PARSED(AchievementUpdate),
    QVN_PARSED(ApplicationVersion),
    QVN_PARSED(AssetDetails),
    QVN_PARSED(AssetDetailsArray),
    QVN_PARSED(AssetFileDeleteResult),
    QVN_PARSED(AssetFileDownloadCancelResult),
    QVN_PARSED(AssetFileDownloadResult),
    QVN_PARSED(AssetFileDownloadUpdate),
    QVN_PARSED(CalApplicationFinalized),
    QVN_PARSED(CalApplicationProposed),
    QVN_PARSED(CalApplicationSuggestionArray),
    QVN_PARSED(CloudStorageConflictMetadata),
    QVN_BUILT_BY_LIBRARY(CloudStorageData),
    QVN_PARSED(CloudStorageMetadata),
    QVN_PARSED(CloudStorageMetadataArray),
    QVN_PARSED(CloudStorageUpdateResponse),
    QVN_PARSED(DestinationArray),
    QVN_BUILT_BY_LIBRARY(HttpTransferUpdate),
    QVN_PARSED(InstalledApplicationArray),
    QVN_PARSED(LaunchBlockFlowResult),
    QVN_PARSED(LaunchFriendRequestFlowResult),
    QVN_PARSED(LaunchReportFlowResult),
    QVN_PARSED(LaunchUnblockFlowResult),
    QVN_PARSED(LeaderboardEntryArray),
    QVN_PARSED(LeaderboardUpdateStatus),
    QVN_PARSED(LinkedAccountArray),
    QVN_PARSED(LivestreamingApplicationStatus),
    QVN_PARSED(LivestreamingStartResult),
    QVN_PARSED(LivestreamingStatus),
    QVN_PARSED(LivestreamingVideoStats),
    QVN_PARSED(MatchmakingAdminSnapshot),
    QVN_BUILT_BY_LIBRARY(MatchmakingBrowseResult),
    QVN_PARSED(MatchmakingEnqueueResult),
    QVN_PARSED(MatchmakingEnqueueResultAndRoom),
    QVN_PARSED(MatchmakingNotification),
    QVN_PARSED(MatchmakingStats),
    QVN_BUILT_BY_LIBRARY(NetworkingPeer),
    QVN_PARSED(OrgScopedID),
    QVN_PARSED(Party),
    QVN_PARSED(PartyID),
    QVN_PARSED(PartyUpdateNotification),
    QVN_PARSED(PidArray),
    QVN_BUILT_BY_LIBRARY(PingResult),
    // The initialization requests build these messages themselves; the factory does not know
    // their types.
    {PayloadKind::PlatformInitialize, Treatment::Unknown, nullptr},
    QVN_PARSED(ProductArray),
    QVN_PARSED(Purchase),
    QVN_PARSED(PurchaseArray),
    QVN_PARSED(Room),
    QVN_PARSED(RoomArray),
    QVN_PARSED(RoomInviteNotification),
    QVN_PARSED(RoomInviteNotificationArray),
    QVN_PARSED(SdkAccountArray),
    QVN_PARSED(ShareMediaResult),
    QVN_PARSED(SystemPermission),
    QVN_PARSED(SystemVoipState),
    QVN_PARSED(User),
    QVN_PARSED(UserAndRoomArray),
    QVN_PARSED(UserArray),
    QVN_PARSED(UserProof),
    QVN_PARSED(UserReportID),
};
// clang-format on
#undef QVN_PARSED
#undef QVN_BUILT_BY_LIBRARY

constexpr bool KindRulesInEnumOrder() {
    for (size_t i = 0; i < sizeof(kKindRules) / sizeof(kKindRules[0]); ++i) {
        if (static_cast<size_t>(kKindRules[i].kind) != i) return false;
    }
    return true;
}
static_assert(KindRulesInEnumOrder(), "one row per payload kind, in the order of PayloadKind");
static_assert(sizeof(kKindRules) / sizeof(kKindRules[0]) ==
                  static_cast<size_t>(PayloadKind::UserReportID) + 1,
              "every payload kind has its row");

// Types treated otherwise than their payload kind says.
struct TypeRule {
    qvnMessageType type;
    const char* rootField;  // the member of the reply's root object that holds the record
    bool builtByLibrary;    // refused, although other types of its kind are parsed
};

// clang-format off
constexpr TypeRule kTypeRules[] = {
    {qvnMessage_Matchmaking_CreateRoom, "viewer_room", false},
    {qvnMessage_Matchmaking_CreateRoom2, "viewer_room", false},
    {qvnMessage_Matchmaking_JoinRoom, "viewer_room", false},
    {qvnMessage_Notification_Room_RoomUpdate, "viewer_room", false},
    {qvnMessage_Room_CreateAndJoinPrivate, "viewer_room", false},
    {qvnMessage_Room_CreateAndJoinPrivate2, "viewer_room", false},
    {qvnMessage_Room_CreateOrUpdateAndJoinNamed, "viewer_room", false},
    {qvnMessage_Room_InviteUser, "viewer_room", false},
    {qvnMessage_Room_Join, "viewer_room", false},
    {qvnMessage_Room_Join2, "viewer_room", false},
    {qvnMessage_Room_KickUser, "viewer_room", false},
    {qvnMessage_Room_Leave, "viewer_room", false},
    {qvnMessage_Room_SetDescription, "viewer_room", false},
    {qvnMessage_Room_UpdateDataStore, "viewer_room", false},
    {qvnMessage_Room_UpdateMembershipLockStatus, "viewer_room", false},
    {qvnMessage_Room_UpdatePrivateRoomJoinPolicy, "viewer_room", false},
    {qvnMessage_Room_GetCurrent, "current_room", false},
    {qvnMessage_Room_GetCurrentForUser, "current_room", false},
    {qvnMessage_Party_GetCurrent, "current_party", false},
    {qvnMessage_Party_GetCurrentForUser, "current_party", false},
    {qvnMessage_Matchmaking_GetStats, "matchmaking_stats", false},
    {qvnMessage_CloudStorage_LoadMetadata, "local", false},
    // Posted by the system-VoIP state handling; the set-suppressed reply parses the same record.
    {qvnMessage_Notification_Voip_SystemVoipState, nullptr, true},
};
// clang-format on

// The factory's handling of one message type.
struct Handling {
    Treatment treatment = Treatment::Unknown;
    RecordBuilder parse = nullptr;
    const char* rootField = nullptr;
};

// The handling of every row of the message-type table, by row index; built on first use.
const std::vector<Handling>& Handlings() {
    static const std::vector<Handling> handlings = [] {
        const MessageTypeRange types = AllMessageTypes();
        std::vector<Handling> out(types.size());
        for (size_t i = 0; i < types.size(); ++i) {
            const KindRule& rule = kKindRules[static_cast<size_t>(types[i].payload)];
            out[i].treatment = rule.treatment;
            out[i].parse = rule.parse;
        }
        for (const TypeRule& rule : kTypeRules) {
            const MessageTypeInfo* row = FindMessageType(rule.type);
            if (row == nullptr) continue;
            Handling& handling = out[static_cast<size_t>(row - types.begin())];
            if (rule.builtByLibrary) {
                handling = Handling{Treatment::Refused, nullptr, nullptr};
            } else {
                handling.rootField = rule.rootField;
            }
        }
        return out;
    }();
    return handlings;
}

std::unique_ptr<qvnMessage> InvalidJsonMessage(qvnMessageType type, qvnRequest requestId) {
    return MessageWithError::Create(
        type, std::make_unique<Error>(kInvalidJsonCode, kInvalidJsonMessage, -1, std::string()),
        requestId);
}

// The typed twin of a text message (qvnMessage::GetNativeMessage).
std::unique_ptr<qvnMessage> BuildNativeMessage(qvnMessageType type, const char* text,
                                               qvnRequest requestId) {
    return DeserializeToMessage(type, text, requestId, /*raw=*/false);
}

[[maybe_unused]] const bool kNativeBuilderInstalled = [] {
    SetNativeMessageBuilder(&BuildNativeMessage);
    return true;
}();

}  // namespace

std::unique_ptr<qvnMessage> DeserializeToMessage(qvnMessageType type, const char* json,
                                                 qvnRequest requestId, bool raw) {
    if (raw && unityMode.load()) {
        if (json == nullptr) return InvalidJsonMessage(type, requestId);
        return MessageWithString::Create(type, std::string(json), requestId);
    }

    const MessageTypeInfo* row = FindMessageType(type);
    const Handling handling =
        row == nullptr ? Handling{}
                       : Handlings()[static_cast<size_t>(row - AllMessageTypes().begin())];
    switch (handling.treatment) {
        case Treatment::Empty:
            return MessageWithEmptyPayload::Create(type, requestId);
        case Treatment::Text:
            if (json != nullptr) {
                return MessageWithString::Create(type, std::string(json), requestId);
            }
            break;
        case Treatment::Record:
            if (auto message = handling.parse(type, qvnMessageType_ToString(type), json,
                                              handling.rootField, requestId)) {
                return message;
            }
            break;
        case Treatment::Refused:
            Log(__FILE__,
                "DeserializeToMessage: Attempting to deserialize a message type that we should "
                "never have received: %x",
                static_cast<unsigned>(type));
            break;
        case Treatment::Unknown:
            Log(__FILE__, "Unknown message type: %d\n", static_cast<int>(type));
            break;
    }
    return InvalidJsonMessage(type, requestId);
}

void LogDeserializeObjectFailure(const char* json, const char* rootField, const char* typeName,
                                 const char* tag) {
    // Replies can carry tokens (linked accounts, session keys): the event gets them masked.
    const std::string masked = MaskSecretsInJson(json != nullptr ? json : "");
    const qvnLogItem items[] = {
        {"json", masked.c_str()},
        {"node", rootField != nullptr ? rootField : "null"},
        {"type", typeName != nullptr ? typeName : ""},
        {"tag", tag != nullptr ? tag : ""},
    };
    SendPlatformEvent("deserialize_object_failure", items, sizeof(items) / sizeof(items[0]));
}

namespace detail {

const Json::Value* ParseRecordRoot(const char* json, const char* typeName, const char* rootField,
                                   Json::Value& root) {
    const char* text = json != nullptr ? json : "";
    bool parsed = false;
    try {
        Json::Reader reader;  // default features: comments allowed, any value as the root
        parsed = reader.parse(text, text + std::strlen(text), root, true);
    } catch (const Json::Exception&) {
        // The reader throws on nesting deeper than it allows; that is an unreadable text too.
        parsed = false;
    }
    if (!parsed) {
        Log(__FILE__, "DeserializeObjectInner %s failure: JSON parse: %s", typeName,
            MaskSecretsInJson(text).c_str());
        return nullptr;
    }
    if (!root.isObject()) {
        Log(__FILE__, "DeserializeObjectInner %s failure: Root not object: %s", typeName,
            MaskSecretsInJson(text).c_str());
        return nullptr;
    }
    if (rootField == nullptr) return &root;
    const Json::Value* node = root.find(rootField, rootField + std::strlen(rootField));
    if (node == nullptr || !(node->isObject() || node->isArray())) {
        Log(__FILE__, "DeserializeObjectInner %s failure: Root field %s not object: %s", typeName,
            rootField, MaskSecretsInJson(text).c_str());
        return nullptr;
    }
    return node;
}

}  // namespace detail

}  // namespace Platform
}  // namespace QVN
