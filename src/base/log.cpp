#include "base/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/error.h"
#include "base/hostcall.h"
#include "qvn_Core.h"

namespace QVN {
namespace Platform {

namespace {

std::atomic<qvnLogFunction> g_sink{&DefaultLogSink};
std::atomic<bool (*)(const char*)> g_consoleHook{nullptr};
std::atomic<bool (*)(const char*, const qvnLogItem*, size_t)> g_eventHook{nullptr};
std::atomic<bool (*)()> g_eventsWantedHook{nullptr};

constexpr size_t kMaxTag = 127;
constexpr size_t kStackLine = 512;
constexpr size_t kBackendLine = 4096;
static_assert(kMaxLogLine > kStackLine, "long lines go to the heap");

// Copies the tag of `sourceFile` into `out` (at least kMaxTag + 1 bytes).
void DeriveTag(const char* sourceFile, char* out) {
    out[0] = '\0';
    if (sourceFile == nullptr) return;
    size_t n = std::strlen(sourceFile);
    if (n == 0) return;
    size_t pos = n - 1;
    while (pos > 0 && sourceFile[pos] != '/' && sourceFile[pos] != '\\') --pos;
    if (sourceFile[pos] == '/' || sourceFile[pos] == '\\') ++pos;
    size_t len = 0;
    while (len < kMaxTag && sourceFile[pos + len] != '\0' && sourceFile[pos + len] != '.') {
        out[len] = sourceFile[pos + len];
        ++len;
    }
    out[len] = '\0';
}

// Writes the marker that ends a line cut at kMaxLogLine characters into `line` (which holds
// kMaxLogLine characters and room for the terminator), after the last whole UTF-8 character
// that leaves room for it.
void MarkCut(char* line, size_t fullLength) {
    char marker[64];
    const int markerLength =
        std::snprintf(marker, sizeof(marker), " ...[line cut, %zu characters in all]", fullLength);
    size_t keep = kMaxLogLine - static_cast<size_t>(markerLength);
    while (keep > 0 && (static_cast<unsigned char>(line[keep]) & 0xC0) == 0x80) --keep;
    std::memcpy(line + keep, marker, static_cast<size_t>(markerLength) + 1);
}

// The thread's line buffer of kMaxLogLine characters: a line of any length is formatted once.
// A sink that logs again from inside its call finds it busy and takes the two-pass way below,
// as does a line logged while the thread ends, after the buffer has been freed.
thread_local char* t_lineText = nullptr;
thread_local bool t_lineBusy = false;
struct LineBufferOwner {
    ~LineBufferOwner() {
        delete[] t_lineText;
        t_lineText = nullptr;
        t_lineBusy = true;
    }
};
thread_local LineBufferOwner t_lineOwner;

// Formats once into a stack buffer; a text of 512 characters or more is formatted again into a
// heap buffer of its exact size, or of kMaxLogLine characters with a marker at its end when it
// is longer than that. Calls `deliver` with the text.
template <typename Deliver>
void FormatTwice(const char* format, va_list args, Deliver deliver) {
    char stackBuffer[kStackLine];
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(stackBuffer, sizeof(stackBuffer), format, args);
    if (length < 0) {
        // Encoding failure: deliver an empty, valid line.
        va_end(again);
        stackBuffer[0] = '\0';
        deliver(static_cast<const char*>(stackBuffer));
        return;
    }
    if (static_cast<size_t>(length) < kStackLine) {
        va_end(again);
        deliver(static_cast<const char*>(stackBuffer));
        return;
    }
    const size_t full = static_cast<size_t>(length);
    const size_t shown = full <= kMaxLogLine ? full : kMaxLogLine;
    std::unique_ptr<char[]> heap(new (std::nothrow) char[shown + 1]);
    if (!heap) {
        va_end(again);
        return;
    }
    std::vsnprintf(heap.get(), shown + 1, format, again);
    va_end(again);
    if (full > kMaxLogLine) MarkCut(heap.get(), full);
    deliver(static_cast<const char*>(heap.get()));
}

// Formats into the thread's line buffer in one pass, cutting with the marker at kMaxLogLine
// characters; falls back to FormatTwice when the buffer is busy or cannot be had.
template <typename Deliver>
void FormatAndDeliver(const char* format, va_list args, Deliver deliver) {
    if (!t_lineBusy && t_lineText == nullptr) {
        (void)&t_lineOwner;  // frees the buffer when the thread ends
        t_lineText = new (std::nothrow) char[kMaxLogLine + 1];
    }
    if (t_lineBusy || t_lineText == nullptr) {
        FormatTwice(format, args, deliver);
        return;
    }
    char* text = t_lineText;
    const int length = std::vsnprintf(text, kMaxLogLine + 1, format, args);
    if (length < 0) text[0] = '\0';
    if (length > 0 && static_cast<size_t>(length) > kMaxLogLine) {
        MarkCut(text, static_cast<size_t>(length));
    }
    t_lineBusy = true;
    struct Release {
        ~Release() { t_lineBusy = false; }
    } release;
    deliver(static_cast<const char*>(text));
}

void Emit(const char* tag, const char* text) {
    qvnLogFunction sink = g_sink.load(std::memory_order_acquire);
    if (sink == nullptr) return;
    // The host's log function runs on whatever thread logs, the library's own included.
    HostCall call;
    sink(tag, text);
}

}  // namespace

std::string LogTagFromFile(const char* sourceFile) {
    char tag[kMaxTag + 1];
    DeriveTag(sourceFile, tag);
    return tag;
}

bool IsLogging() {
    return g_sink.load(std::memory_order_acquire) != nullptr;
}

void Log(const char* sourceFile, const char* format, ...) {
    // Without a sink nothing is formatted.
    if (!IsLogging()) return;
    char tag[kMaxTag + 1];
    DeriveTag(sourceFile, tag);
    va_list args;
    va_start(args, format);
    FormatAndDeliver(format, args, [&](const char* text) { Emit(tag, text); });
    va_end(args);
}

void LogWithTag(int /*level*/, const char* tag, const char* format, ...) {
    if (!IsLogging()) return;
    va_list args;
    va_start(args, format);
    FormatAndDeliver(format, args, [&](const char* text) { Emit(tag ? tag : "", text); });
    va_end(args);
}

void RaiseError(const char* sourceFile, const char* format, ...) {
    char tag[kMaxTag + 1];
    DeriveTag(sourceFile, tag);
    char exceptionText[kStackLine];
    exceptionText[0] = '\0';
    va_list args;
    va_start(args, format);
    FormatAndDeliver(format, args, [&](const char* text) {
        Emit(tag, text);
        if (std::snprintf(exceptionText, sizeof(exceptionText), "%s", text) < 0) {
            exceptionText[0] = '\0';
        }
    });
    va_end(args);
    throw QVNPlatformException(exceptionText);
}

void DefaultLogSink(const char* tag, const char* text) {
    auto console = g_consoleHook.load(std::memory_order_acquire);
    if (console != nullptr) {
        char line[kBackendLine];
        std::snprintf(line, sizeof(line), "[%s] %s", tag, text);
        if (console(line)) return;
    }
    std::fprintf(stderr, "[%s] %s\n", tag, text);
}

void ResetLogFunction() {
    g_sink.store(&DefaultLogSink, std::memory_order_release);
}

void SetLogFunction(qvnLogFunction sink) {
    g_sink.store(sink, std::memory_order_release);
}

qvnLogFunction GetLogFunction() {
    return g_sink.load(std::memory_order_acquire);
}

void SetLogBackendHooks(LogBackendHooks hooks) {
    g_consoleHook.store(hooks.console, std::memory_order_release);
    g_eventHook.store(hooks.event, std::memory_order_release);
    g_eventsWantedHook.store(hooks.eventsWanted, std::memory_order_release);
}

bool PlatformEventsWanted() {
    auto wanted = g_eventsWantedHook.load(std::memory_order_acquire);
    return wanted != nullptr && wanted();
}

bool SendPlatformEvent(const char* eventName, const qvnLogItem* items, size_t count) {
    auto event = g_eventHook.load(std::memory_order_acquire);
    return event != nullptr && event(eventName, items, count);
}

}  // namespace Platform
}  // namespace QVN

QVN_EXPORT void qvn_SetPlatformLogFunc(qvnLogFunction func) {
    QVN::Platform::SetLogFunction(func);
}
