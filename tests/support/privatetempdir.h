#pragma once

// A folder of the test's own under the build tree, removed with everything in it when the
// object goes, so that tests never touch the shared temporary folder.
//
// PrivateTmpdirEnvironment points $TMPDIR at such a folder for a whole test program; register
// it before any thread starts:
//
//     static auto* const kTmpdir =
//         ::testing::AddGlobalTestEnvironment(new PrivateTmpdirEnvironment);

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class PrivateTempDir {
public:
    PrivateTempDir() {
        const std::filesystem::path base = std::filesystem::path(QVN_TEST_BINARY_DIR) / "tmp";
        std::filesystem::create_directories(base);
        std::string pattern = (base / "test.XXXXXX").string();
        if (::mkdtemp(&pattern[0]) != nullptr) path_ = pattern;
    }
    ~PrivateTempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    PrivateTempDir(const PrivateTempDir&) = delete;
    PrivateTempDir& operator=(const PrivateTempDir&) = delete;

    // Empty when the folder could not be made.
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class PrivateTmpdirEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = new PrivateTempDir();
        ASSERT_FALSE(dir_->path().empty());
        ::setenv("TMPDIR", dir_->path().c_str(), 1);
    }
    void TearDown() override {
        delete dir_;
        dir_ = nullptr;
    }

private:
    PrivateTempDir* dir_ = nullptr;
};
