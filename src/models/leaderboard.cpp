/*
 * Parses leaderboard rows and pages of them. A page's total is read apart from the rows and
 * without a RecordParser, so a bad total neither logs nor fails the page.
 */
#include "models/leaderboard.h"

#include <cmath>

#include "models/fields.h"

namespace QVN {
namespace Platform {

namespace {

// The total count of a leaderboard reply: a non-negative JSON number below 2^64, a fraction
// cut to its whole part. Anything else leaves `out` alone.
void ReadTotalCount(const Json::Value& value, uint64_t& out) {
    // JsonCpp's find accepts only objects and null, so an array must be turned away first.
    if (!value.isObject()) return;
    const Json::Value* summary = value.find("summary", "summary" + 7);
    if (summary == nullptr || !summary->isObject()) return;
    const Json::Value* count = summary->find("total_count", "total_count" + 11);
    if (count == nullptr) return;
    switch (count->type()) {
        case Json::intValue:
            // Casting -1 would give 2^64-1, so negatives are skipped.
            if (count->asLargestInt() >= 0) out = static_cast<uint64_t>(count->asLargestInt());
            break;
        case Json::uintValue:
            out = count->asLargestUInt();
            break;
        case Json::realValue: {
            const double d = count->asDouble();
            // Converting NaN or an out-of-range double is undefined; the bound is exactly 2^64,
            // hence the strict test. 12.9 becomes 12.
            if (std::isfinite(d) && d >= 0 && d < 18446744073709551616.0) {
                out = static_cast<uint64_t>(d);
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace

bool LeaderboardEntry::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Base64("extra_data_base64", extra_data_, kOptional);
    p.Int("rank", rank_, kRequired);
    // The score must be a JSON string: "250" passes, the number 250 fails.
    p.Int64Text("score", score_, kRequired);
    p.UInt64("timestamp", timestamp_, kRequired);
    p.Record("user", user_, kRequired);
    return p.ok();
}

bool LeaderboardEntryArray::deserialize(const Json::Value& value) {
    // Nothing resets the total here, so a reused object keeps its old one when the reply has none.
    ReadTotalCount(value, total_count_);
    return PagedArray<LeaderboardEntry>::deserialize(value);
}

}  // namespace Platform
}  // namespace QVN
