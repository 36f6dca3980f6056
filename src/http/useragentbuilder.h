#pragma once

#include <map>
#include <string>

namespace QVN {
namespace Platform {

// The product and version every back end puts at the start of its user agent.
extern const char* const kUserAgentBase;  // "QVNPlatform/1.42.0.0"

// Builds the user-agent text that every web-API call sends: the base text, then the
// application id, the back end and the engine as bracketed key/value pairs, always in that
// order whatever the order of the setters:
//   <base> [ZVAN/<app id>;PLATFORM/<back end>;ENGINE/<engine>;]
// A value never set is written empty.
class UserAgentBuilder {
public:
    UserAgentBuilder() = default;

    void SetBase(std::string base);
    void SetPlatform(std::string platform);
    void SetAppId(std::string appId);
    void SetEngine(std::string engine);

    std::string Build() const;

private:
    std::string base_;
    std::map<std::string, std::string> values_;
};

}  // namespace Platform
}  // namespace QVN
