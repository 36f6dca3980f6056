/*
 * Reads typed fields out of a JSON object for the record structs and logs why a read failed. Each
 * reader looks its field up with Find, checks the JSON type and range, and then writes to the
 * output. The shared state is ok_: the first failure clears it, and later lookups return null, so
 * one bad record gives one reason rather than a string of them. Values pass through StyledForLog
 * before they reach a log line, which masks members with secret names.
 */
#include "models/fields.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>

#include "base/helpers.h"
#include "base/json.h"
#include "base/log.h"
#include "base/secretmask.h"
#include "models/datastore.h"

namespace QVN {
namespace Platform {

namespace {

// Powers of two are exact doubles. INT64_MAX would round up to 2^63 as a double, so a "not above"
// test against it would let 2^63 through, and casting that to int64_t is undefined.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

bool IsWhole(double d) {
    // The finite test is needed for infinity, which equals its own truncation.
    return std::isfinite(d) && std::trunc(d) == d;
}

// Whether `value` is an integral JSON number within [lo, hi]. The real-number bounds are
// given separately because the 64-bit limits are not exact doubles: `realBelow` is an
// exclusive upper bound for whole doubles.
bool IsIntegralIn(const Json::Value& value, Json::LargestInt lo, Json::LargestUInt hi,
                  double realLo, double realBelow) {
    switch (value.type()) {
        case Json::intValue: {
            Json::LargestInt v = value.asLargestInt();
            if (v < lo) return false;
            // Negative values must be settled before the cast: -1 would become
            // 18446744073709551615 and fail against hi.
            return v < 0 || static_cast<Json::LargestUInt>(v) <= hi;
        }
        case Json::uintValue:
            // Only ranges with a lower bound of at most 0 are tested.
            return value.asLargestUInt() <= hi;
        case Json::realValue: {
            double d = value.asDouble();
            // With the bounds of IsJsonInt, 2147483647.0 passes and 2147483648.0 does not; 1.5 is
            // already refused as not whole.
            return IsWhole(d) && d >= realLo && d < realBelow;
        }
        default:
            return false;
    }
}

// The value of an integral number that passed one of the tests above, as a 64-bit integer.
int64_t IntegralAsInt64(const Json::Value& value) {
    // The cast would drop a fraction and is undefined out of range, so the matching IsJson test
    // has to come first.
    if (value.type() == Json::realValue) return static_cast<int64_t>(value.asDouble());
    return value.asLargestInt();
}
uint64_t IntegralAsUInt64(const Json::Value& value) {
    if (value.type() == Json::realValue) return static_cast<uint64_t>(value.asDouble());
    return value.asLargestUInt();
}

std::string LowerCase(std::string out) {
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // be; hence the unsigned char.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A JSON string of 1 to 19 decimal digits (which always fits in 64 bits), read without the
// general number parser. Any other text is left to ParseUInt64, whose rules it follows.
bool ShortDecimal(const Json::Value& value, uint64_t& out) {
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!value.getString(&begin, &end)) return false;
    const size_t length = static_cast<size_t>(end - begin);
    // The largest 19-digit number, 9999999999999999999, is below 2^64, so the loop needs no
    // overflow check. Twenty digits might not fit.
    if (length == 0 || length > 19) return false;
    uint64_t x = 0;
    for (const char* p = begin; p != end; ++p) {
        if (*p < '0' || *p > '9') return false;
        // For "42", x goes 0, 4, 42. Leading zeros are harmless: "007" gives 7.
        x = x * 10 + static_cast<uint64_t>(*p - '0');
    }
    // Written only on success, so a caller can go on to the general parser with its output
    // untouched.
    out = x;
    return true;
}

// As ShortDecimal for a signed text: an optional "-" and 1 to 18 digits.
bool ShortSignedDecimal(const Json::Value& value, int64_t& out) {
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!value.getString(&begin, &end)) return false;
    const bool negative = begin != end && *begin == '-';
    const char* digits = negative ? begin + 1 : begin;
    const size_t length = static_cast<size_t>(end - digits);
    // A lone "-" has no digits left and is refused here. Eighteen digits stay well inside int64_t,
    // so negating x cannot overflow.
    if (length == 0 || length > 18) return false;
    int64_t x = 0;
    for (const char* p = digits; p != end; ++p) {
        if (*p < '0' || *p > '9') return false;
        x = x * 10 + (*p - '0');
    }
    out = negative ? -x : x;
    return true;
}

// Log lines of a record go out under the source "models/<record name in lower case>".
std::string SourceOf(const char* recordName) {
    return "models/" + LowerCase(recordName);
}

}  // namespace

bool IsSecretKey(const std::string& key) {
    return IsSecretName(key);
}

// Builds a masked copy by recursion and leaves the input alone. A secret member is replaced whole,
// even if it is an object or array, while a null one stays null so that the log still shows it was
// empty.
Json::Value MaskSecrets(const Json::Value& value) {
    if (value.isObject()) {
        // Starting from an explicit object keeps an empty {} from turning into null in the log;
        // the array branch does the same for [].
        Json::Value out(Json::objectValue);
        for (auto it = value.begin(); it != value.end(); ++it) {
            const std::string name = it.name();
            out[name] =
                (IsSecretKey(name) && !it->isNull()) ? Json::Value("***") : MaskSecrets(*it);
        }
        return out;
    }
    if (value.isArray()) {
        Json::Value out(Json::arrayValue);
        for (const Json::Value& element : value) out.append(MaskSecrets(element));
        return out;
    }
    return value;
}

std::string StyledForLog(const Json::Value& value, const char* key) {
    // A field's value no longer carries its own name, so MaskSecrets could not recognize a bare
    // secret string. The caller passes the key to have it masked here.
    if (key != nullptr && IsSecretKey(key) && !value.isNull()) {
        return StyledJson(Json::Value("***"));
    }
    if (value.isObject() || value.isArray()) return StyledJson(MaskSecrets(value));
    return StyledJson(value);
}

// Tests the value rather than its spelling: 5 and 5.0 both pass, 5.5 and "5" do not.
bool IsJsonInt(const Json::Value& value) {
    return IsIntegralIn(value, INT32_MIN, INT32_MAX, -2147483648.0, 2147483648.0);
}
bool IsJsonUInt(const Json::Value& value) {
    return IsIntegralIn(value, 0, UINT32_MAX, 0.0, 4294967296.0);
}
bool IsJsonInt64(const Json::Value& value) {
    return IsIntegralIn(value, INT64_MIN, INT64_MAX, -kTwoTo63, kTwoTo63);
}
bool IsJsonUInt64(const Json::Value& value) {
    return IsIntegralIn(value, 0, UINT64_MAX, 0.0, kTwoTo64);
}

// A value that is not an object is logged once here, and the cleared ok_ then makes the lookups
// return null without touching value_.
RecordParser::RecordParser(const char* recordName, const Json::Value& value)
    : name_(recordName), value_(value) {
    if (value_.isObject()) return;
    Log(SourceOf(name_).c_str(), "%s::deserialize: response value was not an object. Value is: %s",
        name_, StyledForLog(value_).c_str());
    ok_ = false;
}

// Null means there is nothing to read, either because of a failure or because an optional field is
// absent. Callers therefore return ok_, which tells the two apart.
const Json::Value* RecordParser::Find(const char* key, Presence presence) {
    if (!ok_) return nullptr;
    const Json::Value* v = value_.find(key, key + std::strlen(key));
    if (v == nullptr) {
        if (presence == kRequired) {
            Log(SourceOf(name_).c_str(),
                "%s::deserialize: response object had no field named \"%s\"", name_, key);
            ok_ = false;
        }
        return nullptr;
    }
    // A null in an optional field counts as absent. In a required field it is handed back and then
    // fails the caller's type check.
    if (presence == kOptional && v->isNull()) return nullptr;
    return v;
}

// Has no optional form: a missing key fails the record. A present value is returned whatever its
// type, null included, so the caller must check that it is an object.
const Json::Value* RecordParser::FindSubObject(const char* key) {
    if (!ok_) return nullptr;
    const Json::Value* v = value_.find(key, key + std::strlen(key));
    if (v == nullptr) {
        Log(SourceOf(name_).c_str(), "%s:deserialize: response object had no field named \"%s\"",
            name_, key);
        ok_ = false;
    }
    return v;
}

// Logs the mismatch, clears ok_ and returns false, so a reader can report and leave in one
// statement. The key goes to StyledForLog as well, to mask a secret field's value.
bool RecordParser::WrongType(const char* key, const char* word, const Json::Value& v) {
    Log(SourceOf(name_).c_str(),
        "%s::deserialize: response object field \"%s\" was not a %s. Value is: %s", name_, key,
        word, StyledForLog(v, key).c_str());
    return ok_ = false;
}

bool RecordParser::NotAnInnerObject(const char* key, const Json::Value& v) {
    Log(SourceOf(name_).c_str(),
        "%s::deserialize: object field \"%s\" was not an object. Value is: %s", name_, key,
        StyledForLog(v, key).c_str());
    return ok_ = false;
}

bool RecordParser::InvalidId(const char* key, const Json::Value& v) {
    Log(SourceOf(name_).c_str(),
        "%s::deserialize: response object field \"%s\" is not a valid ID. Value is: %s", name_, key,
        StyledForLog(v, key).c_str());
    return ok_ = false;
}

bool RecordParser::NotANumberText(const char* key, const char* word, const Json::Value& v) {
    Log(SourceOf(name_).c_str(),
        "%s::deserialize: response object field \"%s\" could not be deserialized to %s. Value is: "
        "%s",
        name_, key, word, StyledForLog(v, key).c_str());
    return ok_ = false;
}

// Logs just the offending element, but under the list's key, so a list with a secret name stays
// masked.
bool RecordParser::InvalidListElement(const char* key, const Json::Value& element) {
    Log(SourceOf(name_).c_str(),
        "%s::deserialize: response object field \"%s\" contains an invalid ID: %s", name_, key,
        StyledForLog(element, key).c_str());
    return ok_ = false;
}

bool RecordParser::String(const char* key, std::string& out, Presence presence) {
    const Json::Value* v = Find(key, presence);
    if (v == nullptr) return ok_;
    if (!v->isString()) return WrongType(key, "string", *v);
    const char* begin = nullptr;
    const char* end = nullptr;
    v->getString(&begin, &end);
    out.assign(begin, static_cast<size_t>(end - begin));
    return ok_;
}

bool RecordParser::Int(const char* key, int32_t& out, Presence presence) {
    const Json::Value* v = Find(key, presence);
    if (v == nullptr) return ok_;
    if (!IsJsonInt(*v)) return WrongType(key, "int", *v);
    out = static_cast<int32_t>(IntegralAsInt64(*v));
    return ok_;
}

bool RecordParser::UInt(const char* key, uint32_t& out, Presence presence) {
    const Json::Value* v = Find(key, presence);
    if (v == nullptr) return ok_;
    if (!IsJsonUInt(*v)) return WrongType(key, "uint", *v);
    out = static_cast<uint32_t>(IntegralAsUInt64(*v));
    return ok_;
}

bool RecordParser::Int64(const char* key, int64_t& out, Presence presence) {
    const Json::Value* v = Find(key, presence);
    if (v == nullptr) return ok_;
    if (!IsJsonInt64(*v)) return WrongType(key, "int64", *v);
    out = IntegralAsInt64(*v);
    return ok_;
}

bool RecordParser::UInt64(const char* key, uint64_t& out, Presence presence) {
    const Json::Value* v = Find(key, presence);
    if (v == nullptr) return ok_;
    if (!IsJsonUInt64(*v)) return WrongType(key, "uint64", *v);
    out = IntegralAsUInt64(*v);
    return ok_;
}

bool RecordParser::Double(const char* key, double& out, Presence presence) {
    const Json::Value* v = Find(key, presence);
    if (v == nullptr) return ok_;
    // isDouble also accepts integers, so 3 is read as 3.0.
    if (!v->isDouble()) return WrongType(key, "double", *v);
    out = v->asDouble();
    return ok_;
}

bool RecordParser::Bool(const char* key, bool& out, Presence presence) {
    const Json::Value* v = Find(key, presence);
    if (v == nullptr) return ok_;
    // Only true and false pass; 1 and "true" are refused.
    if (!v->isBool()) return WrongType(key, "bool", *v);
    out = v->asBool();
    return ok_;
}

bool RecordParser::Id(const char* key, qvnID& out, Presence presence) {
    const Json::Value* v = Find(key, presence);
    if (v == nullptr) return ok_;
    if (!v->isString()) return WrongType(key, "string", *v);
    // The quick path covers usual IDs such as "12345". What it declines, such as a 20-digit text,
    // is decided by ParseUInt64.
    if (ShortDecimal(*v, out)) return ok_;
    Result<uint64_t> parsed = ParseUInt64(v->asString());
    if (!parsed.ok()) return InvalidId(key, *v);
    out = *parsed.value;
    return ok_;
}

// Reads like Id but reports a bad text as a failed number conversion instead of an invalid ID.
bool RecordParser::UInt64Text(const char* key, uint64_t& out, Presence presence) {
    const Json::Value* v = Find(key, presence);
    if (v == nullptr) return ok_;
    if (!v->isString()) return WrongType(key, "string", *v);
    if (ShortDecimal(*v, out)) return ok_;
    Result<uint64_t> parsed = ParseUInt64(v->asString());
    if (!parsed.ok()) return NotANumberText(key, "ulong", *v);
    out = *parsed.value;
    return ok_;
}

bool RecordParser::Int64Text(const char* key, int64_t& out, Presence presence) {
    const Json::Value* v = Find(key, presence);
    if (v == nullptr) return ok_;
    if (!v->isString()) return WrongType(key, "string", *v);
    if (ShortSignedDecimal(*v, out)) return ok_;
    Result<int64_t> parsed = ParseInt64(v->asString());
    if (!parsed.ok()) return NotANumberText(key, "long", *v);
    out = *parsed.value;
    return ok_;
}

bool RecordParser::IdList(const char* key, std::vector<qvnID>& out, Presence presence) {
    const Json::Value* v = Find(key, presence);
    if (v == nullptr) return ok_;
    if (!v->isArray()) return WrongType(key, "array", *v);
    // Cleared after the type check, so a field that is not an array leaves the old list in place.
    // A bad element further on fails the record and leaves the IDs before it in the list.
    out.clear();
    out.reserve(v->size());
    for (const Json::Value& element : *v) {
        if (!element.isString()) return InvalidListElement(key, element);
        uint64_t id = 0;
        if (ShortDecimal(element, id)) {
            out.push_back(id);
            continue;
        }
        Result<uint64_t> parsed = ParseUInt64(element.asString());
        if (!parsed.ok()) return InvalidListElement(key, element);
        out.push_back(*parsed.value);
    }
    return ok_;
}

bool RecordParser::Base64(const char* key, std::string& out, Presence presence) {
    const Json::Value* v = Find(key, presence);
    if (v == nullptr) return ok_;
    if (!v->isString()) return WrongType(key, "string", *v);
    try {
        std::vector<uint8_t> bytes = Base64Decode(v->asString());
        // The decoded bytes may include zeros, so users of the string must go by its size. If
        // decoding throws, the output keeps its old content.
        out.assign(bytes.begin(), bytes.end());
    } catch (const std::exception&) {
        ok_ = false;  // no line of the record's own
    }
    return ok_;
}

bool RecordParser::Store(const char* key, DataStore& out, Presence presence) {
    const Json::Value* v = Find(key, presence);
    if (v == nullptr) return ok_;
    // Checked here because DataStore::deserialize refuses a non-array silently; this way the
    // reason gets logged.
    if (!v->isArray()) return WrongType(key, "array", *v);
    return Nested(out.deserialize(*v));
}

bool RecordParser::Store(const char* key, bool& has, DataStore& out, Presence presence) {
    const Json::Value* v = Find(key, presence);
    if (v == nullptr) return ok_;
    if (!v->isArray()) return WrongType(key, "array", *v);
    // Sets the flag only for a field that is present and an array. An absent or null optional
    // field leaves it as it was, so the caller should start it at false.
    return has = Nested(out.deserialize(*v));
}

}  // namespace Platform
}  // namespace QVN
