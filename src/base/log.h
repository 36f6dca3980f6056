#pragma once

#include <cstddef>
#include <string>

#include "qvn_Types.h"

namespace QVN {
namespace Platform {

// The longest line a sink receives: a longer text is cut to this many characters, its last
// ones replaced by the marker " ...[line cut, <length> characters in all]".
constexpr size_t kMaxLogLine = 16 * 1024;

// Whether log lines go anywhere (a sink is set). Callers that prepare costly arguments for a
// line (masking a reply) ask first.
bool IsLogging();

// Formats printf-style and hands (tag, text) to the process-wide sink. The tag is the
// source file's base name without extension (at most 127 characters). Lines longer than
// kMaxLogLine are cut (see above). Without a sink nothing is formatted. Never throws.
void Log(const char* sourceFile, const char* format, ...) __attribute__((format(printf, 2, 3)));

// As Log with the tag given; the level is accepted and ignored.
void LogWithTag(int level, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Logs like Log, then throws QVNPlatformException with the text cut to 511 characters.
[[noreturn]] void RaiseError(const char* sourceFile, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The tag derived from a source file name.
std::string LogTagFromFile(const char* sourceFile);

// The sink installed at load: to the back end when an initialized Context with a back end
// exists, otherwise "[tag] text\n" to standard error.
void DefaultLogSink(const char* tag, const char* text);

// Puts DefaultLogSink back as the sink.
void ResetLogFunction();

// Replaces the sink without restoring anything (null silences logging).
void SetLogFunction(qvnLogFunction sink);
qvnLogFunction GetLogFunction();

// How logging reaches the active platform back end. The Context installs these hooks; each
// returns false when there is no initialized Context with a back end, in which case the
// default sink falls back to standard error and stopwatch events are skipped.
struct LogBackendHooks {
    bool (*console)(const char* line);
    bool (*event)(const char* eventName, const qvnLogItem* items, size_t count);
    // Whether `event` would reach a back end now (null: never).
    bool (*eventsWanted)();
};
void SetLogBackendHooks(LogBackendHooks hooks);

// Whether a platform event sent now would reach a back end. Callers that build costly event
// parameters ask first.
bool PlatformEventsWanted();

// Sends a platform event through the back-end hook; false when none is reachable.
bool SendPlatformEvent(const char* eventName, const qvnLogItem* items, size_t count);

}  // namespace Platform
}  // namespace QVN
