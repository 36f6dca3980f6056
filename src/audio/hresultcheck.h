#pragma once

#include <cstdint>
#include <string>

namespace QVN {
namespace Platform {

// The status check of the capture-endpoint calls: a code with the top bit clear passes; a
// failure raises QVNPlatformException "<message>: <code text>", or "Windows error: <code text>"
// when `message` is null (logged under the tag "stdafx").
void ThrowIfFailed(int32_t status, const char* message = nullptr);

// The text of a status code: the endpoint layer's own text, else "IDispatch error #<n>" for
// codes 0x80040201 to 0x8004FFFF (n = code - 0x80040200), else "Unknown error 0x<CODE>".
std::string StatusText(int32_t status);

}  // namespace Platform
}  // namespace QVN
