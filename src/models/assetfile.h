#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

#include "models/pagedarray.h"
#include "qvn_Types.h"

namespace QVN {
namespace Platform {

// The language of a language-pack asset.
struct LanguagePackInfo {
    std::string english_name_;
    std::string native_name_;
    std::string tag_;

    static const char* TypeName() { return "LanguagePackInfo"; }
    bool deserialize(const Json::Value& value);
};

// The state of one downloadable asset file. The three status texts are kept as the server
// words them.
struct AssetDetails {
    qvnID asset_id_ = 0;
    std::string asset_type_;
    std::string download_status_;
    std::string filepath_;
    std::string iap_status_;
    bool has_language_ = false;
    LanguagePackInfo language_;
    std::string metadata_;

    static const char* TypeName() { return "AssetDetails"; }
    bool deserialize(const Json::Value& value);
};

struct AssetFileDeleteResult {
    qvnID asset_file_id_ = 0;
    qvnID asset_id_ = 0;
    std::string filepath_;
    bool success_ = false;

    static const char* TypeName() { return "AssetFileDeleteResult"; }
    bool deserialize(const Json::Value& value);
};

struct AssetFileDownloadCancelResult {
    qvnID asset_file_id_ = 0;
    qvnID asset_id_ = 0;
    std::string filepath_;
    bool success_ = false;

    static const char* TypeName() { return "AssetFileDownloadCancelResult"; }
    bool deserialize(const Json::Value& value);
};

struct AssetFileDownloadResult {
    qvnID asset_id_ = 0;
    std::string filepath_;

    static const char* TypeName() { return "AssetFileDownloadResult"; }
    bool deserialize(const Json::Value& value);
};

// Progress of a running download. The total is unsigned and the count so far signed, both
// 32 bits wide.
struct AssetFileDownloadUpdate {
    qvnID asset_file_id_ = 0;
    qvnID asset_id_ = 0;
    uint32_t bytes_total_ = 0;
    int32_t bytes_transferred_ = 0;
    bool completed_ = false;

    static const char* TypeName() { return "AssetFileDownloadUpdate"; }
    bool deserialize(const Json::Value& value);
};

using AssetDetailsArray = PagedArray<AssetDetails>;

}  // namespace Platform
}  // namespace QVN
