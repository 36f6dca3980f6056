// Replays the ".meta" reader's fuzz corpus through the fuzz target's entry function, so every
// input the fuzzer found interesting (crash reproducers included) stays a regression test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Swallows the lines that malformed inputs would otherwise write during the replay.
void QuietSink(const char*, const char*) {}

}  // namespace

TEST(CloudMetaFuzzCorpus, EveryInputRunsCleanly) {
    std::vector<std::filesystem::path> files;
    const std::filesystem::path dir =
        std::filesystem::path(QVN_TEST_SOURCE_DIR) / "fuzz" / "corpus" / "cloudmeta";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // A directory lists its files in no fixed order; sorting makes each run replay them in the
    // same one.
    std::sort(files.begin(), files.end());
    // Without a lower bound an empty directory would pass without replaying anything. The check
    // comes before the log function is swapped, so a failure here leaves the log as it was.
    ASSERT_GE(files.size(), 10u) << "the seed corpus is missing";
    const qvnLogFunction previous = QVN::Platform::GetLogFunction();
    QVN::Platform::SetLogFunction(&QuietSink);
    for (const auto& file : files) {
        // Names the input in a failure message, since the loop runs all files in one test.
        SCOPED_TRACE(file.filename().string());
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in) << "cannot read " << file;
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
        EXPECT_EQ(
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
            0);
    }
    QVN::Platform::SetLogFunction(previous);
}
