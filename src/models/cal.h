#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

#include "models/pagedarray.h"
#include "qvn_Types.h"

namespace QVN {
namespace Platform {

// Coordinated launch: an application is proposed to a group, suggested, and finally chosen.

struct CalApplicationProposed {
    qvnID id_ = 0;

    static const char* TypeName() { return "CalApplicationProposed"; }
    bool deserialize(const Json::Value& value);
};

struct CalApplicationSuggestion {
    qvnID id_ = 0;
    std::string social_context_;

    static const char* TypeName() { return "CalApplicationSuggestion"; }
    bool deserialize(const Json::Value& value);
};

// The chosen application, launched once the countdown ends; the launch details are text.
struct CalApplicationFinalized {
    int32_t countdown_ms_ = 0;
    qvnID id_ = 0;
    std::string launch_details_;

    static const char* TypeName() { return "CalApplicationFinalized"; }
    bool deserialize(const Json::Value& value);
};

using CalApplicationSuggestionArray = PagedArray<CalApplicationSuggestion>;

}  // namespace Platform
}  // namespace QVN
