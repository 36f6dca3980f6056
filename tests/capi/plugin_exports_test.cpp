// The exports kept for engine plug-ins: the platform back end's shared microphone and a
// deprecated text.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qvn_Core.h"
#include "qvn_Microphone.h"
#include "runtime/context.h"
#include "support/fakeplatform.h"
#include "support/logcapture.h"
#include "support/runtimefakes.h"

using namespace QVN::Platform;

namespace {

// Holds the microphone exports to two behaviours, told apart by whether a Context exists. Each
// table row pairs one export call with its fallback result and log line, and with the back-end
// operation it should reach. The first test plays a row twice inside one scope: before
// initialization, where the exception barrier answers, then after a FakePlatform has been handed
// to the Context, where the fake's record of calls is read. The second test covers an export that
// works without a Context.
struct SharedMicrophoneRow {
    const char* name;
    // Calls the export; its result as a number (0 for the one without a result).
    int64_t (*call)();
    int64_t beforeInit;
    std::string lineBeforeInit;
    FakePlatform::Call reaches;  // the back end's operation and its arguments
    int64_t answered;            // with the fake's PCM count set to 12
};

// At namespace scope because the row lambdas become plain function pointers and so cannot capture
// a local buffer.
int16_t samples[64];

// Both PCM rows call the Plugin name but expect the log line to say qvn_Microphone_GetPCMShared,
// so the text cannot be derived from the called name.
const SharedMicrophoneRow kSharedMicrophone[] = {
    {"PCM under its plug-in name",
     [] { return static_cast<int64_t>(qvn_Microphone_PluginGetPCMShared(samples, 64, 32)); },
     0,
     "capi: qvn_Microphone_GetPCMShared: caught an QVNPlatformException: Context::Get: Called "
     "before context was initialized",
     {"GetMicrophonePCMShared", {"buffer", "64", "32"}},
     12},
    {"PCM with a null buffer",
     [] { return static_cast<int64_t>(qvn_Microphone_PluginGetPCMShared(nullptr, 0, 5)); },
     0,
     "capi: qvn_Microphone_GetPCMShared: caught an QVNPlatformException: Context::Get: Called "
     "before context was initialized",
     {"GetMicrophonePCMShared", {"(null)", "0", "5"}},
     12},
    {"socket descriptor",
     [] { return int64_t{qvn_Microphone_PluginGetSocketFDShared(9)}; },
     -1,
     "capi: qvn_Microphone_PluginGetSocketFDShared: caught an QVNPlatformException: Context::Get: "
     "Called before context was initialized",
     {"GetMicrophoneSocketFDShared", {"9"}},
     -1},
    {"stop",
     [] {
         // The export returns nothing, so the row's 0 proves nothing by itself; the log line and
         // the recorded call carry this case.
         qvn_Microphone_PluginSharedStop(3);
         return int64_t{0};
     },
     0,
     "capi: qvn_Microphone_PluginSharedStop: caught an QVNPlatformException: Context::Get: "
     "Called before context was initialized",
     {"StopMicrophoneShared", {"3"}},
     0},
};

}  // namespace

TEST(PluginExports, SharedMicrophoneGoesToTheBackEndOnceInitialized) {
    for (const SharedMicrophoneRow& row : kSharedMicrophone) {
        SCOPED_TRACE(row.name);
        // One scope per row, since the first half must find no Context although the previous row
        // created one.
        GlobalContextScope scope;
        {
            // This capture ends with the block, so lines logged during initialization fall into
            // neither comparison.
            LogCapture log;
            EXPECT_EQ(row.call(), row.beforeInit);
            EXPECT_EQ(log.Texts(), std::vector<std::string>{row.lineBeforeInit});
        }
        auto owned = std::make_unique<FakePlatform>();
        // Taken before the move below empties owned; the Context then owns the fake, and this
        // pointer is just for looking at it.
        FakePlatform* platform = owned.get();
        platform->settings.microphonePcmCount = 12;
        Context::CreateAndInitialize(std::make_unique<ManualRequestProcessor>(),
                                     BackendComponents(7, std::move(owned)));
        LogCapture log;
        EXPECT_EQ(row.call(), row.answered);
        EXPECT_TRUE(log.Texts().empty());
        // Filtering by operation leaves out other back-end calls, so a size of 1 means the export
        // was forwarded exactly once.
        const std::vector<FakePlatform::Call> reached = platform->CallsOf(row.reaches.operation);
        ASSERT_EQ(reached.size(), 1u);
        EXPECT_EQ(reached[0].args, row.reaches.args);
    }
}

TEST(PluginExports, DeprecatedTextIsEmptyOwnedByTheLibraryAndNeedsNoContext) {
    GlobalContextScope scope;
    LogCapture log;
    const char* first = qvn_GetVanegards();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "");
    // Compares addresses, not texts: both calls hand out the same storage.
    EXPECT_EQ(qvn_GetVanegards(), first);
    // Two calls give two lines, so the notice is repeated per call, and no line about a missing
    // Context appears.
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"capi: qvn_GetVanegards is deprecated",
                                                     "capi: qvn_GetVanegards is deprecated"}));
}
