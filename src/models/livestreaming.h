#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

#include "qvn_Enums.h"

namespace QVN {
namespace Platform {

// Whether the application may be livestreamed.
struct LivestreamingApplicationStatus {
    bool streaming_enabled_ = false;

    static const char* TypeName() { return "LivestreamingApplicationStatus"; }
    bool deserialize(const Json::Value& value);
};

// The outcome of starting a stream.
struct LivestreamingStartResult {
    qvnLivestreamingStartStatus streaming_result_ =
        qvnLivestreamingStartStatus_Unknown;  // key "streaming_result_string"

    static const char* TypeName() { return "LivestreamingStartResult"; }
    bool deserialize(const Json::Value& value);
};

// The state of the running stream. The type is passed through as a number.
struct LivestreamingStatus {
    bool comments_visible_ = false;
    bool is_paused_ = false;
    bool livestreaming_enabled_ = false;
    int32_t livestreaming_type_ = 0;
    bool mic_enabled_ = false;

    static const char* TypeName() { return "LivestreamingStatus"; }
    bool deserialize(const Json::Value& value);
};

// Figures of a stream that has stopped; the number of views is kept as the server's text.
struct LivestreamingVideoStats {
    int32_t comment_count_ = 0;
    int32_t reaction_count_ = 0;
    std::string total_views_;

    static const char* TypeName() { return "LivestreamingVideoStats"; }
    bool deserialize(const Json::Value& value);
};

// Messages carrying these records have a text rendering for script hosts.

}  // namespace Platform
}  // namespace QVN
