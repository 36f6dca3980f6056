#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "models/cloudstorage.h"

namespace QVN {
namespace Platform {

// The storage behind the cloud-storage requests. Each platform back end hands out one
// (PlatformIntegration::GetCloudStoragePlatform) and owns it.
//
// The texts are JSON:
//  - a metadata record: an object with "bucket", "checksum", "counter", "data_size",
//    "extra_data", "file_path", "key", "save_time", "status" (a data-status name) and
//    "version_handle" (optionally "save_time_ms");
//  - the records of a bucket: an object whose "data" member is the array of records (the
//    local service may also answer the bare array);
//  - the metadata of one blob: an object with the records "local" and "remote";
//  - an update response: an object with "bucket", "key", "status" (an update-status name) and
//    "version_handle".
//
// Operations run on several request workers at once, and Sync on a host thread too.
class CloudStoragePlatformIntegration {
public:
    virtual ~CloudStoragePlatformIntegration() = default;

    virtual Result<std::string> RequestBucketMetadata(const std::string& bucket) = 0;
    virtual Result<std::string> RequestMetadata(const std::string& bucket,
                                                const std::string& key) = 0;
    // Fills `buffer` with the bytes of the file that `metadata` describes, once the file is
    // found to hold metadata.data_size_ bytes: no memory is taken for a size the file does not
    // have.
    virtual Result<bool> LoadData(std::vector<uint8_t>* buffer,
                                  const CloudStorageMetadata& metadata) = 0;
    // Stores metadata.data_size_ bytes of `data`; data size and checksum are set.
    virtual Result<std::string> SaveData(const void* data,
                                         const CloudStorageMetadata& metadata) = 0;
    virtual Result<std::string> DeleteData(const std::string& bucket, const std::string& key) = 0;
    virtual Result<std::string> NotifyResolution(const std::string& bucket, const std::string& key,
                                                 const std::string& remoteHandle,
                                                 bool keepRemote) = 0;
    virtual void Sync() = 0;

protected:
    CloudStoragePlatformIntegration() = default;
    CloudStoragePlatformIntegration(const CloudStoragePlatformIntegration&) = delete;
    CloudStoragePlatformIntegration& operator=(const CloudStoragePlatformIntegration&) = delete;
};

}  // namespace Platform
}  // namespace QVN
