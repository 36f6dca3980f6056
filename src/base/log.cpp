#include "base/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/error.h"
#include "qvn_Core.h"

namespace QVN {
namespace Platform {

namespace {

std::atomic<qvnLogFunction> g_sink{&DefaultLogSink};
std::atomic<bool (*)(const char*)> g_consoleHook{nullptr};
std::atomic<bool (*)(const char*, const qvnLogItem*, size_t)> g_eventHook{nullptr};

constexpr size_t kMaxTag = 127;
constexpr size_t kStackLine = 512;
constexpr size_t kBackendLine = 4096;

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

// Formats into a stack buffer when the text fits in 511 characters, otherwise into a heap
// buffer of its exact size, and calls `deliver` with the text.
template <typename Deliver>
void FormatAndDeliver(const char* format, va_list args, Deliver deliver) {
    char stackBuffer[kStackLine];
    va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) {
        // Encoding failure: deliver an empty, valid line.
        stackBuffer[0] = '\0';
        deliver(static_cast<const char*>(stackBuffer));
        return;
    }
    if (static_cast<size_t>(length) < kStackLine) {
        std::vsnprintf(stackBuffer, sizeof(stackBuffer), format, args);
        deliver(static_cast<const char*>(stackBuffer));
        return;
    }
    std::unique_ptr<char[]> heap(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
    if (!heap) return;
    std::vsnprintf(heap.get(), static_cast<size_t>(length) + 1, format, args);
    deliver(static_cast<const char*>(heap.get()));
}

void Emit(const char* tag, const char* text) {
    qvnLogFunction sink = g_sink.load(std::memory_order_acquire);
    if (sink != nullptr) sink(tag, text);
}

}  // namespace

std::string LogTagFromFile(const char* sourceFile) {
    char tag[kMaxTag + 1];
    DeriveTag(sourceFile, tag);
    return tag;
}

void Log(const char* sourceFile, const char* format, ...) {
    char tag[kMaxTag + 1];
    DeriveTag(sourceFile, tag);
    va_list args;
    va_start(args, format);
    FormatAndDeliver(format, args, [&](const char* text) { Emit(tag, text); });
    va_end(args);
}

void LogWithTag(int /*level*/, const char* tag, const char* format, ...) {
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
