#pragma once

// Replays a fuzz target's corpus (fuzz/corpus/<name>) through the target's entry function, in
// file-name order, so every input the fuzzer found interesting stays a regression test. The
// entry returns 0 and aborts on a finding; `afterEach`, when given, checks what each input left.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

namespace QVNTest {

inline void ReplayCorpus(const char* name, size_t minimumFiles,
                         int (*entry)(const uint8_t* data, size_t size),
                         const std::function<void()>& afterEach = {}) {
    std::vector<std::filesystem::path> files;
    const std::filesystem::path dir =
        std::filesystem::path(QVN_TEST_SOURCE_DIR) / "fuzz" / "corpus" / name;
    for (const auto& item : std::filesystem::directory_iterator(dir)) {
        if (item.is_regular_file()) files.push_back(item.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), minimumFiles) << "the seed corpus is missing";
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in) << "cannot read " << file;
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
        EXPECT_EQ(entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
        if (afterEach) afterEach();
    }
}

}  // namespace QVNTest
