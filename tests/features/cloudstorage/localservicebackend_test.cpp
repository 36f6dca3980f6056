// The cloud storage of local-service mode against a scripted service: request names and data,
// replies, error mapping, the save folder and the files it writes.

#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "features/cloudstorage/cloudstorageplatformwindows.h"
#include "support/privatetempdir.h"
#include "tests/features/cloudstorage/cloudstoragetesthelpers.h"
#include "tests/features/cloudstorage/fakelocalservice.h"

using namespace CloudStorageTest;
using QVN::Platform::CloudStorageMetadata;
using QVN::Platform::CloudStoragePlatformWindows;
using QVN::Platform::Result;
using QVN::Platform::Sha1Hex;

namespace {

const std::string kPrefix = "/platform_plugin/cloud_storage/";

Json::Value Object(const char* json) {
    return ParseText(json);
}

Json::Value UpdateResponse(const std::string& versionHandle) {
    Json::Value reply(Json::objectValue);
    reply["bucket"] = "b";
    reply["key"] = "k";
    reply["status"] = "OK";
    reply["version_handle"] = versionHandle;
    return reply;
}

}  // namespace

// Each operation sends one request with its data and answers the payload as compact JSON and
// a line feed; a service error keeps its code and message, with HTTP status -1 and no
// displayable message.
TEST(LocalServiceBackend, RequestsRepliesAndErrors) {
    FakeLocalService service;
    CloudStoragePlatformWindows storage(&service);

    service.SetReply(kPrefix + "request_bucket_metadata", Object(R"([{"x": 1}])"));
    service.SetReply(kPrefix + "request_metadata", Object(R"({"local": {}, "remote": {}})"));
    service.SetReply(kPrefix + "delete_data", UpdateResponse(""));
    service.SetReply(kPrefix + "notify_resolution", UpdateResponse("v2"));

    EXPECT_EQ(*storage.RequestBucketMetadata("b").value, "[{\"x\":1}]\n");
    EXPECT_EQ(*storage.RequestMetadata("b", "k").value, "{\"local\":{},\"remote\":{}}\n");
    EXPECT_EQ(*storage.DeleteData("b", "k").value,
              "{\"bucket\":\"b\",\"key\":\"k\",\"status\":\"OK\",\"version_handle\":\"\"}\n");
    ASSERT_TRUE(storage.NotifyResolution("b", "k", "r1", true).ok());
    ASSERT_TRUE(storage.NotifyResolution("b", "k", "r2", false).ok());

    const auto sent = service.SentRequests();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].name, kPrefix + "request_bucket_metadata");
    EXPECT_EQ(QVN::Platform::WriteJsonCompact(sent[0].data), R"({"bucket":"b"})");
    EXPECT_EQ(sent[1].name, kPrefix + "request_metadata");
    EXPECT_EQ(QVN::Platform::WriteJsonCompact(sent[1].data), R"({"bucket":"b","key":"k"})");
    EXPECT_EQ(sent[2].name, kPrefix + "delete_data");
    EXPECT_EQ(QVN::Platform::WriteJsonCompact(sent[2].data), R"({"bucket":"b","key":"k"})");
    EXPECT_EQ(QVN::Platform::WriteJsonCompact(sent[3].data),
              R"({"bucket":"b","key":"k","location":"REMOTE","remote":"r1"})");
    EXPECT_EQ(QVN::Platform::WriteJsonCompact(sent[4].data),
              R"({"bucket":"b","key":"k","location":"LOCAL","remote":"r2"})");

    service.SetFailure(kPrefix + "request_metadata", 20003, "no such blob");
    ExpectError(storage.RequestMetadata("b", "k").error.get(), "no such blob", 20003);
}

// Sync sends JSON null and ignores the answer, failures included.
TEST(LocalServiceBackend, SyncIgnoresItsAnswer) {
    FakeLocalService service;
    CloudStoragePlatformWindows storage(&service);
    storage.Sync();
    service.SetFailure(kPrefix + "sync", 3, "down");
    storage.Sync();
    const auto sent = service.SentNamed(kPrefix + "sync");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[0].data.isNull());
}

// A save asks for the save folder (again after a failure, once after a success), writes both
// files there, then tells the service about the write and answers with its reply.
TEST(LocalServiceBackend, SaveAsksForTheFolderAndNotifiesTheWrite) {
    PrivateTempDir temp;
    FakeLocalService service;
    CloudStoragePlatformWindows storage(&service);
    const std::string bytes = "local bytes";

    service.SetFailure(kPrefix + "request_path", 1, "Wex not connected");
    ExpectError(storage.SaveData(bytes.data(), SaveMetadata("b", "k", bytes, 1000)).error.get(),
                "Wex not connected");

    Json::Value path(Json::objectValue);
    path["value"] = temp.path();
    service.SetReply(kPrefix + "request_path", path);
    service.SetAnswer(kPrefix + "notify_write", [](const Json::Value& data) {
        return Result<Json::Value>(UpdateResponse("v-" + data["file_path"].asString()));
    });
    const CloudStorageMetadata m = SaveMetadata("b", "k", bytes, 1700000000456, 12, "ex");
    Result<std::string> saved = storage.SaveData(bytes.data(), m);
    ASSERT_TRUE(saved.ok()) << saved.error->message;
    const std::string file = temp.path() + "/b-" + Sha1Hex("k", 1) + "-1700000000456";
    EXPECT_EQ(ParseText(*saved.value)["version_handle"].asString(), "v-" + file);
    EXPECT_EQ(ReadFile(file), bytes);
    EXPECT_EQ(ParseText(ReadFile(file + ".meta"))["file_path"].asString(), file);

    ASSERT_TRUE(storage.SaveData(bytes.data(), SaveMetadata("b", "k", bytes, 2000)).ok());
    EXPECT_EQ(service.SentNamed(kPrefix + "request_path").size(), 2u);
    const auto writes = service.SentNamed(kPrefix + "notify_write");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(QVN::Platform::WriteJsonCompact(writes[0].data),
              R"({"bucket":"b","checksum":")" + m.checksum_ +
                  R"(","counter":12,"data_size":11,"extra_data":"ex","file_path":")" + file +
                  R"(","key":"k","location":"LOCAL","save_time":1700000000})");
}

// When the service refuses the write, the files go again and the refusal is the answer.
TEST(LocalServiceBackend, RefusedWriteRemovesTheFiles) {
    PrivateTempDir temp;
    FakeLocalService service;
    CloudStoragePlatformWindows storage(&service);
    Json::Value path(Json::objectValue);
    path["value"] = temp.path();
    service.SetReply(kPrefix + "request_path", path);
    service.SetFailure(kPrefix + "notify_write", 7, "quota exceeded");
    ExpectError(storage.SaveData("x", SaveMetadata("b", "k", "x", 3000)).error.get(),
                "quota exceeded", 7);
    const std::string file = temp.path() + "/b-" + Sha1Hex("k", 1) + "-3000";
    EXPECT_FALSE(Exists(file));
    EXPECT_FALSE(Exists(file + ".meta"));
}
