/*
 * Collects log lines in one mutex-guarded global list, because the sink is a plain function with
 * no object to write to; overlapping captures therefore share lines, and creating one clears the
 * list.
 */
#include "support/logcapture.h"

#include "base/log.h"

namespace {
std::mutex g_mutex;
std::vector<LogCapture::Line> g_lines;
}  // namespace

LogCapture::LogCapture() : previous_(QVN::Platform::GetLogFunction()) {
    Clear();
    QVN::Platform::SetLogFunction(&LogCapture::Sink);
}

LogCapture::~LogCapture() {
    // Nested captures must end in reverse order, or an older sink replaces a newer one.
    QVN::Platform::SetLogFunction(previous_);
}

void LogCapture::Sink(const char* tag, const char* text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.push_back({tag, text});
}

std::vector<LogCapture::Line> LogCapture::Lines() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lines;
}

std::vector<std::string> LogCapture::Texts() const {
    std::vector<std::string> out;
    for (const auto& l : Lines()) out.push_back(l.tag + ": " + l.text);
    return out;
}

// Matches a line's whole text without its tag, not a substring.
bool LogCapture::Contains(const std::string& text) const {
    for (const auto& l : Lines())
        if (l.text == text) return true;
    return false;
}

void LogCapture::Clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
}
