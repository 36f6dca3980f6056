#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

#include "models/pagedarray.h"
#include "qvn_Enums.h"

namespace QVN {
namespace Platform {

// How an achievement is defined.
struct AchievementDefinition {
    qvnAchievementType achievement_type_ = qvnAchievementType_Unknown;
    std::string api_name_;
    uint32_t bitfield_length_ = 0;
    uint64_t target_ = 0;  // sent as decimal text

    static const char* TypeName() { return "AchievementDefinition"; }
    bool deserialize(const Json::Value& value);
};

// The user's progress on one achievement. The name comes from the "api_name" of the nested
// "definition" object; the rest of that object is not kept.
struct AchievementProgress {
    std::string bitfield_progress_;
    uint64_t count_progress_ = 0;  // sent as decimal text
    bool is_unlocked_ = false;
    std::string api_name_;  // from "definition"
    uint64_t unlock_time_ = 0;

    static const char* TypeName() { return "AchievementProgress"; }
    bool deserialize(const Json::Value& value);
};

// The answer to an achievement change (add count, add fields, unlock).
struct AchievementUpdate {
    bool just_unlocked_ = false;
    std::string api_name_;

    static const char* TypeName() { return "AchievementUpdate"; }
    bool deserialize(const Json::Value& value);
};

// The installed and the latest version of the application.
struct ApplicationVersion {
    int32_t current_version_code_ = 0;
    std::string current_version_;
    int32_t latest_version_code_ = 0;
    std::string latest_version_;

    static const char* TypeName() { return "ApplicationVersion"; }
    bool deserialize(const Json::Value& value);
};

using AchievementDefinitionArray = PagedArray<AchievementDefinition>;
using AchievementProgressArray = PagedArray<AchievementProgress>;

// Messages carrying these records have a text rendering for script hosts.

}  // namespace Platform
}  // namespace QVN
