#pragma once

#include <mutex>
#include <string>

#include "features/cloudstorage/cloudstorageplatformbase.h"
#include "features/cloudstorage/localservicerequester.h"

namespace QVN {
namespace Platform {

// The cloud storage of local-service mode: the service says where to write (the user's save
// folder), what the metadata is and what follows a write, a delete or a resolution; this object
// only writes and reads the files (through the base). Every operation blocks its thread until
// the service answers. A service Error comes back with its code and message, HTTP status -1
// and no displayable message; a payload comes back as compact JSON and a line feed.
class CloudStoragePlatformWindows : public CloudStoragePlatformBase {
public:
    // `service` is not owned and outlives this object.
    explicit CloudStoragePlatformWindows(LocalServiceRequester* service);
    ~CloudStoragePlatformWindows() override;

    Result<std::string> RequestBucketMetadata(const std::string& bucket) override;
    Result<std::string> RequestMetadata(const std::string& bucket, const std::string& key) override;
    // Sent while holding the pair's mutex.
    Result<std::string> DeleteData(const std::string& bucket, const std::string& key) override;
    // "location" "REMOTE" when `keepRemote`, else "LOCAL".
    Result<std::string> NotifyResolution(const std::string& bucket, const std::string& key,
                                         const std::string& remoteHandle, bool keepRemote) override;
    // Asks the service to synchronise; its answer, error included, is ignored.
    void Sync() override;

    // The service's save folder, asked for once it is needed and kept once given; a failed
    // answer is asked again next time.
    Result<std::string> GetRootDirectory() override;

protected:
    Result<std::string> NotifyWrite(const std::string& dataFilePath,
                                    const CloudStorageMetadata& metadata) override;

private:
    Result<std::string> Send(const char* requestName, const Json::Value& requestData);

    LocalServiceRequester* service_;
    std::mutex rootMutex_;
    Result<std::string> rootDirectory_;
};

}  // namespace Platform
}  // namespace QVN
