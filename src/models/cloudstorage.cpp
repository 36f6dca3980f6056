/*
 * Reads cloud-storage descriptions and update outcomes from JSON. A conflict is built from two
 * nested descriptions, which go through the same metadata reader as a description sent alone.
 */
#include "models/cloudstorage.h"

#include "models/fields.h"

namespace QVN {
namespace Platform {

bool CloudStorageMetadata::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.String("bucket", bucket_, kRequired);
    p.String("checksum", checksum_, kRequired);
    p.Int64("counter", counter_, kRequired);
    p.UInt("data_size", data_size_, kRequired);
    p.String("extra_data", extra_data_, kRequired);
    p.String("file_path", file_path_, kRequired);
    p.String("key", key_, kRequired);
    p.UInt64("save_time", save_time_, kRequired);
    // May be missing or null, in which case a fresh record keeps 0; a reader of this member must
    // allow for that.
    p.UInt64("save_time_ms", save_time_ms_, kOptional);
    p.Enum("status", status_, kRequired);
    p.String("version_handle", version_handle_, kRequired);
    return p.ok();
}

bool CloudStorageConflictMetadata::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    // Both sides are required, so a conflict with just one description fails.
    p.Record("local", local_, kRequired);
    p.Record("remote", remote_, kRequired);
    return p.ok();
}

bool CloudStorageUpdateResponse::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.String("bucket", bucket_, kRequired);
    p.String("key", key_, kRequired);
    p.Enum("status", status_, kRequired);
    p.String("version_handle", version_handle_, kRequired);
    return p.ok();
}

}  // namespace Platform
}  // namespace QVN
