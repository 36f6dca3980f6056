#pragma once

#include <string>

namespace QVN {
namespace Platform {

class Context;

// What components that make their own web-API calls (outside the HTTP request classes) need:
// the API base URL and the current access token.
class SkeinApiAccessInterface {
public:
    // The web API's base URL, without the API version.
    virtual std::string GetBaseUrl() = 0;
    // The current access token; empty when none is available.
    virtual std::string GetAccessToken() = 0;

protected:
    // Never deleted through this interface.
    ~SkeinApiAccessInterface() = default;
};

// The access object over a Context: the base URL of its back end and its cached token.
class ContextSkeinApiAccess : public SkeinApiAccessInterface {
public:
    explicit ContextSkeinApiAccess(Context* context) : context_(context) {}
    virtual ~ContextSkeinApiAccess() = default;

    // A copy of the back end's base URL; empty when the Context has no back end.
    std::string GetBaseUrl() override;
    // The token's text, or empty when the Context holds an Error or nothing.
    std::string GetAccessToken() override;

private:
    Context* context_;
};

}  // namespace Platform
}  // namespace QVN
