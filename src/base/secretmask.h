#pragma once

#include <string>

namespace QVN {
namespace Platform {

// What a masked secret reads as in log lines.
extern const char kMaskedSecret[];

// True when a query parameter or JSON key names a secret: its lower-case form holds "token",
// "password", "passwd", "nonce", "secret", "credential", "api_key", "apikey", "session_key" or
// "sessionkey".
bool IsSecretName(const std::string& name);

// The query string ("a=1&b=2", without "?") with the value of every secret-bearing parameter
// replaced by kMaskedSecret; everything else, the order of the pairs included, stays as it is.
std::string MaskSecretsInQuery(const std::string& query);

// The URL with its query string masked as by MaskSecretsInQuery (path and fragment unchanged).
std::string MaskSecretsInUrl(const std::string& url);

// The JSON text with the value of every secret-bearing key replaced: a string's contents by
// kMaskedSecret (quotes kept), any other value by the quoted kMaskedSecret. The text is not
// re-formatted; text that is not JSON is scanned the same way, as far as it looks like JSON.
std::string MaskSecretsInJson(const std::string& text);

}  // namespace Platform
}  // namespace QVN
