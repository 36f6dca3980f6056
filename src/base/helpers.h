#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/error.h"

namespace QVN {
namespace Platform {

// Decimal text: digits only, no sign, no grouping, no leading zeros ("0" for zero).
std::string ToString(uint64_t value);
std::string ToString(uint32_t value);
// Decimal text of a signed integer: "-" before negative numbers, no grouping.
std::string ToString(int64_t value);
std::string ToString(int32_t value);

// Validating text-to-integer conversions (the rules of every ID the library reads). Failures
// are Errors with code 1, HTTP code -1 and one of: "zero-length string",
// "leading \"-\" in string" (unsigned only), "strtoull failed" / "strtoll failed" (out of
// range), "strtoull did not consume entire string" / "strtoll did not consume entire string".
// The C library's strtoull / strtoll decide what a number is: leading white space and one sign
// character are accepted ("+17" and " 17" give 17; only a first character '-' is refused, so
// " -1" gives 2^64 - 1), but nothing may follow the digits: the whole of `length` must be
// consumed, and an embedded NUL fails like any trailing character.
Result<uint64_t> ParseUInt64(const char* text, size_t length);
Result<uint64_t> ParseUInt64(const std::string& text);
Result<int64_t> ParseInt64(const char* text, size_t length);
Result<int64_t> ParseInt64(const std::string& text);

// ParseUInt64, throwing std::invalid_argument with the Error's message on failure. A null
// text counts as empty.
uint64_t ParseIdOrThrow(const char* text);
uint64_t ParseIdOrThrow(const std::string& text);

// Standard Base64 (alphabet with '+' and '/', '=' padding, no line breaks).
std::string Base64Encode(const void* data, uint32_t count);

// Throws std::runtime_error with "Non-Valid base64!", "Invalid Padding in Base 64!" or
// "Non-Valid Character in Base 64!".
std::vector<uint8_t> Base64Decode(const std::string& text);

// SHA-1 digest as 40 lower-case hexadecimal characters.
std::string Sha1Hex(const void* data, size_t count);

// UTF-8 to UTF-16. Malformed sequences become U+FFFD (one per maximal invalid subpart);
// null gives an empty string.
std::u16string Utf8ToWide(const char* text);

// Opens a file by UTF-8 path with a C library mode string; null on failure. Other processes
// may read and write the file meanwhile.
FILE* OpenFileUtf8(const char* path, const char* mode);

// Removes a file by UTF-8 path: 0 on success, -1 on failure.
int RemoveFileUtf8(const char* path);

// Called by scope guards whose clean-up action threw: prints a notice to standard error and
// terminates the process.
[[noreturn]] void ScopeGuardWarnAboutToCrash();

}  // namespace Platform
}  // namespace QVN
