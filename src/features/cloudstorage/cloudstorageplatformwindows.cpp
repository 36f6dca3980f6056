/*
 * Carries out cloud storage operations by turning each into one named request to the local service
 * and blocking until the reply arrives. Five of the operations build a small JSON object and go
 * through Send, which maps a failure to this layer's Error and a payload to text; Sync and
 * GetRootDirectory call the service themselves. A delete holds the mutex of its bucket and key
 * while it waits, and rootMutex_ guards the save folder that GetRootDirectory keeps between calls.
 */
#include "features/cloudstorage/cloudstorageplatformwindows.h"

#include "base/json.h"

namespace QVN {
namespace Platform {

namespace {

const char kRequestBucketMetadata[] = "/platform_plugin/cloud_storage/request_bucket_metadata";
const char kRequestMetadata[] = "/platform_plugin/cloud_storage/request_metadata";
const char kDeleteData[] = "/platform_plugin/cloud_storage/delete_data";
const char kNotifyResolution[] = "/platform_plugin/cloud_storage/notify_resolution";
const char kSync[] = "/platform_plugin/cloud_storage/sync";
const char kRequestPath[] = "/platform_plugin/cloud_storage/request_path";
const char kNotifyWrite[] = "/platform_plugin/cloud_storage/notify_write";

// The service's Error as this layer reports it.
Error ServiceError(const Error& error) {
    return Error(error.code, error.message, -1, std::string());
}

Json::Value BucketAndKey(const std::string& bucket, const std::string& key) {
    Json::Value data(Json::objectValue);
    data["bucket"] = bucket;
    data["key"] = key;
    return data;
}

}  // namespace

// Sends nothing yet. The "Uninitialized" error in rootDirectory_ is what GetRootDirectory takes to
// mean that no folder is known.
CloudStoragePlatformWindows::CloudStoragePlatformWindows(LocalServiceRequester* service)
    : service_(service), rootDirectory_(LayerError("Uninitialized")) {}

CloudStoragePlatformWindows::~CloudStoragePlatformWindows() = default;

// ok() tells which of the two pointers, error or value, may be dereferenced, so it is tested
// first. A payload with the single member "key" set to "a" comes back as {"key":"a"} followed by
// the line feed.
Result<std::string> CloudStoragePlatformWindows::Send(const char* requestName,
                                                      const Json::Value& requestData) {
    Result<Json::Value> reply = service_->SendRequestSync(requestName, requestData);
    if (!reply.ok()) return Result<std::string>(ServiceError(*reply.error));
    return Result<std::string>(WriteJsonCompact(*reply.value) + "\n");
}

Result<std::string> CloudStoragePlatformWindows::RequestBucketMetadata(const std::string& bucket) {
    Json::Value data(Json::objectValue);
    data["bucket"] = bucket;
    return Send(kRequestBucketMetadata, data);
}

Result<std::string> CloudStoragePlatformWindows::RequestMetadata(const std::string& bucket,
                                                                 const std::string& key) {
    return Send(kRequestMetadata, BucketAndKey(bucket, key));
}

Result<std::string> CloudStoragePlatformWindows::DeleteData(const std::string& bucket,
                                                            const std::string& key) {
    // Held until Send has returned, so other work that takes this pair's mutex waits for the
    // service's answer as well.
    std::lock_guard<std::mutex> keyLock(GetKeyMutex(bucket, key));
    return Send(kDeleteData, BucketAndKey(bucket, key));
}

Result<std::string> CloudStoragePlatformWindows::NotifyResolution(const std::string& bucket,
                                                                  const std::string& key,
                                                                  const std::string& remoteHandle,
                                                                  bool keepRemote) {
    Json::Value data = BucketAndKey(bucket, key);
    data["remote"] = remoteHandle;
    data["location"] = keepRemote ? "REMOTE" : "LOCAL";
    return Send(kNotifyResolution, data);
}

// The payload is JSON null here, not the empty object that GetRootDirectory sends.
void CloudStoragePlatformWindows::Sync() {
    (void)service_->SendRequestSync(kSync, Json::Value(Json::nullValue));
}

Result<std::string> CloudStoragePlatformWindows::GetRootDirectory() {
    // Held across the request too: if two threads need the folder at once, one asks and the other
    // waits, then finds the stored answer.
    std::lock_guard<std::mutex> lock(rootMutex_);
    if (rootDirectory_.ok()) return rootDirectory_;
    Result<std::string> path =
        service_->SendRequestSyncString(kRequestPath, Json::Value(Json::objectValue));
    // Leaves rootDirectory_ an error, so the ok() test above fails again on the next call and the
    // service is asked anew.
    if (!path.ok()) return Result<std::string>(ServiceError(*path.error));
    rootDirectory_ = std::move(path);
    return rootDirectory_;
}

Result<std::string> CloudStoragePlatformWindows::NotifyWrite(const std::string& dataFilePath,
                                                             const CloudStorageMetadata& metadata) {
    Json::Value data = BucketAndKey(metadata.bucket_, metadata.key_);
    // The casts pick Json::Value's integer constructor by width and sign: the counter may be
    // negative, the size and time may not. Of the two save times, save_time_ms_ is not sent.
    data["data_size"] = Json::UInt(metadata.data_size_);
    data["counter"] = Json::Int64(metadata.counter_);
    data["extra_data"] = metadata.extra_data_;
    data["save_time"] = Json::UInt64(metadata.save_time_);
    data["file_path"] = dataFilePath;
    data["checksum"] = metadata.checksum_;
    data["location"] = "LOCAL";
    return Send(kNotifyWrite, data);
}

}  // namespace Platform
}  // namespace QVN
