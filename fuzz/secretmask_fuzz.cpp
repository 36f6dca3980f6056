// Fuzz target of the secret masker: a secret planted in one of the forms that replies and error
// bodies carry, between random text, never survives masking.
//
// Input layout: byte 0 picks the form, byte 1 the secret-bearing name, byte 2 the separators
// around the planted text (low nibble before it, high nibble after it), byte 3 where the rest
// is split into the text before and the text after. Inputs shorter than four bytes, and inputs
// whose random text holds the planted secret itself, are skipped.
//
// Built as a libFuzzer binary with clang (fuzz/CMakeLists.txt); the corpus replay test compiles
// this same file with QVN_FUZZ_REPLAY defined and calls SecretMaskFuzzOneInput.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/secretmask.h"

#ifdef QVN_FUZZ_REPLAY
#define QVN_SECRETMASK_FUZZ_ENTRY SecretMaskFuzzOneInput
#else
#define QVN_SECRETMASK_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

namespace {

constexpr char kSecret[] = "Zq7xS3cr3tV4lu3";

const char* const kNames[] = {
    "access_token", "password", "pwd",         "private_key", "authorization", "client_secret",
    "nonce",        "api_key",  "session_key", "credentials", "push_token",    "Authorization",
};

// Each form holds "%N" for the name and "%S" for the secret.
const char* const kForms[] = {
    "\"%N\":\"%S\"",                       // JSON
    "{\"%N\" : \"%S\"}",                   // JSON object
    "'%N': '%S'",                          // single-quoted JSON
    "%N=%S&next=1",                        // form-encoded body
    "https://h.example/p?%N=%S",           // query string
    "Authorization: Bearer %S",            // header in a text
    "<p>Authorization: Bearer %S</p>",     // header in an HTML body
    "OAuth %S",                            // streaming upload header
    "{\"key\":\"%N\",\"value\":\"%S\"}",   // key/value pair
    "{\"value\":\"%S\",\"name\":\"%N\"}",  // key/value pair, value first
    "https://user:%S@h.example/x",         // URL user-info
    "%N: %S\n",                            // header line
    "{\"%N\":{\"inner\":\"%S\"}}",         // nested value
    "{\"%N\":[\"%S\"]}",                   // array value
};

// Separators that end a word or a value around the planted text.
const char kSeparators[] = " \n&,;<>{}[]()?\t|";

std::string Plant(const char* form, const char* name) {
    std::string out;
    for (const char* p = form; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 'N') {
            out += name;
            ++p;
        } else if (p[0] == '%' && p[1] == 'S') {
            out += kSecret;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

extern "C" int QVN_SECRETMASK_FUZZ_ENTRY(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const char* form = kForms[data[0] % (sizeof(kForms) / sizeof(kForms[0]))];
    const char* name = kNames[data[1] % (sizeof(kNames) / sizeof(kNames[0]))];
    const char before = kSeparators[data[2] & 0x0f];
    const char after = kSeparators[(data[2] >> 4) & 0x0f];
    const std::string rest(reinterpret_cast<const char*>(data) + 4, size - 4);
    if (rest.find(kSecret) != std::string::npos) return 0;
    const size_t split = rest.empty() ? 0 : data[3] % (rest.size() + 1);

    const std::string text =
        rest.substr(0, split) + before + Plant(form, name) + after + rest.substr(split);
    const std::string masked = QVN::Platform::MaskSecretsInJson(text);
    if (masked.find(kSecret) != std::string::npos) std::abort();
    return 0;
}
