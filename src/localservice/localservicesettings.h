#pragma once

// Machine settings of local-service mode (the two logging switches). They live in a settings
// file of "Name=value" lines (blank lines and lines starting with "#" are skipped; the value is
// decimal or "0x" hexadecimal, at most 32 bits). The file is the build setting
// QVN_LOCALSERVICE_SETTINGS_FILE unless the environment variable of the same name names another
// one. An environment variable "QVN_<Name>" (for example QVN_PlatformWebrtcLoggingEnabled)
// overrides the file's value of that name.

#include <cstdint>

namespace QVN {
namespace Platform {

// The settings file in use.
const char* LocalServiceSettingsFile();

// Reads the 32-bit value `name`: true only when it is there and a number in range. A settings
// file that cannot be opened (and no environment override) reports that it failed to open
// through `printError`, with the fixed text "Failed to open root registry key".
bool ReadSettingDword(const char* name, uint32_t& value, void (*printError)(const char* text));

}  // namespace Platform
}  // namespace QVN
