#pragma once

// Reply and parameter helpers shared by the stand-in's call families.

#include <json/json.h>

#include <cstdint>
#include <string>

#include "webapi.h"

namespace WebApiStandin {

// `value` as compact JSON text.
std::string Write(const Json::Value& value);
// A 200 reply with `body`.
Reply Ok(const Json::Value& body);
// The web API's error reply {"error": {"message", "type", "code", "error_user_msg"}}.
Reply Fail(int status, int code, const std::string& message);
// {"success": true}.
Reply Success();
// The query parameter `name`; "" when absent.
std::string Param(const Call& call, const char* name);
bool HasParam(const Call& call, const char* name);
// A decimal id; 0 when the text is not one.
uint64_t ParseId(const std::string& text);
// `text` with every byte but letters, digits and "-_.~" written as %XX (for next-page links).
std::string PercentEncode(const std::string& text);

}  // namespace WebApiStandin
