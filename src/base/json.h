#pragma once

#include <json/json.h>

#include <string>

namespace QVN {
namespace Platform {

// Parses text with the reader settings every reply and file uses (comments allowed and
// collected, non-strict root, trailing text tolerated). Returns whether the parse succeeded;
// `out` holds whatever was read either way.
bool ParseJson(const std::string& text, Json::Value& out);
bool ParseJson(const char* begin, const char* end, Json::Value& out);

// Compact one-line JSON text without a trailing line feed; UTF-8 is written as it is.
std::string WriteJsonCompact(const Json::Value& value);

// The indented text JSON values show in log lines.
std::string StyledJson(const Json::Value& value);

}  // namespace Platform
}  // namespace QVN
