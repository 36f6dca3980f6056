#pragma once

#include <json/json.h>

#include <cstdint>
#include <vector>

#include "models/pagedarray.h"
#include "models/user.h"

namespace QVN {
namespace Platform {

// One row of a leaderboard. The extra data are arbitrary bytes (zero bytes included), sent
// as Base64; the score is sent as decimal text.
struct LeaderboardEntry {
    // The decoded bytes; a zero follows them, so hosts reading them as text stay in bounds.
    std::string extra_data_;  // key "extra_data_base64"
    int32_t rank_ = 0;
    int64_t score_ = 0;
    uint64_t timestamp_ = 0;
    User user_;

    static const char* TypeName() { return "LeaderboardEntry"; }
    bool deserialize(const Json::Value& value);
};

// A page of leaderboard rows with the leaderboard's total number of entries, taken from
// "summary"/"total_count" of the reply object; 0 when that is missing or not a usable number.
// The count is kept even when the rows fail.
struct LeaderboardEntryArray : PagedArray<LeaderboardEntry> {
    uint64_t total_count_ = 0;

    static const char* TypeName() { return "LeaderboardEntryArray"; }
    bool deserialize(const Json::Value& value);
};

}  // namespace Platform
}  // namespace QVN
