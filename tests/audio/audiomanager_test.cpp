/*
 * Checks what AudioManager does when a setter is called: it stores the value, then runs the
 * listeners in the order they were added, on the caller's stack. The headphone and mount setters
 * also log three lines, while tune-in logs none. Listeners write to locals captured by reference,
 * and LogCapture collects the lines that AudioManagerLines filters. Every test makes its own
 * manager, so neither listeners nor state carry over.
 */
#include "audio/audiomanager.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/logcapture.h"

using namespace QVN::Platform;

namespace {

// Filters by tag so that lines from other components cannot upset the exact comparisons.
std::vector<std::string> AudioManagerLines(const LogCapture& capture) {
    std::vector<std::string> lines;
    for (const auto& line : capture.Lines()) {
        if (line.tag == "audiomanager") lines.push_back(line.text);
    }
    return lines;
}

}  // namespace

TEST(AudioManager, StartsMountedDisconnectedWithoutTuneIn) {
    AudioManager manager(false);
    EXPECT_FALSE(manager.GetFirstFlag());
    EXPECT_TRUE(manager.IsHeadsetMounted());
    EXPECT_EQ(manager.GetHeadphoneStatus(), 0);
    EXPECT_FALSE(manager.IsTuneInMode());
    EXPECT_TRUE(AudioManager(true).GetFirstFlag());
}

TEST(AudioManager, HeadphoneStatusLogsStoresAndRunsTheListenersInOrder) {
    struct Case {
        int32_t status;
        const char* name;
    } cases[] = {{1, "CONNECTED"}, {0, "DISCONNECTED"}, {7, "UNKNOWN"}, {-1, "UNKNOWN"}};
    for (const auto& c : cases) {
        // A new manager for each case; otherwise the listeners of earlier cases would run too and
        // lengthen `ran`.
        AudioManager manager(false);
        std::vector<std::string> ran;
        // Reads the status from inside the listener, which shows that the new value is stored
        // before listeners run.
        manager.AddListener(
            [&] { ran.push_back("first:" + std::to_string(manager.GetHeadphoneStatus())); });
        manager.AddListener([&] { ran.push_back("second"); });
        LogCapture capture;
        manager.SetHeadphoneStatus(c.status);
        EXPECT_EQ(manager.GetHeadphoneStatus(), c.status) << "stored unchanged";
        EXPECT_EQ(AudioManagerLines(capture),
                  (std::vector<std::string>{std::string("SetHeadphoneStatus: ") + c.name,
                                            "Current headsetMounted_ true",
                                            std::string("Current headphoneStatus_: ") + c.name}))
            << c.status;
        EXPECT_EQ(ran, (std::vector<std::string>{"first:" + std::to_string(c.status), "second"}));
    }
}

TEST(AudioManager, MountAndTuneInStoreAndRunTheListenersEveryTime) {
    AudioManager manager(false);
    int runs = 0;
    manager.AddListener([&] { ++runs; });
    LogCapture capture;
    manager.SetHeadsetMounted(false);
    EXPECT_FALSE(manager.IsHeadsetMounted());
    EXPECT_EQ(AudioManagerLines(capture),
              (std::vector<std::string>{"SetHeadsetMounted: false", "Current headsetMounted_ false",
                                        "Current headphoneStatus_: DISCONNECTED"}));
    manager.SetHeadsetMounted(false);
    EXPECT_EQ(runs, 2) << "the same value again still tells the listeners";

    // Drops the lines of the mount calls, so the check for emptiness below concerns tune-in alone.
    capture.Clear();
    manager.SetTuneInMode(true);
    EXPECT_TRUE(manager.IsTuneInMode());
    EXPECT_TRUE(capture.Lines().empty()) << "tune-in logs nothing";
    EXPECT_EQ(runs, 3);
}

TEST(AudioManager, AThrowingListenerStopsTheOnesAfterIt) {
    AudioManager manager(false);
    bool laterRan = false;
    // The exception passes out through the setter to its caller; nothing is rolled back.
    manager.AddListener([] { throw std::runtime_error("listener failed"); });
    manager.AddListener([&] { laterRan = true; });
    EXPECT_THROW(manager.SetTuneInMode(true), std::runtime_error);
    EXPECT_TRUE(manager.IsTuneInMode()) << "stored before the listeners ran";
    EXPECT_FALSE(laterRan);
}
