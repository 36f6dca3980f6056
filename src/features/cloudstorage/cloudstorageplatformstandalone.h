#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "features/cloudstorage/cloudstorageplatformbase.h"

namespace QVN {
namespace Platform {

// The cloud storage of standalone mode: the saves of this object live in a fresh private
// folder (mode 0700) under the temporary directory and go when the object does. There is no
// cloud: the remote version is always empty, conflicts never arise and resolutions fail.
//
// Tables key on the (bucket, key) pair; a bucket listing holds exactly that bucket's saves.
class CloudStoragePlatformStandalone : public CloudStoragePlatformBase {
public:
    // Where the private folder is made: a directory path (a trailing "/" is optional) or an
    // Error, which the operation that needed the folder returns.
    using TempDirectorySource = std::function<Result<std::string>()>;

    // `tempDirectory` null: SystemTempDirectory.
    explicit CloudStoragePlatformStandalone(TempDirectorySource tempDirectory = nullptr);
    // Removes every file this object saved, then its folder when that is empty.
    ~CloudStoragePlatformStandalone() override;

    // $TMPDIR when set and not empty, else "/tmp"; "GetTempPath failed." for a path longer
    // than the system allows.
    static Result<std::string> SystemTempDirectory();

    // Answers with an object {"data": [records]} of the bucket's newest saves, in key order.
    Result<std::string> RequestBucketMetadata(const std::string& bucket) override;
    // "No bucket/key combo found." when nothing was saved under the pair; else "local" read
    // from its ".meta" file and "remote" a copy with zero numbers and empty texts.
    Result<std::string> RequestMetadata(const std::string& bucket, const std::string& key) override;
    // Removes the newest save's two files; "OK" with an empty version handle, saved or not.
    Result<std::string> DeleteData(const std::string& bucket, const std::string& key) override;
    // Always "Not implemented for Standalone Platform".
    Result<std::string> NotifyResolution(const std::string& bucket, const std::string& key,
                                         const std::string& remoteHandle, bool keepRemote) override;

    // The reply of RequestMetadata for the record read from a ".meta" file: {"local": record,
    // "remote": the record with "data_size", "counter" and "save_time" 0 and "extra_data",
    // "version_handle", "checksum" and "file_path" empty}, compact, with a line feed.
    static std::string MetadataReply(Json::Value local);

    // The private folder with a trailing "/", made on first use:
    // <temporary directory>/CloudStorageTemp_<64-bit random, lower-case hex>/
    Result<std::string> GetRootDirectory() override;

protected:
    Result<std::string> NotifyWrite(const std::string& dataFilePath,
                                    const CloudStorageMetadata& metadata) override;

private:
    void RemoveWrittenFiles();

    TempDirectorySource tempDirectory_;
    // Guards the three below; never held while files are read or removed.
    std::mutex tableMutex_;
    Result<std::string> rootDirectory_;
    std::map<std::pair<std::string, std::string>, std::string> fileTable_;
    std::set<std::string> writtenFiles_;
};

}  // namespace Platform
}  // namespace QVN
