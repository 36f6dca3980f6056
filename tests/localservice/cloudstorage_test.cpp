// The cloud storage of local-service mode, reached through the back end's service client, against
// the stand-in service.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/helpers.h"
#include "features/cloudstorage/cloudstorageplatformintegration.h"
#include "localservice/localservicefixture.h"
#include "localservice/windowsplatform.h"
#include "support/privatetempdir.h"
#include "tests/features/cloudstorage/cloudstoragetesthelpers.h"

using namespace QVNTest;
using CloudStorageTest::ReadFile;
using CloudStorageTest::SaveMetadata;

namespace {

// Common start of the service's request names for cloud storage; the tests append the operation.
const std::string kPrefix = "/platform_plugin/cloud_storage/";

// The same reply serves for notify_write and delete_data. The save test looks for "v1" to see that
// the service's reply is what SaveData returns.
Json::Value UpdateResponse() {
    return Parsed(R"({"bucket": "b", "key": "k", "status": "OK", "version_handle": "v1"})");
}

}  // namespace

class LocalServiceCloudStorage : public LocalServiceTest {};

TEST_F(LocalServiceCloudStorage, SaveLoadListAndDeleteThroughTheService) {
    PrivateTempDir temp;
    // The service chooses the folder for saved files and returns it in "value". Pointing it at the
    // temporary directory lets the test find the file.
    Json::Value path(Json::objectValue);
    path["value"] = temp.path();
    StartService(Script()
                     .Answer(kPrefix + "request_path", path)
                     .Answer(kPrefix + "notify_write", UpdateResponse())
                     .Answer(kPrefix + "request_bucket_metadata",
                             Parsed(R"({"data": [{"bucket": "b", "key": "k"}]})"))
                     .Answer(kPrefix + "delete_data", UpdateResponse())
                     .On(kPrefix + "request_metadata", {ErrorResponse(20003, "no such blob")}));
    QVN::Platform::WindowsPlatform platform(kAppId, "Native");
    QVN::Platform::CloudStoragePlatformIntegration* storage = platform.GetCloudStoragePlatform();

    const std::string bytes = "saved bytes";
    const QVN::Platform::CloudStorageMetadata metadata =
        SaveMetadata("b", "k", bytes, 1700000000456, 3, "ex");
    QVN::Platform::Result<std::string> saved = storage->SaveData(bytes.data(), metadata);
    ASSERT_TRUE(saved.ok()) << saved.error->message;
    EXPECT_EQ(Parsed(*saved.value)["version_handle"].asString(), "v1");
    // The file name is the bucket, the SHA-1 of the key in hex and the timestamp from the
    // metadata, joined by dashes. The key itself does not appear in it.
    const std::string file =
        temp.path() + "/b-" + QVN::Platform::Sha1Hex("k", 1) + "-1700000000456";
    EXPECT_EQ(ReadFile(file), bytes);
    // The bytes are written to the folder by this process; the service is told where the file
    // lies. OnlyData also serves to pick out the one request of that name.
    const Json::Value write = OnlyData(kPrefix + "notify_write");
    EXPECT_EQ(write["file_path"].asString(), file);
    EXPECT_EQ(write["location"].asString(), "LOCAL");
    // The folder was asked for once during the save.
    EXPECT_EQ(Received(kPrefix + "request_path").size(), 1u);

    // LoadData finds the file through file_path_, which the metadata used for saving did not have,
    // so a copy is completed with the path.
    QVN::Platform::CloudStorageMetadata stored = metadata;
    stored.file_path_ = file;
    std::vector<uint8_t> loaded;
    ASSERT_TRUE(storage->LoadData(&loaded, stored).ok());
    EXPECT_EQ(std::string(loaded.begin(), loaded.end()), bytes);

    // The reply's data comes back as JSON text without spaces and with a trailing newline, so the
    // comparison includes both.
    EXPECT_EQ(*storage->RequestBucketMetadata("b").value,
              "{\"data\":[{\"bucket\":\"b\",\"key\":\"k\"}]}\n");
    EXPECT_EQ(OnlyData(kPrefix + "request_bucket_metadata")["bucket"].asString(), "b");
    EXPECT_TRUE(storage->DeleteData("b", "k").ok());

    QVN::Platform::Result<std::string> metadataReply = storage->RequestMetadata("b", "k");
    ASSERT_FALSE(metadataReply.ok());
    // The service's own code and message pass through unchanged. No HTTP request is involved, and
    // httpCode is -1.
    EXPECT_EQ(metadataReply.error->code, 20003);
    EXPECT_EQ(metadataReply.error->message, "no such blob");
    EXPECT_EQ(metadataReply.error->httpCode, -1);
}

TEST_F(LocalServiceCloudStorage, WithoutTheServiceSavesFailAndSyncIsQuiet) {
    PrivateTempDir temp;
    QVN::Platform::WindowsPlatform platform(kAppId, "Native");
    QVN::Platform::CloudStoragePlatformIntegration* storage = platform.GetCloudStoragePlatform();
    QVN::Platform::Result<std::string> saved =
        storage->SaveData("x", SaveMetadata("b", "k", "x", 1000));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error->message, "Wex not connected");
    // There is no result to check: the call only has to return quietly without a service.
    storage->Sync();

    // The folder is asked for again once the service is there.
    Json::Value path(Json::objectValue);
    path["value"] = temp.path();
    StartService(Script()
                     .Answer(kPrefix + "request_path", path)
                     .Answer(kPrefix + "notify_write", UpdateResponse()));
    // The same storage object is used again, so the earlier failure to get a folder must not have
    // been remembered. The new timestamp, 2000 instead of 1000, makes this a save of its own.
    EXPECT_TRUE(storage->SaveData("x", SaveMetadata("b", "k", "x", 2000)).ok());
    storage->Sync();
    // Exactly one: the Sync made without the service was dropped and not kept for later delivery.
    EXPECT_EQ(Received(kPrefix + "sync").size(), 1u);
}
