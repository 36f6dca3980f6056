/*
 * Checks the guard macros that wrap the body of each C export, so that no exception crosses into
 * the caller. Small sample exports throw different kinds of exception or take a null handle, and
 * the tests compare the returned value and the log line. The guarded body is a lambda whose result
 * is handed through when nothing is thrown.
 */
#include "base/barrier.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "base/log.h"
#include "support/logcapture.h"

using namespace QVN::Platform;

namespace {

// Exports as they are written: the name comes from __func__.
int qvn_Test_Number(int mode) {
    // The first argument is what the caller gets after an exception; -7 cannot be mistaken for the
    // normal 5.
    return QVN_GUARDED(-7, [&]() -> int {
        if (mode == 1) throw QVNPlatformException("library text");
        if (mode == 2) throw std::invalid_argument("standard text");
        // An int has no what(), so it can only be logged as unknown.
        if (mode == 3) throw 42;
        return 5;
    });
}

const char* qvn_Test_Text(bool fail) {
    // Without a given fallback, a pointer-returning export answers null.
    return QVN_GUARDED([&]() -> const char* {
        if (fail) RaiseError(__FILE__, "raised %d", 9);
        return "ok";
    });
}

void qvn_Test_Void(bool* done) {
    QVN_GUARDED([&] {
        *done = true;
        // Work done before the throw is not undone, which the test sees through the flag.
        throw std::runtime_error("after the work");
    });
}

struct Thing {
    int value = 3;
};

int qvn_Thing_GetValue(const Thing* thing) {
    // The handle is tested before the lambda runs, so the lambda may dereference it freely.
    return QVN_GUARDED_HANDLE(thing, 0, [&] { return thing->value; });
}

}  // namespace

TEST(Barrier, CatchesEverythingLogsUnderTheExportNameAndReturnsTheZeroValue) {
    struct Case {
        int mode;
        int result;
        const char* line;
    } cases[] = {
        {0, 5, nullptr},
        {1, -7, "qvn_Test_Number: caught an QVNPlatformException: library text"},
        {2, -7, "qvn_Test_Number: caught an std::exception: standard text"},
        {3, -7, "qvn_Test_Number: caught an unknown exception"},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case makes the line count below belong to that case.
        LogCapture log;
        EXPECT_EQ(qvn_Test_Number(c.mode), c.result);
        if (c.line == nullptr) {
            EXPECT_TRUE(log.Lines().empty());
        } else {
            ASSERT_EQ(log.Lines().size(), 1u);
            EXPECT_EQ(log.Lines()[0].text, c.line);
            // The tag is this source file's name without its extension.
            EXPECT_EQ(log.Lines()[0].tag, "barrier_test");
        }
    }
}

TEST(Barrier, DefaultZeroValueAndVoidExports) {
    LogCapture log;
    EXPECT_STREQ(qvn_Test_Text(false), "ok");
    EXPECT_EQ(qvn_Test_Text(true), nullptr);
    EXPECT_TRUE(log.Contains("qvn_Test_Text: caught an QVNPlatformException: raised 9"));
    bool done = false;
    qvn_Test_Void(&done);
    EXPECT_TRUE(done);
    EXPECT_TRUE(log.Contains("qvn_Test_Void: caught an std::exception: after the work"));
}

TEST(Barrier, NullHandle) {
    LogCapture log;
    Thing thing;
    EXPECT_EQ(qvn_Thing_GetValue(&thing), 3);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(qvn_Thing_GetValue(nullptr), 0);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].text, "qvn_Thing_GetValue: got a null handle, returning a zero value");
}
