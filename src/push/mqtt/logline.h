#pragma once

#include <cstdarg>
#include <cstddef>

namespace QVN {
namespace MQTT {

// Formats a client's log line into `buffer` (cut at `size`): the base name of `file`, ":",
// `line`, a blank, then `format` with `args`. False when nothing could be formatted.
bool FormatSourceLine(char* buffer, size_t size, const char* file, int line, const char* format,
                      va_list args);

}  // namespace MQTT
}  // namespace QVN
