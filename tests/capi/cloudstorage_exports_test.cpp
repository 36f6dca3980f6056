// Argument checks of the cloud-storage exports: one barrier line naming the first bad
// argument, a return of 0 and nothing submitted.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qvn_CloudStorage.h"
#include "support/logcapture.h"

namespace {

// One bad call and the line it must produce. The call is wrapped in a function so that it runs
// inside the loop, under that case's own capture.
struct Case {
    const char* name;
    std::function<qvnRequest()> call;
    const char* line;
};

}  // namespace

TEST(CloudStorageExports, ArgumentChecksLogOneLineAndReturnZero) {
    const char data[] = "d";
    // Cases with several bad arguments pin the order of the checks: a null key together with null
    // data names the key, and three empty strings name the bucket. For bucket, key, handle and
    // remote, null and empty give the same message, while data is only checked for null. The page
    // export takes a list handle instead of strings, so its line has the null-handle form.
    const std::vector<Case> cases = {
        {"load, empty bucket and null key", [] { return qvn_CloudStorage_Load("", nullptr); },
         "qvn_CloudStorage_Load: caught an QVNPlatformException: bucket is null or empty"},
        {"load, null key", [] { return qvn_CloudStorage_Load("b", nullptr); },
         "qvn_CloudStorage_Load: caught an QVNPlatformException: key is null or empty"},
        {"load handle", [] { return qvn_CloudStorage_LoadHandle(""); },
         "qvn_CloudStorage_LoadHandle: caught an QVNPlatformException: handle is null or empty"},
        {"bucket metadata", [] { return qvn_CloudStorage_LoadBucketMetadata(nullptr); },
         "qvn_CloudStorage_LoadBucketMetadata: caught an QVNPlatformException: bucket is null or "
         "empty"},
        {"metadata", [] { return qvn_CloudStorage_LoadMetadata("b", ""); },
         "qvn_CloudStorage_LoadMetadata: caught an QVNPlatformException: key is null or empty"},
        {"conflict metadata", [] { return qvn_CloudStorage_LoadConflictMetadata(nullptr, "k"); },
         "qvn_CloudStorage_LoadConflictMetadata: caught an QVNPlatformException: bucket is null "
         "or empty"},
        {"delete", [] { return qvn_CloudStorage_Delete("b", ""); },
         "qvn_CloudStorage_Delete: caught an QVNPlatformException: key is null or empty"},
        {"keep local", [] { return qvn_CloudStorage_ResolveKeepLocal("b", "k", nullptr); },
         "qvn_CloudStorage_ResolveKeepLocal: caught an QVNPlatformException: remote is null or "
         "empty"},
        {"keep remote", [] { return qvn_CloudStorage_ResolveKeepRemote("b", "k", ""); },
         "qvn_CloudStorage_ResolveKeepRemote: caught an QVNPlatformException: remote is null or "
         "empty"},
        {"keep remote, bucket first", [] { return qvn_CloudStorage_ResolveKeepRemote("", "", ""); },
         "qvn_CloudStorage_ResolveKeepRemote: caught an QVNPlatformException: bucket is null or "
         "empty"},
        {"save, null data", [] { return qvn_CloudStorage_Save("b", "k", nullptr, 4, 1, nullptr); },
         "qvn_CloudStorage_Save: caught an QVNPlatformException: data is null"},
        {"save, key before data",
         [] { return qvn_CloudStorage_Save("b", nullptr, nullptr, 4, 1, nullptr); },
         "qvn_CloudStorage_Save: caught an QVNPlatformException: key is null or empty"},
        {"page of a null list",
         [] { return qvn_CloudStorage_GetNextCloudStorageMetadataArrayPage(nullptr); },
         "qvn_CloudStorage_GetNextCloudStorageMetadataArrayPage: got a null handle, returning a "
         "zero value"},
    };
    for (const Case& c : cases) {
        // Adds the case name to any failure, since all cases share the same assertions.
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(c.call(), 0u);
        // The count is asserted before the first line is read, because indexing an empty list
        // would be undefined. A failure here ends the whole test, so later cases do not run.
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].tag, "capi");
        EXPECT_EQ(log.Lines()[0].text, c.line);
    }
    // Valid arguments without a Context fail at submission, after the checks.
    LogCapture log;
    // The size of 1 covers the letter and leaves out the terminator. The last argument is null
    // here too, and the call still gets as far as the Context lookup, so null is accepted for it.
    // The expected line depends on no Context being published when this test runs.
    EXPECT_EQ(qvn_CloudStorage_Save("b", "k", data, 1, 0, nullptr), 0u);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].text,
              "qvn_CloudStorage_Save: caught an QVNPlatformException: Context::Get: Called before "
              "context was initialized");
    qvn_CloudStorage_DebugSyncWithCloud();  // no Context: returns without a line
    // The count is still 1, which is the line of the save above.
    EXPECT_EQ(log.Lines().size(), 1u);
}
