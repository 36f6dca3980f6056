/*
 * Translates between enumeration values and their wire names by scanning a table that the caller
 * supplies. Both directions fall back instead of failing: an unlisted value gives a fixed text,
 * and an unmatched text gives the table's own unknown value. The two parsers differ in how they
 * find the end of the text, and both report a null through the same logging helper. No state is
 * changed, so lookups need no order.
 */
#include "enums/enums.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/log.h"

namespace QVN {
namespace Platform {

namespace {

constexpr const char kUnknownName[] = "UNKNOWN";

// A null text is the one case that logs: under the enumeration's lower-case name, as if from
// the source file "enums/<name>".
void LogNullText(const EnumTable& table) {
    char source[128] = "enums/";
    size_t length = std::strlen(source);
    // The bound keeps one byte for the terminator: "enums/" takes 6 of the 128, so at most 121
    // characters of the name fit and a longer one is cut. "RoomType" gives "enums/roomtype". The
    // cast to unsigned char matters because std::tolower is undefined for negative values other
    // than EOF.
    for (const char* c = table.name; *c != '\0' && length + 1 < sizeof(source); ++c) {
        source[length++] = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    source[length] = '\0';
    Log(source, "qvn%s_FromString: string was null", table.name);
}

}  // namespace

const char* EnumTableToString(const EnumTable& table, int32_t value) {
    // A linear scan in table order, so if a value were listed twice, its first name would win.
    for (size_t i = 0; i < table.count; ++i) {
        if (table.entries[i].value == value) return table.entries[i].name;
    }
    return kUnknownName;
}

int32_t EnumTableFromString(const EnumTable& table, const char* text) {
    if (text == nullptr) {
        LogNullText(table);
        return table.unknown;
    }
    for (size_t i = 0; i < table.count; ++i) {
        if (std::strcmp(table.entries[i].name, text) == 0) return table.entries[i].value;
    }
    return table.unknown;
}

int32_t EnumTableFromString(const EnumTable& table, const char* text, size_t size) {
    if (text == nullptr) {
        LogNullText(table);
        return table.unknown;
    }
    for (size_t i = 0; i < table.count; ++i) {
        const char* name = table.entries[i].name;
        // The length test must come first: it ensures that memcmp reads no further than the end of
        // either text. "OK" followed by a zero byte has size 3 and so does not match the
        // 2-character "OK".
        if (std::strlen(name) == size && std::memcmp(name, text, size) == 0) {
            return table.entries[i].value;
        }
    }
    return table.unknown;
}

}  // namespace Platform
}  // namespace QVN
