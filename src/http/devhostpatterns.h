#pragma once

#include <memory>
#include <string>
#include <vector>

namespace QVN {
namespace Platform {

// The development-host patterns of an HTTP client: ECMAScript regular expressions that a URL
// must match wholly. Empty unless configured.
class DevHostPatterns {
public:
    // Raises std::regex_error for a pattern that is not a valid expression.
    explicit DevHostPatterns(const std::vector<std::string>& patterns);
    ~DevHostPatterns();

    bool Matches(const std::string& url) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Platform
}  // namespace QVN
