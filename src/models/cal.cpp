/*
 * Reads the coordinated-launch records from JSON, each with its own RecordParser and with every
 * field required.
 */
#include "models/cal.h"

#include "models/fields.h"

namespace QVN {
namespace Platform {

bool CalApplicationProposed::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Id("id", id_, kRequired);
    return p.ok();
}

bool CalApplicationSuggestion::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Id("id", id_, kRequired);
    p.String("social_context", social_context_, kRequired);
    return p.ok();
}

bool CalApplicationFinalized::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    // Must be a whole number that fits in 32 signed bits: 5000 and 5000.0 both give 5000, while
    // 0.5 fails the record.
    p.Int("countdown_ms", countdown_ms_, kRequired);
    p.Id("id", id_, kRequired);
    p.String("launch_details", launch_details_, kRequired);
    return p.ok();
}

}  // namespace Platform
}  // namespace QVN
