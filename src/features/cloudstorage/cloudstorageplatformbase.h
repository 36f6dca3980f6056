#pragma once

#include <json/json.h>

#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/error.h"
#include "features/cloudstorage/cloudstorageplatformintegration.h"
#include "models/cloudstorage.h"

namespace QVN {
namespace Platform {

// The file layer both back ends share. A save is one data file and a ".meta" file beside it,
// in the root directory the derived back end supplies:
//
//   <root>/<bucket>-<SHA-1 of the key, 40 hex digits>-<save time in ms>
//   <that path>.meta   one line of compact JSON: bucket, checksum, counter, data_size,
//                      extra_data, file_path, key, save_time (no status, version handle or
//                      save time in ms)
//
// The bucket goes into the name with every byte outside [A-Za-z0-9._-] written as %XX, so no
// bucket names another folder, and the key is hashed; the name reads back unambiguously from
// its end, so two (bucket, key) pairs never share a file. Each file is written to a temporary
// file (mode 0600) in the same folder, flushed to disk and renamed into place, so a crash never
// leaves a torn file under the final name.
//
// Saves and deletes of one (bucket, key) pair are serialised by that pair's mutex; loads take
// no lock.
//
// Every Error of this layer has code 1, HTTP status -1 and no displayable message.
class CloudStoragePlatformBase : public virtual CloudStoragePlatformIntegration {
public:
    ~CloudStoragePlatformBase() override;

    // The file's bytes; they must be exactly metadata.data_size_ long (the length is read as a
    // signed 32-bit number, so a file of 2 GiB or more never passes). The checksum is not
    // compared.
    Result<bool> LoadData(std::vector<uint8_t>* buffer,
                          const CloudStorageMetadata& metadata) override;
    // Writes both files and returns NotifyWrite's answer; a failure removes what it wrote.
    Result<std::string> SaveData(const void* data, const CloudStorageMetadata& metadata) override;
    // Nothing to do for local files.
    void Sync() override;

    // The record of the ".meta" file beside `dataFilePath`, with "status" "IN_SYNC" and
    // "version_handle" the data file path added. Errors: "Failed to open metadata file",
    // "Failed to read metadata file", "Failed to json parse local metadata file".
    static Result<Json::Value> ReadLocalMetadata(const std::string& dataFilePath);
    // The part of ReadLocalMetadata after the read: `bytes` up to the first zero byte parsed as
    // JSON (comments allowed); anything but an object is a parse failure.
    static Result<Json::Value> ParseLocalMetadata(const char* bytes, size_t length,
                                                  const std::string& dataFilePath);

    // The folder-safe form of a bucket inside a file name (see above).
    static std::string EncodeBucketForFileName(const std::string& bucket);

protected:
    CloudStoragePlatformBase() = default;

    // The folder under which data files are created; a separator is appended to it.
    virtual Result<std::string> GetRootDirectory() = 0;
    // Called by SaveData with the pair's mutex held, once both files are in place; its answer
    // is SaveData's.
    virtual Result<std::string> NotifyWrite(const std::string& dataFilePath,
                                            const CloudStorageMetadata& metadata) = 0;

    // The mutex of the pair, made on first use and kept for the back end's life.
    std::mutex& GetKeyMutex(const std::string& bucket, const std::string& key);
    // The data file path of a save; "Save file already exists. You may be trying trying to
    // write the same save multiple times per millisecond." when anything is there.
    static Result<std::string> MakeSaveFilePath(const std::string& root,
                                                const CloudStorageMetadata& metadata);
    // Opens with a C mode string; "Failed to open <path>".
    static Result<FILE*> OpenFileResult(const std::string& path, const char* mode);
    // Writes `count` bytes as the whole file at `path` (temporary file, flush, rename);
    // "Failed to open <path>" or "Failed to write all data (wrote <n> of <count>) to <path>".
    static Result<bool> WriteWholeFile(const std::string& path, const void* bytes, size_t count);

    // The Error of this layer: code 1, HTTP status -1, no displayable message.
    static Error LayerError(std::string message);

private:
    std::map<std::pair<std::string, std::string>, std::unique_ptr<std::mutex>> lockTable_;
    std::mutex lockTableMutex_;
};

}  // namespace Platform
}  // namespace QVN
