/*
 * Turns failing endpoint status codes into exceptions with readable text, so callers can chain
 * calls without testing each result.
 */
#include "audio/hresultcheck.h"

#include <audioendpoint/audioendpoint.h>

#include <cstdio>

#include "base/log.h"

namespace QVN {
namespace Platform {
namespace {

// The log tag of the check's failures.
constexpr const char* kCheckSource = "src/pc/stdafx";

}  // namespace

std::string StatusText(int32_t status) {
    if (const char* text = AudioEndpoint::ErrorText(status)) return text;
    // Made unsigned before it is widened for printing: a negative int32_t cast straight to a
    // 64-bit unsigned long would print extra leading F digits.
    const uint32_t code = static_cast<uint32_t>(status);
    char buffer[64];
    // 0x80040201 gives error #1, while 0x80040200 itself falls through to the unknown text.
    if (code >= 0x80040201u && code <= 0x8004FFFFu) {
        std::snprintf(buffer, sizeof(buffer), "IDispatch error #%d",
                      static_cast<int>(code - 0x80040200u));
    } else {
        std::snprintf(buffer, sizeof(buffer), "Unknown error 0x%0lX",
                      static_cast<unsigned long>(code));
    }
    return buffer;
}

void ThrowIfFailed(int32_t status, const char* message) {
    if (!AudioEndpoint::Failed(status)) return;
    const std::string text = StatusText(status);
    if (message != nullptr) RaiseError(kCheckSource, "%s: %s", message, text.c_str());
    RaiseError(kCheckSource, "Windows error: %s", text.c_str());
}

}  // namespace Platform
}  // namespace QVN
