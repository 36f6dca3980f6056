/*
 * Turns a save into two files on disk and reads them back. SaveData asks the derived class for a
 * root folder, takes the pair's mutex, picks a path, writes the data file, then its ".meta"
 * record, and lets NotifyWrite give the final answer. LoadData does not rebuild that path: it
 * opens the file_path_ in the metadata it is given. ReadLocalMetadata reads a record back and
 * ParseLocalMetadata completes it. Failures travel as Result values built by LayerError or passed
 * on with FromError.
 */
#include "features/cloudstorage/cloudstorageplatformbase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/helpers.h"
#include "base/json.h"

namespace QVN {
namespace Platform {

namespace {

// The byte is unsigned, so values from 0x80 up lie above 'z' and fail each range. '%' is not
// accepted either, which keeps the escapes made from it unambiguous.
bool IsFileNameSafe(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// The metadata file's record, members in ascending order of their names.
std::string MetadataFileText(const std::string& dataFilePath, const CloudStorageMetadata& m) {
    // The path comes from the argument, not from m.file_path_, because SaveData chooses it only
    // during the save. LoadData later relies on file_path and data_size agreeing with the file.
    Json::Value record(Json::objectValue);
    record["bucket"] = m.bucket_;
    record["checksum"] = m.checksum_;
    record["counter"] = Json::Int64(m.counter_);
    record["data_size"] = Json::UInt(m.data_size_);
    record["extra_data"] = m.extra_data_;
    record["file_path"] = dataFilePath;
    record["key"] = m.key_;
    record["save_time"] = Json::UInt64(m.save_time_);
    return WriteJsonCompact(record) + "\n";
}

// Removes a file, ignoring failures.
void RemoveQuietly(const std::string& path) {
    (void)RemoveFileUtf8(path.c_str());
}

}  // namespace

CloudStoragePlatformBase::~CloudStoragePlatformBase() = default;

Error CloudStoragePlatformBase::LayerError(std::string message) {
    return Error(1, std::move(message), -1, std::string());
}

// Works byte by byte, so "a b/1" becomes "a%20b%2F1" and a literal "%" becomes "%25". Two
// different buckets therefore cannot give the same text.
std::string CloudStoragePlatformBase::EncodeBucketForFileName(const std::string& bucket) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bucket.size());
    for (unsigned char c : bucket) {
        if (IsFileNameSafe(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High half first: '/' is 0x2F, so c >> 4 picks '2' and c & 0xF picks 'F'. With a
            // signed char the shift could give a negative index.
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::mutex& CloudStoragePlatformBase::GetKeyMutex(const std::string& bucket,
                                                  const std::string& key) {
    // Guards only the table lookup and is released on return; the caller then locks the returned
    // mutex. The reference stays valid because the table owns each mutex through a pointer and
    // entries are not erased.
    std::lock_guard<std::mutex> lock(lockTableMutex_);
    std::unique_ptr<std::mutex>& slot = lockTable_[std::make_pair(bucket, key)];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

// Call with the pair's mutex held, so that no other save of the pair through this object can take
// the path between the check and the write. The check matters because the rename in WriteWholeFile
// would replace an existing file.
Result<std::string> CloudStoragePlatformBase::MakeSaveFilePath(
    const std::string& root, const CloudStorageMetadata& metadata) {
    std::string path = root + "/" + EncodeBucketForFileName(metadata.bucket_) + "-" +
                       Sha1Hex(metadata.key_.data(), metadata.key_.size()) + "-" +
                       ToString(static_cast<uint64_t>(metadata.save_time_ms_));
    struct stat info;
    // lstat looks at the name itself, so even a link whose target is missing counts as taken.
    if (::lstat(path.c_str(), &info) == 0) {
        return Result<std::string>(
            LayerError("Save file already exists. You may be trying trying to write the same "
                       "save multiple times per millisecond."));
    }
    return Result<std::string>(std::move(path));
}

// On success the caller owns the stream and must close it.
Result<FILE*> CloudStoragePlatformBase::OpenFileResult(const std::string& path, const char* mode) {
    FILE* file = OpenFileUtf8(path.c_str(), mode);
    if (file == nullptr) return Result<FILE*>(LayerError("Failed to open " + path));
    return Result<FILE*>(file);
}

Result<bool> CloudStoragePlatformBase::WriteWholeFile(const std::string& path, const void* bytes,
                                                      size_t count) {
    // mkstemp creates the file with mode 0600 and never opens one that exists.
    std::string temporary = path + ".tmp-XXXXXX";
    // mkstemp overwrites the six X characters in place, so it needs the string's own writable
    // buffer. From here on `temporary` holds the real name, which the cleanup and the rename use.
    const int fd = ::mkstemp(&temporary[0]);
    if (fd < 0) return Result<bool>(LayerError("Failed to open " + path));
    FILE* file = ::fdopen(fd, "wb");
    // Until fdopen succeeds the descriptor is still ours to close; afterwards fclose closes it
    // with the stream.
    if (file == nullptr) {
        ::close(fd);
        RemoveQuietly(temporary);
        return Result<bool>(LayerError("Failed to open " + path));
    }
    // An empty save skips fwrite, so `bytes` may be null when `count` is 0.
    const size_t written = count == 0 ? 0 : std::fwrite(bytes, 1, count, file);
    // The order matters: fflush hands the buffered bytes to the system, and only then can fsync
    // put them on disk. Both come before the rename, so the final name does not appear ahead of
    // its contents.
    const bool flushed = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    // A separate statement, so the stream is closed even when the write or flush failed.
    const bool closed = std::fclose(file) == 0;
    if (written != count || !flushed || !closed) {
        RemoveQuietly(temporary);
        return Result<bool>(LayerError("Failed to write all data (wrote " +
                                       ToString(static_cast<uint64_t>(written)) + " of " +
                                       ToString(static_cast<uint64_t>(count)) + ") to " + path));
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        RemoveQuietly(temporary);
        return Result<bool>(LayerError("Failed to open " + path));
    }
    return Result<bool>(true);
}

Result<std::string> CloudStoragePlatformBase::SaveData(const void* data,
                                                       const CloudStorageMetadata& metadata) {
    Result<std::string> root = GetRootDirectory();
    if (!root.ok()) return root;

    // Held until return, so path choice, both writes and NotifyWrite form one step for other saves
    // and deletes of the pair.
    std::lock_guard<std::mutex> keyLock(GetKeyMutex(metadata.bucket_, metadata.key_));
    Result<std::string> madePath = MakeSaveFilePath(*root.value, metadata);
    if (!madePath.ok()) return madePath;
    const std::string path = *madePath.value;
    const std::string metaPath = path + ".meta";

    // A failed write leaves nothing under the final name (see WriteWholeFile).
    Result<bool> wroteData = WriteWholeFile(path, data, metadata.data_size_);
    if (!wroteData.ok()) return Result<std::string>::FromError(std::move(wroteData));

    // The record is written second, so a ".meta" file appears only after its data file is in
    // place.
    const std::string metaText = MetadataFileText(path, metadata);
    Result<bool> wroteMeta = WriteWholeFile(metaPath, metaText.data(), metaText.size());
    if (!wroteMeta.ok()) {
        RemoveQuietly(path);
        return Result<std::string>::FromError(std::move(wroteMeta));
    }

    Result<std::string> notified = NotifyWrite(path, metadata);
    if (!notified.ok()) {
        RemoveQuietly(path);
        RemoveQuietly(metaPath);
    }
    return notified;
}

Result<bool> CloudStoragePlatformBase::LoadData(std::vector<uint8_t>* buffer,
                                                const CloudStorageMetadata& metadata) {
    const std::string& path = metadata.file_path_;
    Result<FILE*> opened = OpenFileResult(path, "rb");
    if (!opened.ok()) return Result<bool>::FromError(std::move(opened));
    FILE* file = *opened.value;

    // The length as a signed 32-bit number, as the stored format has always read it.
    int32_t length = -1;
    // If the seek fails, or ftell returns -1, length ends up as -1 and the check below rejects the
    // file.
    if (std::fseek(file, 0, SEEK_END) == 0) {
        length = static_cast<int32_t>(static_cast<uint32_t>(std::ftell(file)));
    }
    if (length < 0 || static_cast<uint32_t>(length) != metadata.data_size_) {
        std::fclose(file);
        return Result<bool>(LayerError("Failed file size check (found " + std::to_string(length) +
                                       " expected " + ToString(metadata.data_size_) + ") on " +
                                       path));
    }
    // Memory for the data only once the file is known to hold that much.
    std::rewind(file);
    const size_t wanted = static_cast<size_t>(length);
    // Replaces whatever the buffer held. A failed size check leaves it untouched, but a short read
    // below leaves it resized and partly filled.
    buffer->assign(wanted, 0);
    const size_t read = wanted == 0 ? 0 : std::fread(buffer->data(), 1, wanted, file);
    std::fclose(file);
    if (read != wanted) {
        return Result<bool>(LayerError("Failed to read all data (read " +
                                       ToString(static_cast<uint64_t>(read)) + " of " +
                                       std::to_string(length) + ") from " + path));
    }
    return Result<bool>(true);
}

void CloudStoragePlatformBase::Sync() {}

Result<Json::Value> CloudStoragePlatformBase::ParseLocalMetadata(const char* bytes, size_t length,
                                                                 const std::string& dataFilePath) {
    // memchr needs a valid pointer even for a length of zero, so null becomes an empty text.
    if (bytes == nullptr || length == 0) {
        bytes = "";
        length = 0;
    }
    // For the 11 bytes {"a":1}, a zero byte and xyz, only the first 7 are parsed. Without a zero
    // byte the whole length is used.
    const char* end = static_cast<const char*>(std::memchr(bytes, '\0', length));
    if (end == nullptr) end = bytes + length;
    Json::Value record;
    // A record must be an object: anything else cannot take the two members added below.
    if (!ParseJson(bytes, end, record) || !record.isObject()) {
        return Result<Json::Value>(LayerError("Failed to json parse local metadata file"));
    }
    // These two are not stored in the file; they are set on each read and replace members of the
    // same name.
    record["status"] = "IN_SYNC";
    record["version_handle"] = dataFilePath;
    return Result<Json::Value>(std::move(record));
}

Result<Json::Value> CloudStoragePlatformBase::ReadLocalMetadata(const std::string& dataFilePath) {
    FILE* file = OpenFileUtf8((dataFilePath + ".meta").c_str(), "rb");
    if (file == nullptr) return Result<Json::Value>(LayerError("Failed to open metadata file"));
    int32_t length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        length = static_cast<int32_t>(static_cast<uint32_t>(std::ftell(file)));
    }
    std::vector<char> bytes;
    size_t read = 0;
    if (length >= 0) {
        // The extra byte keeps the vector non-empty for an empty file and ends the text with a
        // zero. It is not counted in the length passed on.
        bytes.assign(static_cast<size_t>(length) + 1, '\0');
        std::rewind(file);
        read = length == 0 ? 0 : std::fread(bytes.data(), 1, static_cast<size_t>(length), file);
    }
    std::fclose(file);
    if (length < 0 || read != static_cast<size_t>(length)) {
        return Result<Json::Value>(LayerError("Failed to read metadata file"));
    }
    return ParseLocalMetadata(bytes.data(), static_cast<size_t>(length), dataFilePath);
}

}  // namespace Platform
}  // namespace QVN
