/*
 * Tests the cloud storage records: one metadata object, a page of them, a local and remote pair,
 * and the answer to an update. Metadata builds a complete valid object, and the failing metadata
 * rows built from it change one value, so their log line has a single cause. Status names outside
 * the known set are stored as Unknown, but a status of the wrong type or a missing one fails.
 * Nested metadata reports errors under its own name.
 */
#include "models/cloudstorage.h"

#include <gtest/gtest.h>

#include "tests/models/modelcases.h"

using namespace QVN::Platform;

namespace {

// A metadata object with every required key; `over` replaces or adds keys after them.
std::string Metadata(const std::string& over = "", const std::string& key = "k") {
    // The over text has to begin with a comma since it follows the last value directly. A key
    // repeated there occurs twice in the JSON and the later one counts: with a second counter of
    // -1 the record holds -1 and not 3. The separate key argument lets two objects be told apart.
    return R"({"bucket": "b", "checksum": "c", "counter": 3, "data_size": 12,
               "extra_data": "e", "file_path": "/p", "key": ")" +
           key + R"(", "save_time": 100, "status": "IN_SYNC", "version_handle": "v")" + over + "}";
}

TEST(CloudStorageRecords, CloudStorageMetadata) {
    // Numbers are checked against the range of their field. data_size is unsigned 32-bit, so
    // 4294967296 fails; counter is signed 64-bit, so 9223372036854775808, which is 2 to the 63rd,
    // fails; save_time is unsigned 64-bit, so -1 fails. A fraction in save_time_ms or a counter in
    // quotation marks is refused too.
    RunModelCases<CloudStorageMetadata>({
        {"full without save_time_ms",
         Metadata(),
         true,
         {},
         [](const CloudStorageMetadata& m) {
             EXPECT_EQ(m.bucket_, "b");
             EXPECT_EQ(m.checksum_, "c");
             EXPECT_EQ(m.counter_, 3);
             EXPECT_EQ(m.data_size_, 12u);
             EXPECT_EQ(m.extra_data_, "e");
             EXPECT_EQ(m.file_path_, "/p");
             EXPECT_EQ(m.key_, "k");
             EXPECT_EQ(m.save_time_, 100u);
             // save_time_ms is optional and stays 0 when absent. Null has the same effect, so a 0
             // in the JSON cannot be told from a missing value.
             EXPECT_EQ(m.save_time_ms_, 0u);
             EXPECT_EQ(m.status_, qvnCloudStorageDataStatus_InSync);
             EXPECT_EQ(m.version_handle_, "v");
         }},
        {"save_time_ms null",
         Metadata(R"(, "save_time_ms": null)"),
         true,
         {},
         [](const CloudStorageMetadata& m) { EXPECT_EQ(m.save_time_ms_, 0u); }},
        {"extremes",
         Metadata(R"(, "counter": -1, "save_time_ms": 18446744073709551615,
                      "data_size": 4294967295)"),
         true,
         {},
         [](const CloudStorageMetadata& m) {
             // A counter may be negative, and both unsigned fields take their highest values
             // without losing bits.
             EXPECT_EQ(m.counter_, -1);
             EXPECT_EQ(m.save_time_ms_, UINT64_MAX);
             EXPECT_EQ(m.data_size_, 4294967295u);
         }},
        {"lower-case status is unknown",
         Metadata(R"(, "status": "in_sync")"),
         true,
         {},
         [](const CloudStorageMetadata& m) {
             // Names are matched by exact case, so in_sync is not IN_SYNC; the parse succeeds all
             // the same.
             EXPECT_EQ(m.status_, qvnCloudStorageDataStatus_Unknown);
         }},
        {"status a number",
         Metadata(R"(, "status": 1)"),
         false,
         {"cloudstoragemetadata: CloudStorageMetadata::deserialize: response object field "
          "\"status\" was not a string. Value is: 1\n"}},
        {"data_size past 32 bits",
         Metadata(R"(, "data_size": 4294967296)"),
         false,
         {"cloudstoragemetadata: CloudStorageMetadata::deserialize: response object field "
          "\"data_size\" was not a uint. Value is: 4294967296\n"}},
        {"data_size negative",
         Metadata(R"(, "data_size": -1)"),
         false,
         {"cloudstoragemetadata: CloudStorageMetadata::deserialize: response object field "
          "\"data_size\" was not a uint. Value is: -1\n"}},
        {"counter past 63 bits",
         Metadata(R"(, "counter": 9223372036854775808)"),
         false,
         {"cloudstoragemetadata: CloudStorageMetadata::deserialize: response object field "
          "\"counter\" was not a int64. Value is: 9223372036854775808\n"}},
        {"counter as text",
         Metadata(R"(, "counter": "3")"),
         false,
         {"cloudstoragemetadata: CloudStorageMetadata::deserialize: response object field "
          "\"counter\" was not a int64. Value is: \"3\"\n"}},
        {"save_time negative",
         Metadata(R"(, "save_time": -1)"),
         false,
         {"cloudstoragemetadata: CloudStorageMetadata::deserialize: response object field "
          "\"save_time\" was not a uint64. Value is: -1\n"}},
        {"save_time_ms a fraction",
         Metadata(R"(, "save_time_ms": 1.5)"),
         false,
         {"cloudstoragemetadata: CloudStorageMetadata::deserialize: response object field "
          "\"save_time_ms\" was not a uint64. Value is: 1.5\n"}},
        {"version handle missing",
         R"({"bucket": "b", "checksum": "c", "counter": 3, "data_size": 12, "extra_data": "e",
             "file_path": "/p", "key": "k", "save_time": 100, "status": "IN_SYNC"})",
         false,
         {"cloudstoragemetadata: CloudStorageMetadata::deserialize: response object had no field "
          "named \"version_handle\""}},
    });

    // The page object keeps its elements under data and the text for the next page under paging,
    // from where it ends up in next_.
    CloudStorageMetadataArray page;
    EXPECT_TRUE(
        ParseRecord("{\"data\": [" + Metadata() + "], \"paging\": {\"next\": \"n\"}}", page));
    ASSERT_EQ(page.data_.size(), 1u);
    EXPECT_EQ(page.next_, "n");
}

// The distinct keys l and r prove that the halves are not swapped. Since local comes first, a
// missing local leaves remote_ untouched, and in the last row the empty remote object, invalid by
// itself, is not mentioned.
TEST(CloudStorageRecords, ConflictMetadataParsesLocalThenRemote) {
    RunModelCases<CloudStorageConflictMetadata>({
        {"both halves",
         "{\"local\": " + Metadata("", "l") + ", \"remote\": " + Metadata("", "r") + "}",
         true,
         {},
         [](const CloudStorageConflictMetadata& c) {
             EXPECT_EQ(c.local_.key_, "l");
             EXPECT_EQ(c.remote_.key_, "r");
         }},
        {"remote without key",
         "{\"local\": " + Metadata("", "l") +
             R"(, "remote": {"bucket": "b", "checksum": "c", "counter": 3, "data_size": 12,
                             "extra_data": "e", "file_path": "/p"}})",
         false,
         {"cloudstoragemetadata: CloudStorageMetadata::deserialize: response object had no field "
          "named \"key\""},
         [](const CloudStorageConflictMetadata& c) {
             EXPECT_EQ(c.local_.key_, "l");
             // A half that fails keeps what was read before the error: bucket was stored before
             // key was found missing. The outer record adds no line.
             EXPECT_EQ(c.remote_.bucket_, "b");
         }},
        {"local missing",
         "{\"remote\": " + Metadata("", "r") + "}",
         false,
         {"cloudstorageconflictmetadata: CloudStorageConflictMetadata::deserialize: response "
          "object had no field named \"local\""},
         [](const CloudStorageConflictMetadata& c) { EXPECT_EQ(c.remote_.key_, ""); }},
        {"local a string",
         R"({"local": "l", "remote": {}})",
         false,
         {"cloudstorageconflictmetadata: CloudStorageConflictMetadata::deserialize: response "
          "object field \"local\" was not a object. Value is: \"l\"\n"}},
    });
}

// The status is required but its value is open: DONE gives Unknown without a log line, while
// leaving the key out fails. A root of null is no object, so the line is about the root and names
// no key.
TEST(CloudStorageRecords, CloudStorageUpdateResponse) {
    RunModelCases<CloudStorageUpdateResponse>({
        {"ok",
         R"({"bucket": "b", "key": "k", "status": "BETTER_VERSION_STORED",
             "version_handle": "v"})",
         true,
         {},
         [](const CloudStorageUpdateResponse& r) {
             EXPECT_EQ(r.bucket_, "b");
             EXPECT_EQ(r.key_, "k");
             EXPECT_EQ(r.status_, qvnCloudStorageUpdateStatus_BetterVersionStored);
             EXPECT_EQ(r.version_handle_, "v");
         }},
        {"unlisted status",
         R"({"bucket": "b", "key": "k", "status": "DONE", "version_handle": "v"})",
         true,
         {},
         [](const CloudStorageUpdateResponse& r) {
             EXPECT_EQ(r.status_, qvnCloudStorageUpdateStatus_Unknown);
         }},
        {"status missing",
         R"({"bucket": "b", "key": "k", "version_handle": "v"})",
         false,
         {"cloudstorageupdateresponse: CloudStorageUpdateResponse::deserialize: response object "
          "had no field named \"status\""}},
        {"root null",
         "null",
         false,
         {"cloudstorageupdateresponse: CloudStorageUpdateResponse::deserialize: response value "
          "was not an object. Value is: null\n"}},
    });
}

}  // namespace
