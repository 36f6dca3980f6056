#pragma once

#include <json/json.h>

#include <string>

#include "base/error.h"

namespace QVN {
namespace Platform {

// Sends one request to the platform's local runtime service and waits for its reply, without
// a time-out. The local-service client implements it; the cloud storage of local-service mode
// needs nothing else of it.
class LocalServiceRequester {
public:
    virtual ~LocalServiceRequester() = default;
    // The reply's payload, or the service's Error.
    virtual Result<Json::Value> SendRequestSync(const std::string& requestName,
                                                const Json::Value& requestData) = 0;
    // The payload's string member "value", or an Error.
    virtual Result<std::string> SendRequestSyncString(const std::string& requestName,
                                                      const Json::Value& requestData) = 0;
};

}  // namespace Platform
}  // namespace QVN
