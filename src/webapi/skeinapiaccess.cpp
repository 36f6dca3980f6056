/*
 * Answers requests for the base URL and access token by asking the Context each time, and turns a
 * missing back end, value or token into an empty string, so callers test for empty and not for
 * null.
 */
#include "webapi/skeinapiaccess.h"

#include "runtime/context.h"
#include "runtime/platformintegration.h"

namespace QVN {
namespace Platform {

std::string ContextSkeinApiAccess::GetBaseUrl() {
    PlatformIntegration* platform = context_->GetPlatform();
    if (platform == nullptr) return std::string();
    const char* url = platform->GetApiBaseUrl();
    return url != nullptr ? std::string(url) : std::string();
}

std::string ContextSkeinApiAccess::GetAccessToken() {
    AccessTokenCache::TokenResult token;
    try {
        token = context_->GetAccessToken();
    } catch (const QVNPlatformException&) {
        // No back end, hence no token.
        return std::string();
    }
    // The order matters: the result itself, then its success, then its text, each checked before
    // the next is used.
    if (token == nullptr || !token->ok() || token->value == nullptr) return std::string();
    return *token->value;
}

}  // namespace Platform
}  // namespace QVN
