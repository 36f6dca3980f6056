// The file layer and the standalone back end on real files in a private folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "features/cloudstorage/cloudstorageplatformstandalone.h"
#include "support/privatetempdir.h"
#include "tests/features/cloudstorage/cloudstoragetesthelpers.h"

using namespace CloudStorageTest;
using QVN::Platform::CloudStorageMetadata;
using QVN::Platform::CloudStoragePlatformBase;
using QVN::Platform::CloudStoragePlatformStandalone;
using QVN::Platform::Error;
using QVN::Platform::Result;
using QVN::Platform::Sha1Hex;

namespace {

// Gives each test a fresh temporary directory and a back end rooted in it. The helpers chain the
// calls a client makes: Save hands bytes and metadata over, SavedPath picks the written file out
// of the reply, and Load goes from a pair to its metadata and on to its bytes.
class StandaloneBackendTest : public ::testing::Test {
protected:
    StandaloneBackendTest()
        : storage_(std::make_unique<CloudStoragePlatformStandalone>(
              [this] { return Result<std::string>(temp_.path()); })) {}

    Result<std::string> Save(const CloudStorageMetadata& m, const std::string& bytes) {
        return storage_->SaveData(bytes.data(), m);
    }

    // The data file path of a successful save (its update response's version handle).
    std::string SavedPath(const CloudStorageMetadata& m, const std::string& bytes) {
        Result<std::string> reply = Save(m, bytes);
        EXPECT_TRUE(reply.ok()) << (reply.error ? reply.error->message : "");
        // EXPECT_TRUE does not stop the test, so a failed save returns an empty path here instead
        // of dereferencing a missing value.
        if (!reply.ok()) return std::string();
        return ParseText(*reply.value)["version_handle"].asString();
    }

    std::string Root() {
        Result<std::string> root = storage_->GetRootDirectory();
        EXPECT_TRUE(root.ok());
        return root.ok() ? *root.value : std::string();
    }

    // Reads a pair the way a client does: the "local" half of the metadata reply is turned back
    // into a record, and that record tells LoadData which file to open and what size to expect. An
    // error from either step is returned to the caller, so tests can check its text.
    Result<std::string> Load(const std::string& bucket, const std::string& key) {
        Result<std::string> metadata = storage_->RequestMetadata(bucket, key);
        if (!metadata.ok()) return metadata;
        Json::Value local = ParseText(*metadata.value)["local"];
        CloudStorageMetadata m;
        EXPECT_TRUE(m.deserialize(local));
        std::vector<uint8_t> buffer;
        Result<bool> loaded = storage_->LoadData(&buffer, m);
        if (!loaded.ok()) return Result<std::string>::FromError(std::move(loaded));
        return Result<std::string>(std::string(buffer.begin(), buffer.end()));
    }

    // Must stay declared before storage_: members are destroyed in reverse order, so the back end
    // cleans up its folder while the temporary directory still exists. The callback given to the
    // back end also reads this member.
    PrivateTempDir temp_;
    // Held by pointer so that a test can destroy the back end early and look at what is left on
    // disk.
    std::unique_ptr<CloudStoragePlatformStandalone> storage_;
};

}  // namespace

// A save writes the data file and its ".meta" line under the private folder; metadata, loads
// and the update response describe it; modes are 0700 for the folder and 0600 for the files.
TEST_F(StandaloneBackendTest, SaveMetadataAndLoad) {
    // The explicit length keeps the zero byte and what follows: 4 + 1 + 4 = 9. Built from the
    // literal alone, the string would end after "save", and the test would no longer show that
    // data is handled as binary.
    const std::string bytes("save\0data", 9);
    const CloudStorageMetadata m = SaveMetadata("slots", "slot/1", bytes, 1700000000123, -5, "x");
    Result<std::string> reply = Save(m, bytes);
    ASSERT_TRUE(reply.ok()) << reply.error->message;

    const std::string root = Root();
    const std::string prefix = temp_.path() + "/CloudStorageTemp_";
    // Demands at least one digit between the prefix and the closing slash. Without it, the substr
    // length below could wrap around and hex[0] would have no digit to look at.
    ASSERT_GT(root.size(), prefix.size() + 1);
    EXPECT_EQ(root.substr(0, prefix.size()), prefix);
    EXPECT_EQ(root.back(), '/');
    const std::string hex = root.substr(prefix.size(), root.size() - prefix.size() - 1);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << root;
    EXPECT_NE(hex[0], '0') << "no leading zeros";
    // root already ends in a slash, so the expected path has two in a row. The comparisons below
    // are textual, so the reply and the metadata must spell the path in just this way. The key
    // appears as the SHA-1 of its 6 bytes, which keeps its slash out of the file name.
    const std::string path = root + "/slots-" + Sha1Hex("slot/1", 6) + "-1700000000123";
    EXPECT_EQ(*reply.value, R"({"bucket":"slots","key":"slot/1","status":"OK","version_handle":")" +
                                path + "\"}\n");
    EXPECT_EQ(ReadFile(path), bytes);
    // The stored line has save_time in seconds only; the milliseconds survive in the file name.
    // The members stand in alphabetical order because JsonCpp keeps object members sorted, so the
    // text can be compared as a whole.
    EXPECT_EQ(ReadFile(path + ".meta"),
              R"({"bucket":"slots","checksum":")" + m.checksum_ +
                  R"(","counter":-5,"data_size":9,"extra_data":"x","file_path":")" + path +
                  R"(","key":"slot/1","save_time":1700000000})" + "\n");
    EXPECT_EQ(Mode(root), 0700u);
    EXPECT_EQ(Mode(path), 0600u);
    EXPECT_EQ(Mode(path + ".meta"), 0600u);
    // No temporary file stays behind.
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        (void)entry;
        ++entries;
    }
    // One data file and its ".meta" companion.
    EXPECT_EQ(entries, 2u);

    Result<std::string> metadata = storage_->RequestMetadata("slots", "slot/1");
    ASSERT_TRUE(metadata.ok());
    ASSERT_EQ(metadata.value->back(), '\n');
    const Json::Value both = ParseText(*metadata.value);
    const Json::Value& local = both["local"];
    EXPECT_EQ(local["status"].asString(), "IN_SYNC");
    // The version handle is the data file's path, the same value that the save's reply carried.
    EXPECT_EQ(local["version_handle"].asString(), path);
    EXPECT_EQ(local["file_path"].asString(), path);
    EXPECT_EQ(local["counter"].asInt64(), -5);
    EXPECT_FALSE(local.isMember("save_time_ms"));
    // The standalone back end has no remote copy to describe. This half repeats the pair and the
    // status and fills the rest with zeros and empty strings, so a reader finds the same fields in
    // both halves.
    const Json::Value& remote = both["remote"];
    EXPECT_EQ(remote["bucket"].asString(), "slots");
    EXPECT_EQ(remote["key"].asString(), "slot/1");
    EXPECT_EQ(remote["status"].asString(), "IN_SYNC");
    for (const char* number : {"data_size", "counter", "save_time"}) {
        EXPECT_EQ(remote[number].asInt64(), 0) << number;
    }
    for (const char* text : {"extra_data", "version_handle", "checksum", "file_path"}) {
        EXPECT_EQ(remote[text].asString(), "") << text;
    }

    Result<std::string> loaded = Load("slots", "slot/1");
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(*loaded.value, bytes);
}

// An empty save is a real save, not an absent one. Comparing the data file with "" would also pass
// if it were missing, so it is the successful Load that shows the file can be opened.
TEST_F(StandaloneBackendTest, ZeroByteSave) {
    const std::string path = SavedPath(SaveMetadata("b", "k", "", 1000), "");
    EXPECT_EQ(ReadFile(path), "");
    EXPECT_EQ(ParseText(ReadFile(path + ".meta"))["data_size"].asUInt(), 0u);
    Result<std::string> loaded = Load("b", "k");
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(*loaded.value, "");
}

// Two saves of one pair in the same millisecond: the second fails, the first stays whole.
TEST_F(StandaloneBackendTest, SecondSaveInTheSameMillisecondFails) {
    const std::string path = SavedPath(SaveMetadata("b", "k", "first", 5000), "first");
    // The file name is made of bucket, key hash and milliseconds, so both saves aim at the same
    // name. Their bytes differ, which would make an overwrite visible in the checks below.
    Result<std::string> second = Save(SaveMetadata("b", "k", "second", 5000), "second");
    ExpectError(second.error.get(),
                "Save file already exists. You may be trying trying to write the same save "
                "multiple times per millisecond.");
    EXPECT_EQ(ReadFile(path), "first");
    EXPECT_TRUE(Exists(path + ".meta"));
    EXPECT_EQ(*Load("b", "k").value, "first");
}

// The newer save is the one that metadata, loads and deletes see; the older stays on disk until
// the back end goes.
TEST_F(StandaloneBackendTest, NewerSaveWinsAndDeleteRemovesOnlyIt) {
    const std::string older = SavedPath(SaveMetadata("b", "k", "old", 1000), "old");
    const std::string newer = SavedPath(SaveMetadata("b", "k", "new!", 2000), "new!");
    EXPECT_EQ(*Load("b", "k").value, "new!");

    Result<std::string> deleted = storage_->DeleteData("b", "k");
    ASSERT_TRUE(deleted.ok());
    EXPECT_EQ(*deleted.value, R"({"bucket":"b","key":"k","status":"OK","version_handle":""})"
                              "\n");
    EXPECT_FALSE(Exists(newer));
    EXPECT_FALSE(Exists(newer + ".meta"));
    EXPECT_TRUE(Exists(older));
    // Deleting the newest save does not bring the older one back: the pair is unknown from here
    // on, although the older file is still on disk.
    ExpectError(storage_->RequestMetadata("b", "k").error.get(), "No bucket/key combo found.");

    // The path has to be fetched before reset(), since afterwards there is no back end to ask.
    // Destruction then removes the superseded save as well, which leaves the folder empty and lets
    // it go too.
    const std::string root = Root();
    storage_.reset();
    EXPECT_FALSE(Exists(older));
    EXPECT_FALSE(Exists(older + ".meta"));
    EXPECT_FALSE(Exists(root));
}

// The reply is the same as for a delete that removed something, so a caller cannot tell the two
// apart by it.
TEST_F(StandaloneBackendTest, DeleteOfAPairNeverSavedAnswersOk) {
    Result<std::string> deleted = storage_->DeleteData("none", "k");
    ASSERT_TRUE(deleted.ok());
    EXPECT_EQ(*deleted.value, R"({"bucket":"none","key":"k","status":"OK","version_handle":""})"
                              "\n");
}

// A listing holds exactly the bucket asked for, in key order; buckets that share a prefix or
// split differently between bucket and key stay apart.
TEST_F(StandaloneBackendTest, BucketListingMatchesTheBucketExactly) {
    // Key "2" is saved before "1" so that key order differs from the order of saving. The last two
    // saves probe the split: "a/b" with "c" and "a" with "b/c" would both read "a/b/c" if bucket
    // and key were simply joined by a slash.
    SavedPath(SaveMetadata("a", "2", "x", 1000), "x");
    SavedPath(SaveMetadata("a", "1", "x", 1000), "x");
    SavedPath(SaveMetadata("ab", "1", "x", 1000), "x");
    SavedPath(SaveMetadata("a/b", "c", "abc", 1000), "abc");
    SavedPath(SaveMetadata("a", "b/c", "a-bc", 1000), "a-bc");

    auto keysOf = [&](const std::string& bucket) {
        Result<std::string> reply = storage_->RequestBucketMetadata(bucket);
        EXPECT_TRUE(reply.ok());
        std::vector<std::string> keys;
        const Json::Value parsed = ParseText(*reply.value);
        for (const Json::Value& record : parsed["data"]) {
            EXPECT_EQ(record["bucket"].asString(), bucket);
            EXPECT_EQ(record["status"].asString(), "IN_SYNC");
            keys.push_back(record["key"].asString());
        }
        return keys;
    };
    EXPECT_EQ(keysOf("a"), (std::vector<std::string>{"1", "2", "b/c"}));
    EXPECT_EQ(keysOf("ab"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(keysOf("a/b"), (std::vector<std::string>{"c"}));
    // A bucket without saves gives a successful empty list, whereas RequestMetadata for an unknown
    // pair is an error.
    EXPECT_EQ(*storage_->RequestBucketMetadata("nothing").value, "{\"data\":[]}\n");
    EXPECT_EQ(*Load("a/b", "c").value, "abc");
    EXPECT_EQ(*Load("a", "b/c").value, "a-bc");
}

// No bucket or key text changes the folder written: every save is one file name directly in
// the private folder, and the bucket stays verbatim in the metadata.
TEST_F(StandaloneBackendTest, BucketsAndKeysNeverLeaveTheFolder) {
    // Covers parent steps, both kinds of slash, an absolute path, control characters, a space, a
    // non-ASCII letter and percent signs. "%2F" is there because it already looks like an encoded
    // slash.
    const std::vector<std::string> buckets = {"../escape",   "..",   "a/b", "a\\b",   "/abs",
                                              "ctl\x01\x1f", "100%", "%2F", "sp ace", "ü"};
    const std::string root = Root();
    // Raised before each save, so the 10 buckets times 3 keys get the times 1001 to 1030 and no
    // two names can clash over the millisecond.
    uint64_t ms = 1000;
    for (const std::string& bucket : buckets) {
        SCOPED_TRACE(bucket);
        for (const std::string key : {"../k", "k\\..\\x", "/"}) {
            const std::string path = SavedPath(SaveMetadata(bucket, key, "v", ++ms), "v");
            ASSERT_FALSE(path.empty());
            // equivalent() asks the file system whether both paths are the same folder, so doubled
            // slashes or links in the temporary path do not matter.
            EXPECT_TRUE(
                std::filesystem::equivalent(std::filesystem::path(path).parent_path(), root));
            const std::string name = std::filesystem::path(path).filename().string();
            EXPECT_EQ(name, CloudStoragePlatformBase::EncodeBucketForFileName(bucket) + "-" +
                                Sha1Hex(key.data(), key.size()) + "-" + std::to_string(ms));
            EXPECT_EQ(name.find_first_of("/\\"), std::string::npos);
            EXPECT_EQ(ParseText(ReadFile(path + ".meta"))["bucket"].asString(), bucket);
            EXPECT_EQ(*Load(bucket, key).value, "v");
        }
    }
    // The slash becomes %2F, the backslash %5C and the percent sign %25, while dots stay. Because
    // the percent sign is itself encoded, a bucket named "%2F" cannot produce the same file name
    // as one named "/". Dots are harmless once no separator is left beside them.
    EXPECT_EQ(CloudStoragePlatformBase::EncodeBucketForFileName("a/b\\..%"), "a%2Fb%5C..%25");
    // Nothing was written above the private folder.
    for (const auto& entry : std::filesystem::directory_iterator(temp_.path())) {
        // Directory entries come without a closing slash and root has one, hence the added "/".
        // Any second entry beside the private folder would fail here.
        EXPECT_EQ(entry.path().string() + "/", root);
    }
}

// Loads check the stored length against the metadata; a file of 2 GiB or more never passes
// (its length reads as a negative 32-bit number).
TEST_F(StandaloneBackendTest, LoadSizeChecks) {
    // The file is cut from 5 bytes to 3 behind the back end's back, while its metadata still says
    // 5.
    const std::string path = SavedPath(SaveMetadata("b", "k", "12345", 1000), "12345");
    WriteFile(path, "123");
    ExpectError(Load("b", "k").error.get(),
                "Failed file size check (found 3 expected 5) on " + path);

    // This record never goes through SaveData; size and path are set by hand. The file gets
    // exactly the stated length, 0x80000000 = 2147483648, and is still refused, because as a
    // signed 32-bit number that length is -2147483648.
    CloudStorageMetadata big = SaveMetadata("b", "big", "", 1000);
    big.data_size_ = 0x80000000u;
    big.file_path_ = temp_.path() + "/sparse";
    WriteFile(big.file_path_, "");
    // Extending the file by truncate leaves a hole, so on file systems with sparse files the test
    // does not need 2 GiB of disk.
    ASSERT_EQ(::truncate(big.file_path_.c_str(), 0x80000000LL), 0);
    std::vector<uint8_t> buffer;
    ExpectError(
        storage_->LoadData(&buffer, big).error.get(),
        "Failed file size check (found -2147483648 expected 2147483648) on " + big.file_path_);

    // The expected size is 0, yet the answer is the open error: a missing file is not taken for an
    // empty one.
    CloudStorageMetadata missing = SaveMetadata("b", "gone", "", 1000);
    missing.file_path_ = temp_.path() + "/gone";
    ExpectError(storage_->LoadData(&buffer, missing).error.get(),
                "Failed to open " + missing.file_path_);
}

TEST_F(StandaloneBackendTest, MetadataFileFailures) {
    const std::string path = SavedPath(SaveMetadata("b", "k", "x", 1000), "x");
    struct Case {
        const char* content;  // null: no file
        const char* error;
    };
    // The last two texts are valid JSON but not objects, and they get the same error as text that
    // does not parse.
    const Case cases[] = {
        {nullptr, "Failed to open metadata file"},
        {"not json", "Failed to json parse local metadata file"},
        {"[1, 2]", "Failed to json parse local metadata file"},
        {"7", "Failed to json parse local metadata file"},
    };
    for (const Case& c : cases) {
        // The file goes first, so the null case really has none and no case sees text from an
        // earlier one. The pair stays known to the back end throughout; the answers change because
        // the metadata is read from disk on each request.
        SCOPED_TRACE(c.content ? c.content : "(missing)");
        ::unlink((path + ".meta").c_str());
        if (c.content != nullptr) WriteFile(path + ".meta", c.content);
        ExpectError(storage_->RequestMetadata("b", "k").error.get(), c.error);
        // One unreadable record fails the whole listing; it is not skipped.
        ExpectError(storage_->RequestBucketMetadata("b").error.get(), c.error);
    }
    // Comments are allowed and the text ends at its first zero byte.
    WriteFile(path + ".meta", std::string("/* c */ {\"key\": \"k\"}\0garbage", 29));
    // The text written holds 20 bytes of comment and JSON, then the zero byte and the garbage. It
    // has no version_handle, so the value checked below is filled in from the path passed here.
    Result<Json::Value> record = CloudStoragePlatformBase::ReadLocalMetadata(path);
    ASSERT_TRUE(record.ok());
    EXPECT_EQ((*record.value)["key"].asString(), "k");
    EXPECT_EQ((*record.value)["version_handle"].asString(), path);
}

// A save whose second file cannot be written removes the first and reports the failure.
TEST_F(StandaloneBackendTest, FailedSaveLeavesNothingBehind) {
    // Asking for the root first makes the private folder exist, so the obstacle can be placed in
    // it before the save. The save's file name can be worked out ahead because it depends only on
    // bucket, key and time.
    const std::string root = Root();
    const CloudStorageMetadata m = SaveMetadata("b", "k", "data", 4242);
    const std::string path = root + "/b-" + Sha1Hex("k", 1) + "-4242";
    ASSERT_TRUE(std::filesystem::create_directory(path + ".meta"));  // blocks the rename
    ExpectError(Save(m, "data").error.get(), "Failed to open " + path + ".meta");
    EXPECT_FALSE(Exists(path));
    // A failed save is not remembered either; otherwise this request would find the pair and then
    // fail on its metadata file.
    ExpectError(storage_->RequestMetadata("b", "k").error.get(), "No bucket/key combo found.");
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);  // only the blocking folder
}

TEST_F(StandaloneBackendTest, ResolutionIsNotImplemented) {
    ExpectError(storage_->NotifyResolution("b", "k", "remote", true).error.get(),
                "Not implemented for Standalone Platform");
}

// The private folder: made once per back end, a new one for each back end; failures of the
// temporary directory are returned and asked again next time.
TEST(StandaloneBackendRoot, FolderPerBackEndAndFailures) {
    PrivateTempDir temp;
    int asked = 0;
    bool fail = true;
    CloudStoragePlatformStandalone storage([&] {
        ++asked;
        if (fail) return Result<std::string>(Error(1, "GetTempPath failed.", -1, ""));
        // The closing slash tests the joining of paths: the folder's path must not contain "//"
        // whether or not the temporary directory ends in a slash.
        return Result<std::string>(temp.path() + "/");
    });
    ExpectError(storage.GetRootDirectory().error.get(), "GetTempPath failed.");
    fail = false;
    Result<std::string> root = storage.GetRootDirectory();
    ASSERT_TRUE(root.ok());
    EXPECT_EQ(*storage.GetRootDirectory().value, *root.value);
    // Three calls but two questions: the first fails and is not remembered, the second succeeds,
    // and the third is answered from the folder already made.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(root.value->find("//"), std::string::npos);

    // Shares the temporary directory with the first back end, so the folder name itself has to
    // differ.
    CloudStoragePlatformStandalone other([&] { return Result<std::string>(temp.path()); });
    EXPECT_NE(*other.GetRootDirectory().value, *root.value);

    // "missing" does not exist, and a folder is made one level deep only, without its parents, so
    // creation fails.
    CloudStoragePlatformStandalone nowhere(
        [&] { return Result<std::string>(temp.path() + "/missing/deeper"); });
    ExpectError(nowhere.GetRootDirectory().error.get(), "_mkdir failed.");
}

// The folder goes with the back end only when nothing foreign is left in it.
TEST(StandaloneBackendRoot, DestructionKeepsForeignFiles) {
    PrivateTempDir temp;
    std::string root;
    {
        // The inner block ends the back end's life before the check. root is declared outside it
        // because the path is still needed afterwards.
        CloudStoragePlatformStandalone storage([&] { return Result<std::string>(temp.path()); });
        root = *storage.GetRootDirectory().value;
        // The back end did not write this file and leaves it alone. That the file is still there
        // also shows that its folder was kept.
        WriteFile(root + "foreign", "x");
    }
    EXPECT_TRUE(Exists(root + "foreign"));
}

TEST(StandaloneBackendRoot, SystemTempDirectoryFollowsTmpdir) {
    // The program's environment points TMPDIR at a private folder (see the export tests).
    Result<std::string> dir = CloudStoragePlatformStandalone::SystemTempDirectory();
    ASSERT_TRUE(dir.ok());
    // Holds in either environment: a set TMPDIR is returned as it stands, and "/tmp" is the
    // fallback when it is unset.
    EXPECT_EQ(*dir.value, std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
}
