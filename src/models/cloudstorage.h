#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

#include "models/pagedarray.h"
#include "qvn_Enums.h"

namespace QVN {
namespace Platform {

// The description of one stored blob, addressed by bucket and key.
struct CloudStorageMetadata {
    std::string bucket_;
    std::string checksum_;
    int64_t counter_ = 0;
    uint32_t data_size_ = 0;
    std::string extra_data_;
    std::string file_path_;
    std::string key_;
    uint64_t save_time_ = 0;
    uint64_t save_time_ms_ = 0;
    qvnCloudStorageDataStatus status_ = qvnCloudStorageDataStatus_Unknown;
    std::string version_handle_;

    static const char* TypeName() { return "CloudStorageMetadata"; }
    bool deserialize(const Json::Value& value);
};

// The local and the remote description of a blob whose two copies disagree.
struct CloudStorageConflictMetadata {
    CloudStorageMetadata local_;
    CloudStorageMetadata remote_;

    static const char* TypeName() { return "CloudStorageConflictMetadata"; }
    bool deserialize(const Json::Value& value);
};

// The outcome of a save, a delete or a conflict resolution.
struct CloudStorageUpdateResponse {
    std::string bucket_;
    std::string key_;
    qvnCloudStorageUpdateStatus status_ = qvnCloudStorageUpdateStatus_Unknown;
    std::string version_handle_;

    static const char* TypeName() { return "CloudStorageUpdateResponse"; }
    bool deserialize(const Json::Value& value);
};

using CloudStorageMetadataArray = PagedArray<CloudStorageMetadata>;

}  // namespace Platform
}  // namespace QVN
