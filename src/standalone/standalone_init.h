#pragma once

// The standalone start-ups (the exports are in include/qvn_Standalone.h).
//
// Asynchronous (credentials, or a token the host holds): the export publishes a Context that is
// not initialized yet (CreateBootstrapContext) and runs an initialization request on it at once.
// The request signs in against the web API on its worker, each call synchronous:
//
//   POST <base>/login                     e-mail and password, as the library's client app
//   POST <base>/authenticate_application  app_id, with the user's token -> app-scoped token
//   GET  <base>/me?fields=id              with the app-scoped token -> the user id
//
// then builds the StandalonePlatform and hands everything to the Context (FinishStandaloneInit),
// and always ends by posting one PlatformInitialize message (SUCCESS, UNKNOWN or
// INVALID_CREDENTIALS) with its request id, so the host never waits in vain.
//
// Synchronous (a user token and a base URL): InitializeWithAccessTokenSync looks the user up
// ("/me") on the calling thread, goes on with user id 0 when that fails, and creates and
// initializes the Context.
//
// Every line is logged under the tag "standalone_init". Secrets (passwords, tokens) are never
// logged; replies quoted in lines have their secret members masked.

#include <functional>
#include <memory>
#include <string>

#include "http/httpclient.h"
#include "qvn_Enums.h"
#include "qvn_Types.h"
#include "runtime/context.h"
#include "runtime/platformintegration.h"
#include "runtime/request.h"

namespace QVN {
namespace Platform {

// Publishes a new Context around fresh request processors (8 general workers, 1 serial), or
// returns the Context already published (after the re-initialization line; the new processors
// are then destroyed).
Context* CreateBootstrapContext();

// The base URL of an asynchronous start-up: `override` when it is not empty, else the built-in
// default.
std::string StandaloneBaseUrl(const std::string& override);

// Sign-in with credentials, then the application step. Runs on a worker of `context`.
qvnPlatformInitializeResult InitializeStandaloneLogin(Context* context, const std::string& email,
                                                      const std::string& password,
                                                      qvnID applicationId,
                                                      const std::string& baseUrlOverride);

// The application step from a user token: app-scoped token, user id, platform, then
// FinishStandaloneInit. `httpClient` becomes the Context's on success. Never throws for a bad
// reply: an unusable user id gives UNKNOWN.
qvnPlatformInitializeResult InitializeStandaloneApplication(Context* context,
                                                            const std::string& accessToken,
                                                            qvnID applicationId,
                                                            const std::string& baseUrl,
                                                            std::unique_ptr<HttpClient> httpClient);

// Initializes `context` with `components`, then tells their platform the Context is ready.
// SUCCESS; UNKNOWN (and the components are destroyed) when the Context was already initialized,
// which keeps what it has.
qvnPlatformInitializeResult FinishStandaloneInit(Context* context, ContextComponents components);

// The synchronous start-up with the platform `makePlatform` builds (its base URL, token and
// user agent): SUCCESS, or UNKNOWN when an initialized Context already existed (it is kept;
// the platform is destroyed) or a teardown ended the start-up. The start-up counts as begun
// before the platform is built, so a teardown from the first moment on ends it. Throws
// QVNPlatformException "Context::Get: Called before context was initialized" when no
// initialized Context exists afterwards.
qvnPlatformInitializeResult InitializeWithAccessTokenSync(
    const std::function<std::unique_ptr<PlatformIntegration>()>& makePlatform);

// The initialization request of qvn_Platform_InitializeStandaloneQuiven.
class StandaloneInitQuivenRequest : public Request {
public:
    StandaloneInitQuivenRequest(std::string email, std::string password, qvnID applicationId,
                                std::string baseUrlOverride);
    ~StandaloneInitQuivenRequest() override;
    void Execute(Context* context, qvnRequest requestId) override;

private:
    std::string email_;
    std::string password_;
    qvnID applicationId_;
    std::string baseUrlOverride_;
};

// The initialization request of qvn_PlatformInitializeWithAccessToken. The export always gives
// an empty override (the built-in base URL).
class StandaloneInitializeWithServiceAccessTokenRequest : public Request {
public:
    // A null `accessToken` is stored as the empty text.
    StandaloneInitializeWithServiceAccessTokenRequest(const char* accessToken, qvnID applicationId,
                                                      std::string baseUrlOverride = std::string());
    ~StandaloneInitializeWithServiceAccessTokenRequest() override;
    void Execute(Context* context, qvnRequest requestId) override;

private:
    std::string accessToken_;
    qvnID applicationId_;
    std::string baseUrlOverride_;
};

// The texts the access-token start-up logs and reports (code 8) for its argument errors.
extern const char kNullAccessTokenText[];
std::string AppIdZeroText();

}  // namespace Platform
}  // namespace QVN
