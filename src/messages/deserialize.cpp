/*
 * Turns a reply or notification text into a message: the type selects a handling, and the handling
 * selects an empty, text, record or error message. The handlings are computed once by joining the
 * message-type table with the parser of each payload kind and a short list of exceptions. A record
 * goes from its parser through DeserializeObject to ParseRecordRoot, which finds the JSON value to
 * read, and then into a message that owns it. Static initialization also installs a builder
 * through which a text message kept unparsed in Unity mode can later be given its typed twin.
 */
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

constexpr const char* kInvalidJsonMessage = "Server response is not valid JSON.";

// Parses the record of a type and wraps it in its message; null when the parse failed (the
// failure is logged and reported).
using RecordBuilder = std::unique_ptr<qvnMessage> (*)(qvnMessageType type, const char* tag,
                                                      const char* json, const char* rootField,
                                                      qvnRequest requestId);

// Adds no report of its own on failure, since DeserializeObject has already logged and sent one;
// the null only tells DeserializeToMessage to answer with the error message.
template <class T>
std::unique_ptr<qvnMessage> ParseInto(qvnMessageType type, const char* tag, const char* json,
                                      const char* rootField, qvnRequest requestId) {
    std::unique_ptr<T> payload = DeserializeObject<T>(tag, json, rootField);
    if (payload == nullptr) return nullptr;
    return MessageWithPayload<T>::Create(type, std::move(payload), requestId);
}

// The parser of a kind whose records are parsed from a text; null for the others.
template <PayloadParse parse, class T>
constexpr RecordBuilder ParserOf() {
    // The untaken branch is not instantiated, so a record whose kind is not parsed needs neither
    // TypeName nor deserialize to appear in the payload table.
    if constexpr (parse == PayloadParse::Parsed) {
        return &ParseInto<T>;
    } else {
        return nullptr;
    }
}

// One parser per payload kind, in the order of PayloadKind.
#define QVN_PAYLOAD_PARSER(Kind, Record, Parse, Render, Getter) \
    ParserOf<PayloadParse::Parse, Record>(),
// The two leading nulls fill the places of the kinds that come before the table's rows, so a
// kind's number is its index here. Another kind placed in front needs another null, or every later
// kind would get its neighbour's parser.
constexpr RecordBuilder kParsers[] = {nullptr, nullptr, QVN_MESSAGE_PAYLOADS(QVN_PAYLOAD_PARSER)};
#undef QVN_PAYLOAD_PARSER

// Types treated otherwise than their payload kind says.
struct TypeRule {
    qvnMessageType type;
    // Null means that the record is read from the whole document.
    const char* rootField;  // the member of the reply's root object that holds the record
    // When set, rootField is ignored and the type loses its parser.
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
    // The defaults describe a type without a row: it is logged as unknown and answered with an
    // error.
    PayloadParse treatment = PayloadParse::Unknown;
    RecordBuilder parse = nullptr;
    const char* rootField = nullptr;
};

// The handling of every row of the message-type table, by row index; built on first use.
const std::vector<Handling>& Handlings() {
    // A function-local static is initialized once even when several threads arrive together, and
    // it is not changed afterwards, so readers need no lock.
    static const std::vector<Handling> handlings = [] {
        const MessageTypeRange types = AllMessageTypes();
        std::vector<Handling> out(types.size());
        for (size_t i = 0; i < types.size(); ++i) {
            out[i].treatment = PayloadParseOf(types[i].payload);
            out[i].parse = kParsers[static_cast<size_t>(types[i].payload)];
        }
        // The rules run after the loop above because they overwrite parts of what the payload kind
        // gave.
        for (const TypeRule& rule : kTypeRules) {
            const MessageTypeInfo* row = FindMessageType(rule.type);
            if (row == nullptr) continue;
            // The distance from the first row is the index: a rule whose type sits in the third
            // row changes out[2]. This needs FindMessageType to return a pointer into the same
            // array.
            Handling& handling = out[static_cast<size_t>(row - types.begin())];
            if (rule.builtByLibrary) {
                // The whole entry is replaced, so the parser goes too; other types of the same
                // payload kind keep theirs.
                handling = Handling{PayloadParse::Built, nullptr, nullptr};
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
        type,
        std::make_unique<Error>(ErrorCode::InvalidJson, kInvalidJsonMessage, -1, std::string()),
        requestId);
}

// The typed twin of a text message (qvnMessage::GetNativeMessage).
std::unique_ptr<qvnMessage> BuildNativeMessage(qvnMessageType type, const char* text,
                                               qvnRequest requestId) {
    // With raw set, Unity mode would give back another text message instead of the parsed record.
    return DeserializeToMessage(type, text, requestId, /*raw=*/false);
}

// The initializer is run for its side effect, before the factory is first asked for a twin in
// normal use; the constant itself is not read.
[[maybe_unused]] const bool kNativeBuilderInstalled = [] {
    SetNativeMessageBuilder(&BuildNativeMessage);
    return true;
}();

}  // namespace

std::unique_ptr<qvnMessage> DeserializeToMessage(qvnMessageType type, const char* json,
                                                 qvnRequest requestId, bool raw) {
    // Tested before the type is looked up, so even a type without a row passes its text on in this
    // mode.
    if (raw && unityMode.load()) {
        // Constructing a std::string from a null pointer is undefined, so null has to leave here.
        if (json == nullptr) return InvalidJsonMessage(type, requestId);
        return MessageWithString::Create(type, std::string(json), requestId);
    }

    const MessageTypeInfo* row = FindMessageType(type);
    const Handling handling =
        row == nullptr ? Handling{}
                       : Handlings()[static_cast<size_t>(row - AllMessageTypes().begin())];
    switch (handling.treatment) {
        case PayloadParse::Empty:
            return MessageWithEmptyPayload::Create(type, requestId);
        case PayloadParse::Text:
            if (json != nullptr) {
                return MessageWithString::Create(type, std::string(json), requestId);
            }
            break;
        case PayloadParse::Parsed:
            // The parser is called without a null check, so a kind treated as Parsed must have an
            // entry in kParsers.
            if (auto message = handling.parse(type, qvnMessageType_ToString(type), json,
                                              handling.rootField, requestId)) {
                return message;
            }
            break;
        case PayloadParse::Built:
            Log(__FILE__,
                "DeserializeToMessage: Attempting to deserialize a message type that we should "
                "never have received: %x",
                static_cast<unsigned>(type));
            break;
        case PayloadParse::Unknown:
            Log(__FILE__, "Unknown message type: %d\n", static_cast<int>(type));
            break;
    }
    // Each case that breaks out of the switch ends here, which is how the function keeps its
    // promise never to return null.
    return InvalidJsonMessage(type, requestId);
}

void LogDeserializeObjectFailure(const char* json, const char* rootField, const char* typeName,
                                 const char* tag) {
    // Replies can carry tokens (linked accounts, session keys): the event gets them masked.
    const std::string masked = MaskSecretsInJson(json != nullptr ? json : "");
    // The items hold bare pointers, so the masked text is kept in a named local that outlives the
    // call below.
    const qvnLogItem items[] = {
        {"json", masked.c_str()},
        {"node", rootField != nullptr ? rootField : "null"},
        {"type", typeName != nullptr ? typeName : ""},
        {"tag", tag != nullptr ? tag : ""},
    };
    SendPlatformEvent("deserialize_object_failure", items, sizeof(items) / sizeof(items[0]));
}

namespace detail {

// The result points into root, so the caller must keep root alive and unchanged while the record
// is read.
const Json::Value* ParseRecordRoot(const char* json, const char* typeName, const char* rootField,
                                   Json::Value& root) {
    // Null becomes an empty text, which the reader rejects, so it takes the ordinary parse-failure
    // path.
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
    // Needed although the reader accepts any root: the text [1] parses but is refused here. It
    // also has to precede the member lookup, which is only valid on an object.
    if (!root.isObject()) {
        Log(__FILE__, "DeserializeObjectInner %s failure: Root not object: %s", typeName,
            MaskSecretsInJson(text).c_str());
        return nullptr;
    }
    if (rootField == nullptr) return &root;
    // find returns null for an absent member, where the non-const operator[] would insert one into
    // root.
    const Json::Value* node = root.find(rootField, rootField + std::strlen(rootField));
    // With root field viewer_room, {"viewer_room":5} is refused, while an object or an array is
    // handed to the record's own deserialize.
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
