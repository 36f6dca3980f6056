#include "standalone/standalone_init.h"

#include <json/json.h>
#include <openssl/crypto.h>

#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <utility>

#include "audio/audiomanager.h"
#include "base/barrier.h"
#include "base/error.h"
#include "base/helpers.h"
#include "base/log.h"
#include "base/requeststopwatch.h"
#include "base/secretmask.h"
#include "http/curlhttpclient.h"
#include "messages/deserialize.h"
#include "messages/message.h"
#include "models/appstatus.h"
#include "models/user.h"
#include "networking/p2pnetworktransport.h"
#include "qvn_MessageType.h"
#include "qvn_Standalone.h"
#include "runtime/context.h"
#include "runtime/networktransport.h"
#include "runtime/notificationhandler.h"
#include "runtime/threadpoolrequestprocessor.h"
#include "services/contextservices.h"
#include "services/zvnsnotificationhandler.h"
#include "standalone/standaloneplatform.h"
#include "standalone/standalonesettings.h"

namespace QVN {
namespace Platform {

const char kNullAccessTokenText[] =
    "qvn_PlatformInitializeWithAccessToken: you passed in nullptr for your access token.  Please "
    "consult the header to find out how to get an access token, or use one of the other "
    "initialization methods.";

std::string AppIdZeroText() {
    return std::string(
               "qvn_PlatformInitializeWithAccessToken: You passed in an app ID of 0.  Find or "
               "create your app ID at ") +
           StandaloneSettings::kDeveloperSiteHost + ".";
}

namespace {

constexpr const char kEngine[] = "Unknown";
constexpr size_t kGeneralWorkers = 8;
constexpr size_t kSerialWorkers = 1;
constexpr const char kStopwatchEvent[] = "request_stopwatch";

// Wipes a secret held in a string before its memory is given back.
void Wipe(std::string& secret) {
    if (!secret.empty()) OPENSSL_cleanse(&secret[0], secret.size());
    secret.clear();
}

// The networking object of a standalone Context: the peer-to-peer transport.
std::unique_ptr<NetworkTransport> CreateStandaloneNetworking() {
    return std::make_unique<P2PNetworkTransport>();
}

// The push handler, aimed at the configured push server; the Context starts it.
std::unique_ptr<NotificationHandler> CreateStandaloneNotificationHandler() {
    return std::make_unique<ZVNSNotificationHandler>();
}

Owned<AudioManager> CreateAudioManager(PlatformIntegration& platform) {
    return MakeOwned<AudioManager>(platform.GetInitialAudioFlag(), /*headsetMounted=*/true);
}

// Everything a standalone Context is initialized with: `platform` and `httpClient`, the
// networking object, the push handler, an audio manager set from the platform and the
// Context's own services.
ContextComponents StandaloneComponents(qvnID userId, std::unique_ptr<PlatformIntegration> platform,
                                       std::unique_ptr<HttpClient> httpClient) {
    ContextComponents components;
    components.userId = userId;
    components.audioManager = CreateAudioManager(*platform);
    components.platform = std::move(platform);
    components.httpClient = std::move(httpClient);
    components.networking = CreateStandaloneNetworking();
    components.notificationHandler = CreateStandaloneNotificationHandler();
    components.makeServices = &MakeContextServices;
    return components;
}

// Parses a reply; on failure `errors` holds the parser's formatted messages.
bool ParseReply(const std::string& text, Json::Value& out, std::string& errors) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    return reader->parse(text.data(), text.data() + text.size(), &out, &errors);
}

// A member read as text: strings as they are, numbers and booleans in their text form, anything
// else (absent, null, objects, arrays, or a reply that is not an object) as the empty text.
std::string MemberText(const Json::Value& reply, const char* key) {
    if (!reply.isObject()) return std::string();
    const Json::Value& member = reply[key];
    if (member.isString() || member.isNumeric() || member.isBool()) return member.asString();
    return std::string();
}

HttpParts TextParts(std::initializer_list<std::pair<const char*, std::string>> texts) {
    HttpParts parts;
    for (const auto& text : texts) {
        parts.emplace(text.first, PostParam(PostParamType::Text, text.second));
    }
    return parts;
}

// Logs a failed call of the sign-in as "<what> error: <code> <message>".
void LogCallError(const char* what, const Error& error) {
    Log(__FILE__, "InitializeStandaloneAsync: %s error: %d %s", what, error.code,
        MaskSecretsInJson(error.message).c_str());
}

void LogParseError(const char* what, const std::string& errors, const std::string& reply) {
    Log(__FILE__, "InitializeStandaloneAsync: %s parse error: %s, response: %s", what,
        errors.c_str(), MaskSecretsInJson(reply).c_str());
}

// Posts the outcome of an initialization request as its PlatformInitialize message. The payload
// is read from {"result":"<name>"} like any reply.
void PostPlatformInitialize(Context* context, qvnMessageType type,
                            qvnPlatformInitializeResult result, qvnRequest requestId) {
    const std::string json =
        std::string("{\"result\":\"") + qvnPlatformInitializeResult_ToString(result) + "\"}";
    auto payload = std::make_unique<PlatformInitialize>();
    if (DeserializeObjectInner<PlatformInitialize>(json.c_str(), payload.get(), nullptr)) {
        context->PostMessage(
            MessageWithPlatformInitialize::Create(type, std::move(payload), requestId));
        return;
    }
    LogDeserializeObjectFailure(json.c_str(), nullptr, PlatformInitialize::TypeName(),
                                "PlatformInitialize");
    context->PostMessage(MessageWithEmptyPayload::Create(type, requestId));
}

// Runs one sign-in. Whatever escapes it (a reply of an unexpected shape, a failure while the
// components are built) ends the start-up with UNKNOWN instead of leaving the host without an
// answer.
template <class F>
qvnPlatformInitializeResult RunSignIn(F&& signIn) {
    return CallGuarded(kSignInCatchTexts, __FILE__, "InitializeStandaloneAsync",
                       qvnPlatformInitializeResult_Unknown, std::forward<F>(signIn));
}

}  // namespace

Context* CreateBootstrapContext() {
    // The processors (nine threads) are built only when no Context is published yet.
    return Context::CreateGlobal(
        [] {
            return std::make_unique<ThreadPoolRequestProcessors>(kGeneralWorkers, kSerialWorkers);
        },
        nullptr, 0);
}

namespace {

// The bootstrap Context under a hold for the rest of the export's call. Throws the
// not-initialized text when a teardown took it away in the meantime.
ContextHold HoldBootstrapContext() {
    CreateBootstrapContext();
    ContextHold context = Context::Hold();
    if (!context) throw QVNPlatformException("Context::Get: Called before context was initialized");
    return context;
}

}  // namespace

std::string StandaloneBaseUrl(const std::string& override) {
    return override.empty() ? std::string(StandaloneSettings::kDefaultApiBaseUrl) : override;
}

qvnPlatformInitializeResult InitializeStandaloneLogin(Context* context, const std::string& email,
                                                      const std::string& password,
                                                      qvnID applicationId,
                                                      const std::string& baseUrlOverride) {
    const std::string baseUrl = StandaloneBaseUrl(baseUrlOverride);
    auto httpClient =
        std::make_unique<CurlHttpClient>(MakeStandaloneUserAgent(applicationId, kEngine));

    Result<std::string> reply = httpClient->Execute(
        {kHttpPost, baseUrl + "/login", StandaloneSettings::ClientApplicationAccessToken(),
         HttpParams(), TextParts({{"email", email}, {"password", password}})});
    if (reply.error) {
        LogCallError("service token", *reply.error);
        return reply.error->code == CodeOf(ErrorCode::InvalidCredentials)
                   ? qvnPlatformInitializeResult_InvalidCredentials
                   : qvnPlatformInitializeResult_Unknown;
    }
    Json::Value json;
    std::string errors;
    if (!ParseReply(*reply.value, json, errors)) {
        LogParseError("token", errors, *reply.value);
        return qvnPlatformInitializeResult_Unknown;
    }
    std::string userToken = MemberText(json, "access_token");
    qvnPlatformInitializeResult result = InitializeStandaloneApplication(
        context, userToken, applicationId, baseUrl, std::move(httpClient));
    Wipe(userToken);
    return result;
}

qvnPlatformInitializeResult InitializeStandaloneApplication(
    Context* context, const std::string& accessToken, qvnID applicationId,
    const std::string& baseUrl, std::unique_ptr<HttpClient> httpClient) {
    Result<std::string> reply = httpClient->Execute(
        {kHttpPost, baseUrl + "/authenticate_application", accessToken, HttpParams(),
         TextParts({{"app_id", ToString(static_cast<uint64_t>(applicationId))}})});
    if (reply.error) {
        LogCallError("app token", *reply.error);
        return qvnPlatformInitializeResult_Unknown;
    }
    Json::Value json;
    std::string errors;
    if (!ParseReply(*reply.value, json, errors)) {
        LogParseError("app token", errors, *reply.value);
        return qvnPlatformInitializeResult_Unknown;
    }
    std::string appToken = MemberText(json, "access_token");

    HttpParams meParams;
    meParams["fields"] = "id";
    Result<std::string> me = httpClient->Execute({kHttpGet, baseUrl + "/me", appToken, meParams});
    if (me.error) {
        LogCallError("/me", *me.error);
        Wipe(appToken);
        return qvnPlatformInitializeResult_Unknown;
    }
    if (!ParseReply(*me.value, json, errors)) {
        LogParseError("/me", errors, *me.value);
        Wipe(appToken);
        return qvnPlatformInitializeResult_Unknown;
    }
    qvnID userId = 0;
    try {
        userId = ParseIdOrThrow(MemberText(json, "id"));
    } catch (const std::invalid_argument& e) {
        // Not an id: the start-up cannot go on, and the host hears so.
        Log(__FILE__, "InitializeStandaloneAsync: /me id error: %s, response: %s", e.what(),
            MaskSecretsInJson(*me.value).c_str());
        Wipe(appToken);
        return qvnPlatformInitializeResult_Unknown;
    }

    // Web-API requests use the app-scoped token; the heartbeat the token this step was given.
    auto platform =
        std::make_unique<StandalonePlatform>(baseUrl, applicationId, appToken, accessToken);
    Wipe(appToken);
    return FinishStandaloneInit(
        context, StandaloneComponents(userId, std::move(platform), std::move(httpClient)));
}

qvnPlatformInitializeResult FinishStandaloneInit(Context* context, ContextComponents components) {
    PlatformIntegration* installed = components.platform.get();
    if (!context->Initialize(std::move(components))) {
        // The Context keeps the components it has; the new ones are gone already.
        Log(__FILE__,
            "InitializeStandaloneAsync: the platform was already initialized; this start-up was "
            "not applied");
        return qvnPlatformInitializeResult_Unknown;
    }
    installed->OnContextInitialized(context);
    return qvnPlatformInitializeResult_Success;
}

qvnPlatformInitializeResult InitializeWithAccessTokenSync(
    const std::function<std::unique_ptr<PlatformIntegration>()>& makePlatform) {
    // A teardown from here on ends this start-up, also one that comes while the platform (and
    // its heartbeat) is being built.
    const StartUp startUp;
    // A running Context keeps what it has: say so once and build nothing.
    if (Context::ReportRunningForStartUp()) return qvnPlatformInitializeResult_Unknown;
    std::unique_ptr<PlatformIntegration> platform = makePlatform();
    auto httpClient = std::make_unique<CurlHttpClient>(platform->GetUserAgent());
    const char* base = platform->GetApiBaseUrl();
    const std::string url = std::string(base != nullptr ? base : "") + "/me";
    Result<std::string> token = platform->GetAccessToken();

    qvnID userId = 0;
    Result<std::string> reply = [&] {
        if (token.error) return Result<std::string>(Error(*token.error));
        // A teardown that came before the client was made does not abort its calls: the
        // look-up is not made at all (one that comes later aborts it).
        if (startUp.Ended()) {
            return Result<std::string>(
                Error(ErrorCode::TransportFailure, "ended by a teardown", -1, ""));
        }
        HttpParams params;
        params["fields"] = kStandaloneMeFields;
        return httpClient->Execute({kHttpGet, url, *token.value, params});
    }();
    if (reply.error) {
        Log(__FILE__, "Request `%s' failed: %s", MaskSecretsInUrl(url).c_str(),
            MaskSecretsInJson(reply.error->message).c_str());
    } else {
        std::unique_ptr<qvnMessage> me =
            DeserializeToMessage(qvnMessage_User_GetLoggedInUser, reply.value->c_str(), 0, false);
        // An unreadable user was logged by the message factory; the start-up goes on as user 0.
        if (!me->IsError()) userId = me->GetUser()->id_;
    }

    PlatformIntegration* installed = platform.get();
    ContextHold context = Context::CreateAndInitialize(
        startUp, std::make_unique<ThreadPoolRequestProcessors>(kGeneralWorkers, kSerialWorkers),
        StandaloneComponents(userId, std::move(platform), std::move(httpClient)));
    if (!context) {
        Log(__FILE__, "a teardown ended this start-up; nothing was initialized");
        return qvnPlatformInitializeResult_Unknown;
    }
    if (!context->IsInitialized()) Context::Get();  // throws the not-initialized exception
    if (context->GetPlatform() != installed) {
        // An initialized Context was there already and keeps its components.
        Log(__FILE__, "the platform was already initialized; this start-up was not applied");
        return qvnPlatformInitializeResult_Unknown;
    }
    installed->OnContextInitialized(context.get());
    return qvnPlatformInitializeResult_Success;
}

// ---- Requests ------------------------------------------------------------------------------

StandaloneInitQuivenRequest::StandaloneInitQuivenRequest(std::string email, std::string password,
                                                         qvnID applicationId,
                                                         std::string baseUrlOverride)
    : email_(std::move(email)),
      password_(std::move(password)),
      applicationId_(applicationId),
      baseUrlOverride_(std::move(baseUrlOverride)) {}

StandaloneInitQuivenRequest::~StandaloneInitQuivenRequest() {
    Wipe(password_);
}

void StandaloneInitQuivenRequest::Execute(Context* context, qvnRequest requestId) {
    // Started on a running Context (the export has said so): nothing to sign in for.
    const qvnPlatformInitializeResult result =
        context->IsInitialized() ? qvnPlatformInitializeResult_Unknown : RunSignIn([&] {
            return InitializeStandaloneLogin(context, email_, password_, applicationId_,
                                             baseUrlOverride_);
        });
    Wipe(password_);
    PostPlatformInitialize(context, qvnMessage_Platform_InitializeStandaloneQuiven, result,
                           requestId);
}

StandaloneInitializeWithServiceAccessTokenRequest::
    StandaloneInitializeWithServiceAccessTokenRequest(const char* accessToken, qvnID applicationId,
                                                      std::string baseUrlOverride)
    : accessToken_(accessToken != nullptr ? accessToken : ""),
      applicationId_(applicationId),
      baseUrlOverride_(std::move(baseUrlOverride)) {}

StandaloneInitializeWithServiceAccessTokenRequest::
    ~StandaloneInitializeWithServiceAccessTokenRequest() {
    Wipe(accessToken_);
}

void StandaloneInitializeWithServiceAccessTokenRequest::Execute(Context* context,
                                                                qvnRequest requestId) {
    const qvnMessageType type = qvnMessage_PlatformInitializeWithAccessToken;
    if (applicationId_ == 0) {
        context->PostMessage(MessageWithError::Create(
            type, Error(ErrorCode::RefusedByClient, AppIdZeroText(), -1, ""), requestId));
        return;
    }
    if (accessToken_.empty()) {
        context->PostMessage(MessageWithError::Create(
            type, Error(ErrorCode::RefusedByClient, kNullAccessTokenText, -1, ""), requestId));
        return;
    }
    if (context->IsInitialized()) {
        // Started on a running Context (the export has said so): nothing to sign in for.
        Wipe(accessToken_);
        PostPlatformInitialize(context, type, qvnPlatformInitializeResult_Unknown, requestId);
        return;
    }
    const qvnPlatformInitializeResult result = RunSignIn([&] {
        const std::string baseUrl = StandaloneBaseUrl(baseUrlOverride_);
        auto httpClient =
            std::make_unique<CurlHttpClient>(MakeStandaloneUserAgent(applicationId_, kEngine));
        return InitializeStandaloneApplication(context, accessToken_, applicationId_, baseUrl,
                                               std::move(httpClient));
    });
    Wipe(accessToken_);
    PostPlatformInitialize(context, type, result, requestId);
}

}  // namespace Platform
}  // namespace QVN

// ---- Exports -------------------------------------------------------------------------------

using QVN::Platform::Context;
using QVN::Platform::Log;

QVN_EXPORT qvnRequest
qvn_Platform_InitializeStandaloneQuiven(const qvnStandaloneInitParams* params) {
    RequestStopwatch stopwatch("qvn_Platform_InitializeStandaloneQuiven", -1,
                               QVN::Platform::kStopwatchEvent, {});
    return QVN::Platform::CallGuarded(
        QVN::Platform::kStartupCatchTexts, __FILE__, "qvn_Platform_InitializeStandaloneQuiven",
        qvnRequest{0}, [&]() -> qvnRequest {
            if (params == nullptr) {
                Log(__FILE__,
                    "qvn_Platform_InitializeStandaloneQuiven: cannot process nullptr params "
                    "struct");
                return 0;
            }
            if (params->version != QVN_STANDALONE_INIT_PARAMS_VERSION) {
                Log(__FILE__,
                    "qvn_Platform_InitializeStandaloneQuiven: cannot process params struct version "
                    "%d",
                    params->version);
                return 0;
            }
            // The texts are copied before anything else can fail.
            auto request = std::make_unique<QVN::Platform::StandaloneInitQuivenRequest>(
                params->email != nullptr ? params->email : "",
                params->password != nullptr ? params->password : "", params->appId,
                params->apiBaseUrlOverride != nullptr ? params->apiBaseUrlOverride : "");
            QVN::Platform::ContextHold context = QVN::Platform::HoldBootstrapContext();
            return context->ProcessInitRequest(std::move(request));
        });
}

QVN_EXPORT qvnRequest qvn_PlatformInitializeWithAccessToken(qvnID appID, const char* accessToken) {
    RequestStopwatch stopwatch("qvn_PlatformInitializeWithAccessToken", -1,
                               QVN::Platform::kStopwatchEvent, {});
    // Logged under the name of the export this one stands in for.
    return QVN::Platform::CallGuarded(
        QVN::Platform::kStartupCatchTexts, __FILE__,
        "qvn_Platform_InitializeAppWithServiceAccessToken", qvnRequest{0}, [&]() -> qvnRequest {
            if (accessToken == nullptr) Log(__FILE__, "%s", QVN::Platform::kNullAccessTokenText);
            if (appID == 0) Log(__FILE__, "%s", QVN::Platform::AppIdZeroText().c_str());
            auto request =
                std::make_unique<QVN::Platform::StandaloneInitializeWithServiceAccessTokenRequest>(
                    accessToken, appID);
            QVN::Platform::ContextHold context = QVN::Platform::HoldBootstrapContext();
            return context->ProcessInitRequest(std::move(request));
        });
}

QVN_EXPORT qvnPlatformInitializeResult qvn_PlatformInitializeStandaloneAccessTokenWithRequestURI(
    const char* apiBaseUrl, const char* accessToken) {
    const char* exportName = __func__;
    return QVN_GUARDED(qvnPlatformInitializeResult_Unknown, [&] {
        if (apiBaseUrl == nullptr || accessToken == nullptr) {
            Log(__FILE__, "%s: the %s was null; nothing was initialized", exportName,
                apiBaseUrl == nullptr ? "API base URL" : "access token");
            return qvnPlatformInitializeResult_Unknown;
        }
        return QVN::Platform::InitializeWithAccessTokenSync(
            [&]() -> std::unique_ptr<QVN::Platform::PlatformIntegration> {
                return std::make_unique<QVN::Platform::StandalonePlatform>(apiBaseUrl, accessToken);
            });
    });
}

QVN_EXPORT qvnPlatformInitializeResult
qvn_PlatformInitializeStandaloneAccessToken(const char* accessToken) {
    return QVN_GUARDED(qvnPlatformInitializeResult_Unknown, [&] {
        return qvn_PlatformInitializeStandaloneAccessTokenWithRequestURI(
            QVN::Platform::StandaloneSettings::kDefaultApiBaseUrl, accessToken);
    });
}
