#include "base/log.h"

#include <gtest/gtest.h>

#include <string>

#include "base/error.h"
#include "support/logcapture.h"

using namespace QVN::Platform;

TEST(LogTag, DerivedFromSourceFileName) {
    const std::string longName = "dir/" + std::string(200, 'a');
    struct Case {
        const char* file;
        std::string tag;
    } cases[] = {
        {"C:\\src\\core\\roommanager.cpp", "roommanager"},
        {"a/b.c/d.e.f", "d"},
        {"capi", "capi"},
        {"/x", "x"},
        {"", ""},
        {"src/core/queueasyncresponsehandler.cpp", "queueasyncresponsehandler"},
        {longName.c_str(), std::string(127, 'a')},
    };
    for (const auto& c : cases) EXPECT_EQ(LogTagFromFile(c.file), c.tag) << c.file;
}

TEST(Log, LongLinesAreKeptUpToTheLimitThenCutWithAMarker) {
    LogCapture capture;
    for (size_t n : {size_t{511}, size_t{512}, size_t{5000}, kMaxLogLine}) {
        capture.Clear();
        Log("src/core/context.cpp", "%s", std::string(n, 'x').c_str());
        ASSERT_EQ(capture.Lines().size(), 1u);
        EXPECT_EQ(capture.Lines()[0].tag, "context");
        EXPECT_EQ(capture.Lines()[0].text.size(), n);
    }
    // A 50 MB error body is one line of at most 16 KiB that says how long it was.
    for (size_t n : {kMaxLogLine + 1, size_t{50} * 1024 * 1024}) {
        capture.Clear();
        Log("src/core/context.cpp", "body: %s", std::string(n, 'y').c_str());
        ASSERT_EQ(capture.Lines().size(), 1u);
        const std::string text = capture.Lines()[0].text;
        EXPECT_LE(text.size(), kMaxLogLine);
        const std::string marker =
            " ...[line cut, " + std::to_string(n + 6) + " characters in all]";
        ASSERT_GE(text.size(), marker.size());
        EXPECT_EQ(text.substr(text.size() - marker.size()), marker);
        EXPECT_EQ(text.rfind("body: yyy", 0), 0u);
    }
    // A cut never splits a UTF-8 character.
    for (size_t pad = 0; pad < 2; ++pad) {
        capture.Clear();
        std::string text(pad, 'a');
        while (text.size() < kMaxLogLine + 100) text += "\xc3\xa9";
        Log("x", "%s", text.c_str());
        ASSERT_EQ(capture.Lines().size(), 1u);
        const std::string line = capture.Lines()[0].text;
        const size_t kept = line.find(" ...[line cut, ");
        ASSERT_NE(kept, std::string::npos);
        EXPECT_EQ((kept - pad) % 2, 0u) << "whole characters only";
    }
}

TEST(Log, RaiseErrorLogsWholeTextAndThrowsFirst511) {
    LogCapture capture;
    std::string text(600, 'r');
    try {
        RaiseError(__FILE__, "%s", text.c_str());
        FAIL() << "RaiseError returned";
    } catch (const QVNPlatformException& e) {
        EXPECT_EQ(std::string(e.what()), text.substr(0, 511));
    }
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].text, text);
}

TEST(Log, NullSinkSilencesButRaiseErrorStillThrows) {
    LogCapture capture;
    SetLogFunction(nullptr);
    Log(__FILE__, "dropped");
    EXPECT_THROW(RaiseError(__FILE__, "still %d", 1), QVNPlatformException);
    EXPECT_TRUE(capture.Lines().empty());
}

TEST(Log, DefaultSinkWritesToStandardErrorWithoutBackend) {
    ResetLogFunction();
    testing::internal::CaptureStderr();
    Log("src/core/capi.cpp", "hello %d", 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[capi] hello 7\n");
}

namespace {
std::string g_backendLine;
bool g_backendPresent = true;
bool FakeConsole(const char* line) {
    if (!g_backendPresent) return false;
    g_backendLine = line;
    return true;
}
}  // namespace

TEST(Log, DefaultSinkForwardsToBackendCutTo4095) {
    ResetLogFunction();
    SetLogBackendHooks({&FakeConsole, nullptr, nullptr});
    g_backendPresent = true;
    Log("src/core/capi.cpp", "hello");
    EXPECT_EQ(g_backendLine, "[capi] hello");
    Log("src/core/capi.cpp", "%s", std::string(5000, 'y').c_str());
    EXPECT_EQ(g_backendLine.size(), 4095u);
    g_backendPresent = false;
    testing::internal::CaptureStderr();
    Log("src/core/capi.cpp", "fallback");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[capi] fallback\n");
    SetLogBackendHooks({nullptr, nullptr, nullptr});
}
