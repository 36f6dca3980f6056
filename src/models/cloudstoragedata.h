#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QVN {
namespace Platform {

// A blob loaded from cloud storage: the bucket and key of its stored description and exactly
// the stored bytes (zero bytes included, no terminator). Built by the load itself, never parsed
// from a text; the data size is the byte count of `data_`.
struct CloudStorageData {
    std::string bucket_;
    std::vector<uint8_t> data_;
    std::string key_;

    static const char* TypeName() { return "CloudStorageData"; }
};

// The directory of the user's cloud-storage files on this device.
struct CloudStorage2UserDirectoryPathResponse {
    std::string path_;

    static const char* TypeName() { return "CloudStorage2UserDirectoryPathResponse"; }
};

}  // namespace Platform
}  // namespace QVN
