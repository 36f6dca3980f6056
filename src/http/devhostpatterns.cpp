// g++ 12 reports false "may be used uninitialized" warnings inside <regex> when optimising with
// the sanitizers on; they are silenced for this file only.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "http/devhostpatterns.h"

#include <regex>

namespace QVN {
namespace Platform {

struct DevHostPatterns::Impl {
    std::vector<std::regex> patterns;
};

DevHostPatterns::DevHostPatterns(const std::vector<std::string>& patterns) : impl_(new Impl()) {
    for (const std::string& pattern : patterns) {
        impl_->patterns.emplace_back(pattern, std::regex::ECMAScript);
    }
}

DevHostPatterns::~DevHostPatterns() = default;

bool DevHostPatterns::Matches(const std::string& url) const {
    for (const std::regex& pattern : impl_->patterns) {
        if (std::regex_match(url, pattern)) return true;
    }
    return false;
}

}  // namespace Platform
}  // namespace QVN
