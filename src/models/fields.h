#pragma once

// Field readers shared by every model record parser.
//
// A record's `deserialize` builds one RecordParser over the JSON value it was handed (which
// checks that the value is an object) and then reads its keys in order; the first failing
// step logs one line and turns every later reader into a no-op:
//
//     bool User::deserialize(const Json::Value& value) {
//         RecordParser p(TypeName(), value);
//         p.Id("id", id_, kRequired);
//         p.String("alias", alias_, kRequired);
//         p.Enum("presence_status", presence_status_, kOptional);
//         return p.ok();
//     }
//
// An absent or null optional key leaves its member untouched. Members stored before a failure
// keep their values. Lines are logged with the source "models/<record name in lower case>"
// and begin with "<Record>::deserialize: ".
//
// Presence: kRequired keys must be members of the object and are type-tested even when null;
// kOptional keys that are absent or null are skipped.
//
// Readers (member type in brackets, type word of the wrong-type line in quotes):
//   String      [std::string]             "string"
//   Int         [int32_t]                 "int"     integral number in 32-bit signed range
//   UInt        [uint32_t]                "uint"    integral number in 0 .. 2^32-1
//   Int64       [int64_t]                 "int64"   integral number in 64-bit signed range
//   UInt64      [uint64_t]                "uint64"  integral number in 0 .. 2^64-1
//   Double      [double]                  "double"  any JSON number
//   Bool        [bool]                    "bool"    JSON true/false only
//   Id          [qvnID]                   "string"  then "is not a valid ID"
//   Enum        [any public enum]         "string"  unknown wire names give the unknown value
//   UInt64Text  [uint64_t]                "string"  then "could not be deserialized to ulong"
//   Int64Text   [int64_t]                 "string"  then "could not be deserialized to long"
//   IdList      [std::vector<qvnID>]      "array"   then "contains an invalid ID"
//   Record      [record]                  "object"  the nested record's own failure
//   Paged       [paged array]             "object"  accepts an object or an array; silent
//                                                   failure when the object has no "data" array
//   Store       [DataStore]               "array"
//   Base64      [std::string of bytes]    "string"  a decoding error fails without a line;
//                                                   the bytes keep a terminating zero after them
//   Inner       (callback)                "was not an object" (short form) for records that
//                                         read some of their own keys from inside an object
//   SubObject   (callback)                as Inner, always required, whose missing-key line
//                                         has a single colon ("Purchase:deserialize: ...")
//   Whole       [record]                  the same JSON object parsed as another record
// Record, Paged and Store have an overload taking a has-value flag (declared just before the
// member), set to true only after the nested parse succeeded. Nested parsers log their own
// failures; the enclosing record adds no line.
//
// "Integral number" means a JSON number with a whole value: 7, 7.0 and 7e0 are integral,
// 7.5 is not. Booleans, strings and null are never numbers. The range tests are written out
// here rather than taken from the JSON library so the boundaries are exactly the ones above.
//
// Values quoted in log lines go through StyledForLog: the values of secret-bearing keys
// ("access_token", "token", "password", "secret", "nonce" and the like) are replaced by
// "***" wherever they appear.
//
// Adding a record: a plain struct with value members (trailing underscore), defaults as the
// zero state, `static const char* TypeName()` returning its name (used for the log lines and
// by the message factory) and `bool deserialize(const Json::Value&)` written as above. Its list
// type is `using FooArray = PagedArray<Foo>;` (models/pagedarray.h); a list with extra members
// derives from PagedArray<Foo> and calls its deserialize.

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

#include "enums/enums.h"
#include "qvn_Types.h"

namespace QVN {
namespace Platform {

class DataStore;

enum class Presence { Required, Optional };
constexpr Presence kRequired = Presence::Required;
constexpr Presence kOptional = Presence::Optional;

// Whether the values of `key` are secrets that must not reach a log line or event in the clear.
bool IsSecretKey(const std::string& key);

// A copy of `value` in which the value of every secret-bearing key, at any depth, is "***".
Json::Value MaskSecrets(const Json::Value& value);

// The styled (indented, newline-terminated) text of `value` for a log line, secrets masked.
// When `key` is itself secret-bearing the whole value is masked (null stays "null").
std::string StyledForLog(const Json::Value& value, const char* key = nullptr);

// The JSON tests of the integer field kinds.
bool IsJsonInt(const Json::Value& value);
bool IsJsonUInt(const Json::Value& value);
bool IsJsonInt64(const Json::Value& value);
bool IsJsonUInt64(const Json::Value& value);

class RecordParser {
public:
    // Starts the parse of record `recordName` ("User"; the text must outlive the parser) from
    // `value`. A value that is not an object logs the not-an-object line here and fails the
    // parse.
    RecordParser(const char* recordName, const Json::Value& value);

    // Whether every step so far passed. Once a step failed, every later reader does nothing.
    bool ok() const { return ok_; }

    // Each reader returns ok() after its step.
    bool String(const char* key, std::string& out, Presence presence);
    bool Int(const char* key, int32_t& out, Presence presence);
    bool UInt(const char* key, uint32_t& out, Presence presence);
    bool Int64(const char* key, int64_t& out, Presence presence);
    bool UInt64(const char* key, uint64_t& out, Presence presence);
    bool Double(const char* key, double& out, Presence presence);
    bool Bool(const char* key, bool& out, Presence presence);
    bool Id(const char* key, qvnID& out, Presence presence);
    bool UInt64Text(const char* key, uint64_t& out, Presence presence);
    bool Int64Text(const char* key, int64_t& out, Presence presence);
    bool IdList(const char* key, std::vector<qvnID>& out, Presence presence);
    bool Base64(const char* key, std::string& out, Presence presence);
    bool Store(const char* key, DataStore& out, Presence presence);
    bool Store(const char* key, bool& has, DataStore& out, Presence presence);

    template <typename E>
    bool Enum(const char* key, E& out, Presence presence) {
        const Json::Value* v = Find(key, presence);
        if (v == nullptr) return ok_;
        if (!v->isString()) return WrongType(key, "string", *v);
        out = EnumFromString<E>(v->asString());
        return ok_;
    }

    // A nested record: the value must be an object.
    template <typename R>
    bool Record(const char* key, R& out, Presence presence) {
        const Json::Value* v = Find(key, presence);
        if (v == nullptr) return ok_;
        if (!v->isObject()) return WrongType(key, "object", *v);
        return Nested(out.deserialize(*v));
    }
    template <typename R>
    bool Record(const char* key, bool& has, R& out, Presence presence) {
        const Json::Value* v = Find(key, presence);
        if (v == nullptr) return ok_;
        if (!v->isObject()) return WrongType(key, "object", *v);
        return has = Nested(out.deserialize(*v));
    }

    // A nested paged array: the value must be an object or an array.
    template <typename A>
    bool Paged(const char* key, A& out, Presence presence) {
        const Json::Value* v = Find(key, presence);
        if (v == nullptr) return ok_;
        if (!v->isObject() && !v->isArray()) return WrongType(key, "object", *v);
        return Nested(out.deserialize(*v));
    }
    template <typename A>
    bool Paged(const char* key, bool& has, A& out, Presence presence) {
        const Json::Value* v = Find(key, presence);
        if (v == nullptr) return ok_;
        if (!v->isObject() && !v->isArray()) return WrongType(key, "object", *v);
        return has = Nested(out.deserialize(*v));
    }

    // Another record read from this same object (a record made of two parts).
    template <typename R>
    bool Whole(R& out) {
        if (!ok_) return false;
        return Nested(out.deserialize(value_));
    }

    // Keys of this record that sit inside the object held by `key`: `read` is called with a
    // RecordParser& over that object that logs with this record's name; its failure fails this
    // parse. A value that is not an object logs the short "object field ... was not an object"
    // line.
    template <typename F>
    bool Inner(const char* key, Presence presence, F&& read) {
        const Json::Value* v = Find(key, presence);
        if (v == nullptr) return ok_;
        if (!v->isObject()) return NotAnInnerObject(key, *v);
        RecordParser inner(name_, *v);
        read(inner);
        return Nested(inner.ok());
    }

    // As Inner for a required object whose missing-key line reads "<Record>:deserialize:
    // response object had no field named \"<key>\"" (one colon after the record's name). A
    // null value counts as present and logs the short not-an-object line.
    template <typename F>
    bool SubObject(const char* key, F&& read) {
        const Json::Value* v = FindSubObject(key);
        if (v == nullptr) return ok_;
        if (!v->isObject()) return NotAnInnerObject(key, *v);
        RecordParser inner(name_, *v);
        read(inner);
        return Nested(inner.ok());
    }

private:
    // The presence step. Null when the step failed (missing required key, logged) or when an
    // optional key is absent or null; ok() tells the two apart.
    const Json::Value* Find(const char* key, Presence presence);

    // The presence step of SubObject: null when the parse already failed or the key is
    // missing (logged with the one-colon line).
    const Json::Value* FindSubObject(const char* key);

    // Records the outcome of a nested parse, which has logged its own failure.
    bool Nested(bool passed) {
        ok_ = passed;
        return ok_;
    }

    // Each logs its line and fails the parse.
    bool WrongType(const char* key, const char* word, const Json::Value& v);
    bool NotAnInnerObject(const char* key, const Json::Value& v);
    bool InvalidId(const char* key, const Json::Value& v);
    bool NotANumberText(const char* key, const char* word, const Json::Value& v);
    bool InvalidListElement(const char* key, const Json::Value& element);

    const char* name_;
    const Json::Value& value_;
    bool ok_ = true;
};

}  // namespace Platform
}  // namespace QVN
