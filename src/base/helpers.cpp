/*
 * Converts between numbers, text, Base64, hexadecimal digests and UTF-16, wraps two file calls,
 * and backs the C interface for IDs. Number parsing funnels into two terminated-text workers that
 * report failure as a Result; ParseIdOrThrow turns that into an exception, while the exported
 * functions at the end turn it into false. Base64 and digest failures are thrown as
 * std::runtime_error, and malformed UTF-8 is replaced rather than reported. Apart from errno, the
 * calls share no changing state and need no particular order.
 */
#include "base/helpers.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>

#include "qvn_Core.h"

namespace QVN {
namespace Platform {

namespace {

// Gives every parser failure the same shape: code 1, HTTP code -1, no displayable text; only the
// message tells the cases apart.
template <typename T>
Result<T> ConversionError(const char* message) {
    return MakeErrorResult<T>(ErrorCode::LocalFailure, message, -1, "");
}

// Both parsers work on a NUL-terminated copy of exactly `length` characters so that the
// end-position test sees an embedded NUL as an unconsumed character.
Result<uint64_t> ParseUInt64Terminated(const char* text, size_t length) {
    if (length == 0) return ConversionError<uint64_t>("zero-length string");
    if (text[0] == '-') return ConversionError<uint64_t>("leading \"-\" in string");
    char* end = nullptr;
    // strtoull sets errno on overflow but never resets it, so a value left by an earlier call
    // would be taken for a failure of this one.
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0) return ConversionError<uint64_t>("strtoull failed");
    // Catches text without digits too, since end then equals text. "12 " has length 3 but end
    // stops at 2, so it fails.
    if (end != text + length) {
        return ConversionError<uint64_t>("strtoull did not consume entire string");
    }
    return Result<uint64_t>(static_cast<uint64_t>(value));
}

Result<int64_t> ParseInt64Terminated(const char* text, size_t length) {
    if (length == 0) return ConversionError<int64_t>("zero-length string");
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(text, &end, 10);
    if (errno != 0) return ConversionError<int64_t>("strtoll failed");
    if (end != text + length) {
        return ConversionError<int64_t>("strtoll did not consume entire string");
    }
    return Result<int64_t>(static_cast<int64_t>(value));
}

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kBase64Alphabet: 'A' gives 0, 'a' 26, '0' 52. -1 marks anything outside it, '='
// included, so the caller must deal with padding first.
int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Expects a code point up to U+10FFFF that is not a surrogate, which Utf8ToWide's range checks
// ensure. U+1F600 leaves 0xF600, whose top ten bits 0x3D and low ten bits 0x200 give D83D DE00.
void AppendUtf16(std::u16string& out, uint32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

}  // namespace

std::string ToString(uint64_t value) {
    // Digits come out last first, so the buffer is filled from its end. The largest value has 20
    // digits, within the 24 bytes; no terminator is stored because the length is passed on.
    char buf[24];
    char* p = buf + sizeof(buf);
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return std::string(p, buf + sizeof(buf) - p);
}

std::string ToString(uint32_t value) {
    return ToString(static_cast<uint64_t>(value));
}

std::string ToString(int64_t value) {
    if (value >= 0) return ToString(static_cast<uint64_t>(value));
    // The magnitude of the most negative value does not fit its own type.
    return "-" + ToString(static_cast<uint64_t>(0) - static_cast<uint64_t>(value));
}

std::string ToString(int32_t value) {
    return ToString(static_cast<int64_t>(value));
}

Result<uint64_t> ParseUInt64(const char* text, size_t length) {
    if (text == nullptr) length = 0;
    // The copy supplies the terminator strtoull needs, as the caller's range need not end in one.
    std::string copy(text == nullptr ? "" : text, length);
    return ParseUInt64Terminated(copy.c_str(), length);
}

Result<uint64_t> ParseUInt64(const std::string& text) {
    return ParseUInt64Terminated(text.c_str(), text.size());
}

Result<int64_t> ParseInt64(const char* text, size_t length) {
    if (text == nullptr) length = 0;
    std::string copy(text == nullptr ? "" : text, length);
    return ParseInt64Terminated(copy.c_str(), length);
}

Result<int64_t> ParseInt64(const std::string& text) {
    return ParseInt64Terminated(text.c_str(), text.size());
}

uint64_t ParseIdOrThrow(const std::string& text) {
    Result<uint64_t> parsed = ParseUInt64(text);
    // The Error's text survives as the exception's message; its codes are dropped.
    if (parsed.error) throw std::invalid_argument(parsed.error->message);
    return *parsed.value;
}

uint64_t ParseIdOrThrow(const char* text) {
    return ParseIdOrThrow(std::string(text == nullptr ? "" : text));
}

std::string Base64Encode(const void* data, uint32_t count) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string out;
    if (bytes == nullptr || count == 0) return out;
    // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((static_cast<size_t>(count) + 2) / 3 * 4);
    uint32_t i = 0;
    for (; i + 3 <= count; i += 3) {
        uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out.push_back(kBase64Alphabet[(group >> 18) & 0x3F]);
        out.push_back(kBase64Alphabet[(group >> 12) & 0x3F]);
        out.push_back(kBase64Alphabet[(group >> 6) & 0x3F]);
        out.push_back(kBase64Alphabet[group & 0x3F]);
    }
    // At most two bytes are left. They are filled up with zero bits: the single byte 0x4D becomes
    // indexes 19 and 16, giving "TQ==".
    uint32_t rest = count - i;
    if (rest > 0) {
        uint32_t group = bytes[i] << 16;
        if (rest == 2) group |= bytes[i + 1] << 8;
        out.push_back(kBase64Alphabet[(group >> 18) & 0x3F]);
        out.push_back(kBase64Alphabet[(group >> 12) & 0x3F]);
        out.push_back(rest == 2 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=');
        out.push_back('=');
    }
    return out;
}

std::vector<uint8_t> Base64Decode(const std::string& text) {
    const size_t length = text.size();
    // Unpadded text is refused here, and the later look at length - 2 relies on nonempty text
    // having at least four characters. Empty text passes and decodes to no bytes.
    if (length % 4 != 0) throw std::runtime_error("Non-Valid base64!");
    size_t padding = 0;
    if (length > 0) {
        if (text[length - 1] == '=') ++padding;
        if (text[length - 2] == '=') ++padding;
    }
    std::vector<uint8_t> out(length / 4 * 3 - padding, 0);

    uint32_t group = 0;
    size_t inGroup = 0;
    size_t outPos = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '=') {
            if (i == length - 1) {
                // Three characters decoded: two bytes.
                group <<= 6;
                // "TWE=" leaves 18 bits, 0x13584; shifted to 0x4D6100 they sit where a full group
                // would, giving bytes 0x4D and 0x61.
                out[outPos] = static_cast<uint8_t>(group >> 16);
                out[outPos + 1] = static_cast<uint8_t>(group >> 8);
            } else if (i == length - 2) {
                // Two characters decoded: one byte; the last character is not examined.
                group <<= 12;
                out[outPos] = static_cast<uint8_t>(group >> 16);
            } else {
                throw std::runtime_error("Invalid Padding in Base 64!");
            }
            break;
        }
        const int v = Base64Value(c);
        if (v < 0) throw std::runtime_error("Non-Valid Character in Base 64!");
        group = (group << 6) + static_cast<uint32_t>(v);
        if (++inGroup == 4) {
            out[outPos] = static_cast<uint8_t>(group >> 16);
            out[outPos + 1] = static_cast<uint8_t>(group >> 8);
            out[outPos + 2] = static_cast<uint8_t>(group);
            outPos += 3;
            group = 0;
            inGroup = 0;
        }
    }
    return out;
}

std::string Sha1Hex(const void* data, size_t count) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // Stands in for the data pointer at count 0, so an empty input may come with a null pointer.
    static const unsigned char kEmpty = 0;
    if (EVP_Digest(count == 0 ? &kEmpty : data, count, digest, &digestLength, EVP_sha1(),
                   nullptr) != 1) {
        throw std::runtime_error("SHA-1 digest failed");
    }
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(digestLength * 2);
    for (unsigned int i = 0; i < digestLength; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0x0F]);
    }
    return out;
}

std::u16string Utf8ToWide(const char* text) {
    std::u16string out;
    if (text == nullptr) return out;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (s[i] != 0) {
        const unsigned char b0 = s[i];
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        // Well-formed sequences: lead byte, number of continuation bytes, and the allowed
        // range of the first continuation byte (the rest are always 0x80-0xBF).
        size_t needed = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        uint32_t cp = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            needed = 1;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            needed = 2;
            cp = b0 & 0x0F;
            if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
            if (b0 == 0xED) hi = 0x9F;  // no surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            needed = 3;
            cp = b0 & 0x07;
            if (b0 == 0xF0) lo = 0x90;  // no overlong forms
            if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        } else {
            // Stray continuation bytes, 0xC0, 0xC1 and 0xF5 upward cannot start a sequence; each
            // is replaced on its own.
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        ++i;
        size_t got = 0;
        while (got < needed) {
            const unsigned char b = s[i];
            const unsigned char min = got == 0 ? lo : 0x80;
            const unsigned char max = got == 0 ? hi : 0xBF;
            if (b < min || b > max) break;  // also stops at the terminator
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (b & 0x3F);
            ++i;
            ++got;
        }
        if (got == needed) {
            AppendUtf16(out, cp);
        } else {
            // A truncated or broken sequence: one replacement character, and decoding goes
            // on at the byte that broke it.
            out.push_back(u'\uFFFD');
        }
    }
    return out;
}

// Paths are UTF-8 on this system, so they go to the C library as they are; fopen takes no
// lock, so other processes may read and write the file while it is open.
FILE* OpenFileUtf8(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    return std::fopen(path, mode);
}

int RemoveFileUtf8(const char* path) {
    if (path == nullptr) return -1;
    // std::remove promises only a nonzero result on failure, so it is narrowed to -1.
    return std::remove(path) == 0 ? 0 : -1;
}

void ScopeGuardWarnAboutToCrash() {
    std::fputs("A scope guard's callback threw an exception. The program will now terminate.\n",
               stderr);
    // Flushed first because std::terminate need not write out buffered streams.
    std::fflush(stderr);
    std::terminate();
}

}  // namespace Platform
}  // namespace QVN

// The size must cover the terminator: 17 needs 3 bytes, and 21 bytes hold any ID. On false the
// buffer is left unwritten. Exceptions such as a failed allocation are stopped here, since none
// may pass into a C caller.
QVN_EXPORT bool qvnID_ToString(char* buffer, size_t size, qvnID id) {
    try {
        if (buffer == nullptr) return false;
        const std::string text = QVN::Platform::ToString(static_cast<uint64_t>(id));
        if (size < text.size() + 1) return false;
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return true;
    } catch (...) {
        return false;
    }
}

// Follows ParseUInt64's rules, so "+17" yields 17 and empty text fails. The output is written only
// on success, so the caller's earlier value survives a false.
QVN_EXPORT bool qvnID_FromString(qvnID* out, const char* text) {
    try {
        if (text == nullptr || out == nullptr) return false;
        QVN::Platform::Result<uint64_t> parsed =
            QVN::Platform::ParseUInt64(text, std::strlen(text));
        if (parsed.error) return false;
        *out = *parsed.value;
        return true;
    } catch (...) {
        return false;
    }
}
