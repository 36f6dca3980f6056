/*
 * Turns the JSON for downloadable assets into records: details with an optional language, and the
 * results and progress of file operations. The methods share no state; each runs its own
 * RecordParser over the given value and returns whether that parser is still ok at the end.
 */
#include "models/assetfile.h"

#include "models/fields.h"

namespace QVN {
namespace Platform {

bool LanguagePackInfo::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.String("english_name", english_name_, kRequired);
    p.String("native_name", native_name_, kRequired);
    p.String("tag", tag_, kRequired);
    return p.ok();
}

bool AssetDetails::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    // IDs travel as JSON strings: "123" is stored as the number 123, while a bare 123 is refused.
    p.Id("asset_id", asset_id_, kRequired);
    p.String("asset_type", asset_type_, kRequired);
    p.String("download_status", download_status_, kRequired);
    p.String("filepath", filepath_, kRequired);
    p.String("iap_status", iap_status_, kRequired);
    // The flag starts out false and marks whether a language came with the asset. Without it, a
    // missing language would look the same as one with three empty texts.
    p.Record("language", has_language_, language_, kOptional);
    p.String("metadata", metadata_, kOptional);
    return p.ok();
}

bool AssetFileDeleteResult::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Id("asset_file_id", asset_file_id_, kRequired);
    p.Id("asset_id", asset_id_, kRequired);
    p.String("filepath", filepath_, kRequired);
    p.Bool("success", success_, kRequired);
    return p.ok();
}

bool AssetFileDownloadCancelResult::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Id("asset_file_id", asset_file_id_, kRequired);
    p.Id("asset_id", asset_id_, kRequired);
    p.String("filepath", filepath_, kRequired);
    p.Bool("success", success_, kRequired);
    return p.ok();
}

bool AssetFileDownloadResult::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Id("asset_id", asset_id_, kRequired);
    p.String("filepath", filepath_, kRequired);
    return p.ok();
}

bool AssetFileDownloadUpdate::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Id("asset_file_id", asset_file_id_, kRequired);
    p.Id("asset_id", asset_id_, kRequired);
    // The byte counts, unlike the IDs, are JSON numbers; this one may be 0 to 4294967295.
    p.UInt("bytes_total", bytes_total_, kRequired);
    p.Int("bytes_transferred", bytes_transferred_, kRequired);
    p.Bool("completed", completed_, kRequired);
    return p.ok();
}

}  // namespace Platform
}  // namespace QVN
