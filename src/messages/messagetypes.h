#pragma once

#include <cstddef>
#include <cstdint>

#include "messages/messagepayloads.h"
#include "qvn_MessageType.h"

namespace QVN {
namespace Platform {

// What a message of a given type carries when it is not an error message (any type's message
// may instead be an error message carrying an Error). Empty: no payload, the host reads only
// the type, the request id and the error flag. String: a text, read with qvn_Message_GetString.
// Every other kind is the model record of that name, read with qvn_Message_Get<kind>
// (qvn_Message_GetRoom, qvn_Message_GetUserArray). NetworkingPeer, PingResult and
// HttpTransferUpdate are filled by the library itself and never parsed from a text;
// PlatformInitialize is the result of the initialization requests only; Error is the payload
// of an error message, never the kind of a type. Generated from QVN_MESSAGE_PAYLOADS.
#define QVN_PAYLOAD_KIND_ENUMERATOR(Kind, Record, Parse, Render, Getter) Kind,
enum class PayloadKind : uint8_t {
    Empty,
    String,
    QVN_MESSAGE_PAYLOADS(QVN_PAYLOAD_KIND_ENUMERATOR)
};
#undef QVN_PAYLOAD_KIND_ENUMERATOR

// How the message factory turns a text into the message of a type of each kind (the Parse
// column of QVN_MESSAGE_PAYLOADS, and Empty and Text for the two kinds without a record).
enum class PayloadParse : uint8_t {
    Empty,    // no payload; the text is not read
    Text,     // the text itself
    Parsed,   // a record parsed from the text
    Built,    // built by the library itself, never from a text (refused)
    Unknown,  // not the factory's to build
};

// The accessor suffix of a payload kind: "Empty", "String", or the record's name ("Room").
const char* PayloadKindName(PayloadKind kind);
// How the message factory treats a text of the kind.
PayloadParse PayloadParseOf(PayloadKind kind);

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
