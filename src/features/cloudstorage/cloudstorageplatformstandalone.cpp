/*
 * Keeps saves in a folder made on first use and answers requests from two tables in memory. The
 * inherited SaveData calls GetRootDirectory for the folder and NotifyWrite to record the result:
 * fileTable_ maps a pair to its newest data file, while writtenFiles_ collects the path of each
 * completed save for the final cleanup. Requests copy paths out under tableMutex_ and read the
 * files after releasing it. Where both locks are needed, the pair's mutex is taken before
 * tableMutex_; the reverse order could deadlock.
 */
#include "features/cloudstorage/cloudstorageplatformstandalone.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "base/helpers.h"
#include "base/json.h"

namespace QVN {
namespace Platform {

namespace {

const char kFolderPrefix[] = "CloudStorageTemp_";

std::string ReplyText(const Json::Value& value) {
    return WriteJsonCompact(value) + "\n";
}

std::string UpdateResponse(const std::string& bucket, const std::string& key,
                           const std::string& versionHandle) {
    Json::Value reply(Json::objectValue);
    reply["bucket"] = bucket;
    reply["key"] = key;
    reply["status"] = "OK";
    reply["version_handle"] = versionHandle;
    return ReplyText(reply);
}

std::string LowerHex(uint64_t value) {
    // Room for 16 hex digits, the most a 64-bit value needs, and the ending zero. There is no
    // padding: 255 gives "ff".
    char text[17];
    std::snprintf(text, sizeof(text), "%llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

// rootDirectory_ starts as an Error, so its ok() also tells whether the folder has been made.
CloudStoragePlatformStandalone::CloudStoragePlatformStandalone(TempDirectorySource tempDirectory)
    : tempDirectory_(tempDirectory ? std::move(tempDirectory) : &SystemTempDirectory),
      rootDirectory_(LayerError("Uninitialized")) {}

CloudStoragePlatformStandalone::~CloudStoragePlatformStandalone() {
    RemoveWrittenFiles();
}

Result<std::string> CloudStoragePlatformStandalone::SystemTempDirectory() {
    const char* fromEnvironment = std::getenv("TMPDIR");
    std::string directory =
        fromEnvironment != nullptr && fromEnvironment[0] != '\0' ? fromEnvironment : "/tmp";
    // PATH_MAX counts the ending zero, so a path of exactly that many characters is already too
    // long.
    if (directory.size() >= PATH_MAX) return Result<std::string>(LayerError("GetTempPath failed."));
    return Result<std::string>(std::move(directory));
}

Result<std::string> CloudStoragePlatformStandalone::GetRootDirectory() {
    // Held until return, so simultaneous first calls agree on one folder. tempDirectory_ runs
    // under this lock and must not call back into an operation that takes it.
    std::lock_guard<std::mutex> lock(tableMutex_);
    if (rootDirectory_.ok()) return rootDirectory_;

    Result<std::string> temp = tempDirectory_();
    // The failure is not stored, so the next call asks the source again.
    if (!temp.ok()) return temp;
    std::string base = *temp.value;
    // An empty directory text becomes "/".
    if (base.empty() || base.back() != '/') base += '/';

    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // The seed is the clock in steps of 100 ns. Two objects seeded in the same step draw the same
    // names; the second gets EEXIST and moves on to its next number.
    std::mt19937_64 generator(static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100));
    // mkdir makes the folder only when nothing is there (never following a link), so a name
    // somebody else holds is simply drawn again.
    for (;;) {
        const std::string name = base + kFolderPrefix + LowerHex(generator());
        if (::mkdir(name.c_str(), 0700) == 0) {
            rootDirectory_ = Result<std::string>(name + "/");
            return rootDirectory_;
        }
        // Other errors, such as a missing parent folder, would come back on each try, so they end
        // the loop.
        if (errno != EEXIST) return Result<std::string>(LayerError("_mkdir failed."));
    }
}

Result<std::string> CloudStoragePlatformStandalone::NotifyWrite(
    const std::string& dataFilePath, const CloudStorageMetadata& metadata) {
    {
        std::lock_guard<std::mutex> lock(tableMutex_);
        // A second save of the pair replaces the entry, so requests see only the newer file. The
        // older one stays on disk, known only to writtenFiles_, until the object is destroyed.
        fileTable_[std::make_pair(metadata.bucket_, metadata.key_)] = dataFilePath;
        writtenFiles_.insert(dataFilePath);
    }
    return Result<std::string>(UpdateResponse(metadata.bucket_, metadata.key_, dataFilePath));
}

Result<std::string> CloudStoragePlatformStandalone::RequestBucketMetadata(
    const std::string& bucket) {
    std::vector<std::string> paths;
    {
        std::lock_guard<std::mutex> lock(tableMutex_);
        // Pairs sort by bucket and then key, and the empty key sorts first, so this finds the
        // bucket's first entry. With (a,x), (b,k), (b,m), (c,x) and bucket "b", the loop takes two
        // paths and stops at "c".
        for (auto it = fileTable_.lower_bound(std::make_pair(bucket, std::string()));
             it != fileTable_.end() && it->first.first == bucket; ++it) {
            paths.push_back(it->second);
        }
    }
    // Created as an array so that a bucket without saves answers {"data":[]} and not null.
    Json::Value records(Json::arrayValue);
    for (const std::string& path : paths) {
        Result<Json::Value> record = ReadLocalMetadata(path);
        // One unreadable record fails the whole listing, including when a delete removes the file
        // after its path was copied.
        if (!record.ok()) return Result<std::string>::FromError(std::move(record));
        records.append(std::move(*record.value));
    }
    Json::Value reply(Json::objectValue);
    reply["data"] = std::move(records);
    return Result<std::string>(ReplyText(reply));
}

Result<std::string> CloudStoragePlatformStandalone::RequestMetadata(const std::string& bucket,
                                                                    const std::string& key) {
    std::string path;
    {
        std::lock_guard<std::mutex> lock(tableMutex_);
        auto it = fileTable_.find(std::make_pair(bucket, key));
        if (it == fileTable_.end()) {
            return Result<std::string>(LayerError("No bucket/key combo found."));
        }
        path = it->second;
    }
    Result<Json::Value> local = ReadLocalMetadata(path);
    if (!local.ok()) return Result<std::string>::FromError(std::move(local));
    return Result<std::string>(MetadataReply(std::move(*local.value)));
}

std::string CloudStoragePlatformStandalone::MetadataReply(Json::Value local) {
    // Copied before `local` is moved away below. Members not reset keep their values, so for key
    // "k" with data_size 12 the remote record has key "k", data_size 0 and the same status.
    Json::Value remote = local;
    for (const char* number : {"data_size", "counter", "save_time"}) remote[number] = 0;
    for (const char* text : {"extra_data", "version_handle", "checksum", "file_path"}) {
        remote[text] = "";
    }
    Json::Value reply(Json::objectValue);
    reply["local"] = std::move(local);
    reply["remote"] = std::move(remote);
    return ReplyText(reply);
}

Result<std::string> CloudStoragePlatformStandalone::DeleteData(const std::string& bucket,
                                                               const std::string& key) {
    const auto pair = std::make_pair(bucket, key);
    bool present;
    {
        std::lock_guard<std::mutex> lock(tableMutex_);
        // This first look keeps GetKeyMutex from adding a lasting mutex for a pair that has no
        // save.
        present = fileTable_.count(pair) != 0;
    }
    if (present) {
        // Waits for a save of the pair in progress, so its files are not removed halfway.
        std::lock_guard<std::mutex> keyLock(GetKeyMutex(bucket, key));
        std::string path;
        {
            std::lock_guard<std::mutex> lock(tableMutex_);
            // Looked up again because another delete may have erased the entry before the pair's
            // mutex was ours. The path is then empty and nothing is removed.
            auto it = fileTable_.find(pair);
            if (it != fileTable_.end()) {
                path = it->second;
                fileTable_.erase(it);
            }
        }
        if (!path.empty()) {
            (void)RemoveFileUtf8(path.c_str());
            (void)RemoveFileUtf8((path + ".meta").c_str());
        }
    }
    return Result<std::string>(UpdateResponse(bucket, key, std::string()));
}

Result<std::string> CloudStoragePlatformStandalone::NotifyResolution(const std::string&,
                                                                     const std::string&,
                                                                     const std::string&, bool) {
    return Result<std::string>(LayerError("Not implemented for Standalone Platform"));
}

void CloudStoragePlatformStandalone::RemoveWrittenFiles() {
    std::set<std::string> written;
    std::string root;
    {
        std::lock_guard<std::mutex> lock(tableMutex_);
        // Swapping empties the set under the lock and lets the files be removed outside it. The
        // set still holds superseded saves and ones already deleted; for the latter the failed
        // removal is ignored.
        written.swap(writtenFiles_);
        // Stays empty when no folder was ever made, which skips the rmdir below.
        if (rootDirectory_.ok()) root = *rootDirectory_.value;
    }
    for (const std::string& path : written) {
        (void)RemoveFileUtf8(path.c_str());
        (void)RemoveFileUtf8((path + ".meta").c_str());
    }
    // Goes only when empty: files somebody else put there stay.
    if (!root.empty()) (void)::rmdir(root.c_str());
}

}  // namespace Platform
}  // namespace QVN
