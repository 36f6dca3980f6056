/*
 * Fills four independent livestreaming records from JSON. Each deserialize opens a RecordParser
 * under the record's own TypeName, makes one call per key naming the member to fill and whether
 * the key is required, and returns the parser's ok() as the verdict on the whole record.
 */
#include "models/livestreaming.h"

#include "models/fields.h"

namespace QVN {
namespace Platform {

bool LivestreamingApplicationStatus::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Bool("streaming_enabled", streaming_enabled_, kRequired);
    return p.ok();
}

bool LivestreamingStartResult::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Enum("streaming_result_string", streaming_result_, kRequired);
    return p.ok();
}

bool LivestreamingStatus::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    // No flag sits beside the two optional members, so false here or 0 in livestreaming_type_ does
    // not tell whether the reply carried the key.
    p.Bool("comments_visible", comments_visible_, kOptional);
    p.Bool("is_paused", is_paused_, kRequired);
    p.Bool("livestreaming_enabled", livestreaming_enabled_, kRequired);
    p.Int("livestreaming_type", livestreaming_type_, kOptional);
    p.Bool("mic_enabled", mic_enabled_, kRequired);
    return p.ok();
}

bool LivestreamingVideoStats::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Int("comment_count", comment_count_, kRequired);
    p.Int("reaction_count", reaction_count_, kRequired);
    // Text, unlike the two 32-bit counts above, so a caller that wants to calculate with it must
    // convert it first.
    p.String("total_views", total_views_, kRequired);
    return p.ok();
}

}  // namespace Platform
}  // namespace QVN
