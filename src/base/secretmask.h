#pragma once

#include <cstddef>
#include <string>

namespace QVN {
namespace Platform {

// What a masked secret reads as in log lines.
extern const char kMaskedSecret[];

// The most bytes of one text that are masked and shown in a log line or event; a longer text
// is cut there and ends with a marker saying how much was left out.
constexpr size_t kMaskedTextLimit = 4 * 1024;

// True when a query parameter or JSON key names a secret: its lower-case form holds "token",
// "password", "passwd", "pwd", "nonce", "secret", "credential", "api_key", "apikey",
// "session_key", "sessionkey", "private_key", "privatekey" or "authorization".
bool IsSecretName(const std::string& name);
bool IsSecretName(const char* name, size_t size);

// The query string ("a=1&b=2", without "?") with the value of every secret-bearing parameter
// replaced by kMaskedSecret; everything else, the order of the pairs included, stays as it is.
std::string MaskSecretsInQuery(const std::string& query);

// The URL with its user-info ("user:password@") and the values of secret query parameters
// masked (path and fragment unchanged).
std::string MaskSecretsInUrl(const std::string& url);

// Any text as it may reach a log line or event (a JSON reply, an error body of any kind), with
// every secret it carries replaced by kMaskedSecret, in one pass over the text:
//   - the value of a secret-bearing key, double- or single-quoted, quoted or bare, followed by
//     ":" (JSON, headers, text) or "=" (form-encoded bodies, query strings): a string value's
//     contents are masked (quotes kept); any other JSON value after a quoted key becomes the
//     quoted kMaskedSecret; a bare value ends at the next blank, quote, "&", ";", ",", "<", ">",
//     "}", "]" or ")" (after ":" blanks do not end it, a line end does);
//   - the credential after "Bearer " or "OAuth " anywhere;
//   - the user-info of a URL ("scheme://user:password@host");
//   - the "value" of a key/value-pair object whose "key" or "name" names a secret
//     ({"key":"token","value":...}), in either member order.
// JSON keys written with escapes ("\u0074oken") are judged by what they spell. The text is not
// re-formatted. At most kMaskedTextLimit bytes are masked and returned (see above).
std::string MaskSecretsInJson(const std::string& text);
std::string MaskSecretsInText(const char* text, size_t size, size_t limit = kMaskedTextLimit);
// The same into `out`, replacing what it held; a buffer kept from one call to the next saves the
// allocation of every masked text.
void MaskSecretsInTextInto(const char* text, size_t size, size_t limit, std::string& out);

// Appends the marker that ends a text cut short: " ...[cut, <total> bytes in all]".
void AppendCutMarker(std::string& out, size_t total);

}  // namespace Platform
}  // namespace QVN
