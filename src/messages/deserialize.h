#pragma once

// The message factory: the one way from a reply or notification text to a message.
//
//   DeserializeToMessage(type, json, requestId, raw)  -> one new message, never null
//   DeserializeObject<T>(tag, json, rootField)        -> a parsed record, or null (logged, and
//                                                        reported as a platform event)
//   DeserializeObjectInner<T>(json, &out, rootField)  -> bool; logs, reports nothing
//   LogDeserializeObjectFailure(json, rootField, typeName, tag)
//
// T is any model record: a type with `static const char* TypeName()` and
// `bool deserialize(const Json::Value&)` (models/fields.h).
//
// What a type's message carries follows from its payload kind in messages/messagetypes.h; the
// few types whose treatment differs from their kind (a root field holding the record, a type
// the library only ever builds itself) are listed in deserialize.cpp. Adding a message type
// is its row in the message-type table; adding a payload kind is one row in the factory's
// kind table.
//
// Texts quoted in log lines and events have the values of secret-bearing keys masked.

#include <json/json.h>

#include <memory>

#include "messages/message.h"
#include "qvn_MessageType.h"
#include "qvn_Types.h"

namespace QVN {
namespace Platform {

// Turns `json` into the message of `type` that the host reads, with `requestId` as it is.
//
// raw: the message goes straight to the host. While the process is in Unity mode such a text
// is not parsed at all and becomes a text message of `type`, whatever the type.
//
// Otherwise: types without payload give the empty message (the text is not read); text types
// a text message holding a copy of the text; record types the message of their record, parsed
// from the whole document or from the type's root field. A text that does not give the record,
// a type the library only builds itself and a type the factory does not know give an error
// message of `type` and `requestId`: code 10, "Server response is not valid JSON.", HTTP status
// -1, no displayable message. A null `json` reads as a text that cannot be parsed.
std::unique_ptr<qvnMessage> DeserializeToMessage(qvnMessageType type, const char* json,
                                                 qvnRequest requestId, bool raw);

// Sends the platform event "deserialize_object_failure" (json, node, type, tag) when an
// initialized Context with a back end exists; otherwise does nothing. `rootField` null is
// reported as "null". Secrets in `json` are masked.
void LogDeserializeObjectFailure(const char* json, const char* rootField, const char* typeName,
                                 const char* tag);

namespace detail {

// Parses `json` (classic reader, default features) into `root` and returns the value the
// record is read from: the root object, or its member `rootField` when that is given. Null
// after logging the parse, root-shape or root-field line under record name `typeName`.
const Json::Value* ParseRecordRoot(const char* json, const char* typeName, const char* rootField,
                                   Json::Value& root);

}  // namespace detail

// Fills `out` from `json` (or from its member `rootField`) with T's deserialize. False after
// one log line: this function's own for unreadable text or a wrong root shape, otherwise the
// record parser's (none where the record fails silently). Sends no event.
template <class T>
bool DeserializeObjectInner(const char* json, T* out, const char* rootField) {
    Json::Value root;
    const Json::Value* node = detail::ParseRecordRoot(json, T::TypeName(), rootField, root);
    return node != nullptr && out->deserialize(*node);
}

// A new T parsed as by DeserializeObjectInner, or null after the failure has been logged and
// reported (LogDeserializeObjectFailure with T's name and `tag`).
template <class T>
std::unique_ptr<T> DeserializeObject(const char* tag, const char* json, const char* rootField) {
    auto record = std::make_unique<T>();
    if (DeserializeObjectInner<T>(json, record.get(), rootField)) return record;
    record.reset();
    LogDeserializeObjectFailure(json, rootField, T::TypeName(), tag);
    return nullptr;
}

}  // namespace Platform
}  // namespace QVN
