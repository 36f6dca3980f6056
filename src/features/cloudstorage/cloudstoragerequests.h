#pragma once

// The cloud-storage requests. Each runs on a request worker (never the serial queue), calls one
// operation of the platform's cloud-storage back end (PlatformIntegration::
// GetCloudStoragePlatform) and posts exactly one message with its request id, except the user
// directory request, whose answer is the platform's to give. Every run is timed by a stopwatch
// named after its class (event "request_stopwatch").
//
// Errors made here have HTTP status -1 and no displayable message: "Malformed handle." (1),
// "Server response is not valid JSON." (10), "Handle does not match local or remote." (1),
// "Data is in conflict." (1), "Data has no file." (1). A platform without cloud storage answers
// "Not supported on this Platform." (-1). Back-end errors reach the host unchanged.

#include <cstdint>
#include <memory>
#include <string>

#include "models/cloudstorage.h"
#include "runtime/request.h"

namespace QVN {
namespace Platform {

// qvnMessage_CloudStorage_Delete with the back end's update response.
class CloudStorageDeleteRequest : public Request {
public:
    CloudStorageDeleteRequest(std::string bucket, std::string key)
        : bucket_(std::move(bucket)), key_(std::move(key)) {}
    void Execute(Context* context, qvnRequest requestId) override;

private:
    std::string bucket_;
    std::string key_;
};

// qvnMessage_CloudStorage_LoadBucketMetadata with the bucket's records.
class CloudStorageLoadBucketMetadataRequest : public Request {
public:
    explicit CloudStorageLoadBucketMetadataRequest(std::string bucket)
        : bucket_(std::move(bucket)) {}
    void Execute(Context* context, qvnRequest requestId) override;

private:
    std::string bucket_;
};

// qvnMessage_CloudStorage_LoadConflictMetadata with both records of the pair.
class CloudStorageLoadConflictMetadataRequest : public Request {
public:
    CloudStorageLoadConflictMetadataRequest(std::string bucket, std::string key)
        : bucket_(std::move(bucket)), key_(std::move(key)) {}
    void Execute(Context* context, qvnRequest requestId) override;

private:
    std::string bucket_;
    std::string key_;
};

// qvnMessage_CloudStorage_LoadMetadata with the pair's local record.
class CloudStorageLoadMetadataRequest : public Request {
public:
    CloudStorageLoadMetadataRequest(std::string bucket, std::string key)
        : bucket_(std::move(bucket)), key_(std::move(key)) {}
    void Execute(Context* context, qvnRequest requestId) override;

private:
    std::string bucket_;
    std::string key_;
};

// Loads the data of a pair (qvnMessage_CloudStorage_Load; refused while the local copy is in
// conflict) or of a version handle (qvnMessage_CloudStorage_LoadHandle): JSON text of an object
// with string members "bucket" and "key" equal, byte for byte, to the local or the remote
// version handle of that pair. Every message, errors included, has the form's type.
class CloudStorageLoadRequest : public Request {
public:
    CloudStorageLoadRequest(std::string bucket, std::string key, std::string handle, bool byHandle)
        : bucket_(std::move(bucket)),
          key_(std::move(key)),
          handle_(std::move(handle)),
          byHandle_(byHandle) {}
    void Execute(Context* context, qvnRequest requestId) override;

private:
    std::string bucket_;
    std::string key_;
    std::string handle_;
    bool byHandle_;
};

// qvnMessage_CloudStorage_ResolveKeepLocal (keepRemote 0) or _ResolveKeepRemote (1).
class CloudStorageResolveRequest : public Request {
public:
    CloudStorageResolveRequest(std::string bucket, std::string key, std::string remoteHandle,
                               int32_t keepRemote)
        : bucket_(std::move(bucket)),
          key_(std::move(key)),
          remoteHandle_(std::move(remoteHandle)),
          keepRemote_(keepRemote) {}
    void Execute(Context* context, qvnRequest requestId) override;

private:
    std::string bucket_;
    std::string key_;
    std::string remoteHandle_;
    int32_t keepRemote_;
};

// Saves the metadata's data_size_ bytes that the host passed, with the checksum set to their
// SHA-1; answers qvnMessage_CloudStorage_Save.
class CloudStorageSaveRequest : public Request {
public:
    // Copies the metadata's data_size_ bytes at `data` now: the host may reuse its buffer as
    // soon as the export returns.
    CloudStorageSaveRequest(const void* data, std::unique_ptr<CloudStorageMetadata> metadata)
        : data_(static_cast<const char*>(data),
                static_cast<const char*>(data) + metadata->data_size_),
          metadata_(std::move(metadata)) {}
    void Execute(Context* context, qvnRequest requestId) override;

private:
    std::string data_;
    std::unique_ptr<CloudStorageMetadata> metadata_;
};

// Hands a handler of qvnMessage_CloudStorage2_GetUserDirectoryPath to the platform, which
// answers it or drops it (standalone mode drops it: no message ever arrives).
class CloudStorage2GetUserDirectoryPathRequest : public Request {
public:
    void Execute(Context* context, qvnRequest requestId) override;
};

// The save's metadata as the export fills it: the arguments, empty checksum, file path and
// version handle, status UNKNOWN, and the save time in seconds and in milliseconds since 1970
// from one reading of the system clock.
std::unique_ptr<CloudStorageMetadata> MakeCloudStorageSaveMetadata(const std::string& bucket,
                                                                   const std::string& key,
                                                                   uint32_t dataSize,
                                                                   int64_t counter,
                                                                   const char* extraData);

}  // namespace Platform
}  // namespace QVN
