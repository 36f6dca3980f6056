/*
 * Prepares inputs for the cloud-storage tests and checks what comes back, both in replies and on
 * disk. SaveMetadata derives a record from the bytes about to be saved, and the file functions
 * then compare folder contents with that record. ParseText and ExpectError report mismatches as
 * test failures rather than exceptions. Nothing here keeps state, so the functions can be called
 * in any order.
 */
#pragma once

// Shared pieces of the cloud-storage tests: metadata of a save, file helpers and the Error
// check.

#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "base/error.h"
#include "base/helpers.h"
#include "base/json.h"
#include "models/cloudstorage.h"

namespace CloudStorageTest {

// Size and checksum come from bytes, so the record matches the data as long as the same bytes are
// saved. file_path_ is not set here; a test that loads without saving must fill it in.
inline QVN::Platform::CloudStorageMetadata SaveMetadata(const std::string& bucket,
                                                        const std::string& key,
                                                        const std::string& bytes,
                                                        uint64_t saveTimeMs, int64_t counter = 7,
                                                        const std::string& extra = "extra") {
    QVN::Platform::CloudStorageMetadata m;
    m.bucket_ = bucket;
    m.key_ = key;
    m.data_size_ = static_cast<uint32_t>(bytes.size());
    m.checksum_ = QVN::Platform::Sha1Hex(bytes.data(), bytes.size());
    m.counter_ = counter;
    m.extra_data_ = extra;
    // Whole seconds by integer division: 1700000000123 ms becomes 1700000000.
    m.save_time_ = saveTimeMs / 1000;
    m.save_time_ms_ = saveTimeMs;
    return m;
}

// A file that cannot be opened also reads as "", so an empty result alone does not prove that the
// file exists.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// lstat does not follow links, so a dangling symbolic link still counts as existing.
inline bool Exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

inline unsigned Mode(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

inline Json::Value ParseText(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(QVN::Platform::ParseJson(text, value)) << text;
    return value;
}

// An Error of the cloud-storage layers: code, message, HTTP status -1, no displayable text.
inline void ExpectError(const QVN::Platform::Error* error, const std::string& message,
                        int32_t code = 1) {
    // ASSERT_NE leaves just this function when error is null, which protects the dereferences
    // below; the calling test runs on.
    ASSERT_NE(error, nullptr) << "expected the error: " << message;
    EXPECT_EQ(error->code, code);
    EXPECT_EQ(error->message, message);
    EXPECT_EQ(error->httpCode, -1);
    EXPECT_EQ(error->displayableMessage, "");
}

}  // namespace CloudStorageTest
