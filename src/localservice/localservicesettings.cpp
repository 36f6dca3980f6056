/*
 * Looks up one named 32-bit number, first in the environment, then in a text file. Nothing is
 * cached: the file is opened and scanned again on each lookup that the environment does not
 * answer. The first line with the wanted name decides, so an unreadable number there gives false
 * even when a later line repeats the name.
 */
#include "localservice/localservicesettings.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

namespace QVN {
namespace Platform {

namespace {

constexpr const char kSettingsFileVariable[] = "QVN_LOCALSERVICE_SETTINGS_FILE";
constexpr const char kOverridePrefix[] = "QVN_";

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Decimal, or hexadecimal after "0x"; the whole text must be the number.
bool ParseDword(const std::string& text, uint32_t& value) {
    // strtoull takes a sign and would wrap "-1" to a huge value, so signs are refused here and
    // again after the "0x".
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.c_str() + (hex ? 2 : 0);
    if (*begin == '-' || *begin == '+' || *begin == ' ') return false;
    char* end = nullptr;
    // An overflow shows only in errno, which a successful strtoull leaves as it was, so it is
    // cleared first.
    errno = 0;
    const unsigned long long parsed = std::strtoull(begin, &end, hex ? 16 : 10);
    if (errno != 0 || end == begin || *end != '\0' || parsed > 0xFFFFFFFFull) return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

}  // namespace

const char* LocalServiceSettingsFile() {
    const char* chosen = std::getenv(kSettingsFileVariable);
    return chosen != nullptr && *chosen != '\0' ? chosen : QVN_LOCALSERVICE_SETTINGS_FILE;
}

bool ReadSettingDword(const char* name, uint32_t& value, void (*printError)(const char* text)) {
    const std::string wanted = name != nullptr ? name : "";
    // A variable that is set decides alone: when its text is no number the answer is false and the
    // file is not read.
    if (const char* override = std::getenv((kOverridePrefix + wanted).c_str())) {
        return ParseDword(Trimmed(override), value);
    }
    std::ifstream in(LocalServiceSettingsFile());
    if (!in) {
        if (printError != nullptr) printError("Failed to open root registry key");
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        const std::string text = Trimmed(line);
        if (text.empty() || text[0] == '#') continue;
        const size_t equals = text.find('=');
        if (equals == std::string::npos) continue;
        if (Trimmed(text.substr(0, equals)) != wanted) continue;
        return ParseDword(Trimmed(text.substr(equals + 1)), value);
    }
    return false;
}

}  // namespace Platform
}  // namespace QVN
