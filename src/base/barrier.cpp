/*
 * Writes the log line for an export that was handed a null handle.
 */
#include "base/barrier.h"

namespace QVN {
namespace Platform {

void LogNullHandle(const char* sourceFile, const char* exportName) noexcept {
    Log(sourceFile, "%s: got a null handle, returning a zero value", exportName);
}

}  // namespace Platform
}  // namespace QVN
