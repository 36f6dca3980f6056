#include "webapi/httprequest.h"

#include <sstream>
#include <utility>

#include "base/log.h"
#include "base/requeststopwatch.h"
#include "base/secretmask.h"
#include "messages/deserialize.h"
#include "qvn_MessageType.h"
#include "runtime/context.h"
#include "runtime/notificationhandler.h"
#include "runtime/platformintegration.h"

namespace QVN {
namespace Platform {

namespace {

// The stopwatch's name, its "method" parameter and the outcome lines show `path` with the
// values of secret query parameters masked (a whole URL may carry a token).

constexpr const char* kApiVersion = "1.20";
constexpr const char* kStopwatchEvent = "http_request_stopwatch";

// The calls of the host's own URLs: they send exactly the host's parameters.
bool TakesHostUrl(qvnMessageType type) {
    return type == qvnMessage_HTTP_Get || type == qvnMessage_HTTP_GetToFile;
}

void RegisterPushTokenFirst(Context* context) {
    NotificationHandler* handler = context->GetNotificationHandler();
    if (handler != nullptr) handler->RegisterPushTokenIfChanged();
}

// Carries a finished transfer from the HTTP client's worker thread to a request worker, where
// the reply is parsed and handed to the callback.
class RunCallbackOnWorkerRequest : public Request {
public:
    RunCallbackOnWorkerRequest(Result<std::string> result_, HttpRequest::MessageCallback callback_,
                               std::shared_ptr<RequestStopwatch> stopwatch_,
                               qvnMessageType messageType_, std::string path_,
                               qvnRequest requestId_)
        : result(std::move(result_)),
          callback(std::move(callback_)),
          stopwatch(std::move(stopwatch_)),
          messageType(messageType_),
          path(std::move(path_)),
          requestId(requestId_) {}

    void Execute(Context* /*context*/, qvnRequest /*ignored*/) override {
        std::unique_ptr<qvnMessage> message =
            MessageFromHttpResult(std::move(result), messageType, path, requestId);
        callback(std::move(message));
    }

    Result<std::string> result;
    HttpRequest::MessageCallback callback;
    std::shared_ptr<RequestStopwatch> stopwatch;
    qvnMessageType messageType;
    std::string path;
    qvnRequest requestId;
};

}  // namespace

HttpRequest::HttpRequest(int method_, std::string path_, qvnMessageType messageType_,
                         bool absoluteUrl_, const char* accessToken_)
    : method(method_),
      messageType(messageType_),
      path(std::move(path_)),
      absoluteUrl(absoluteUrl_),
      accessToken(accessToken_ != nullptr ? accessToken_ : "") {}

HttpRequest::~HttpRequest() = default;

void HttpRequest::AddTextPart(std::string name, std::string text) {
    parts[std::move(name)] = PostParam(PostParamType::Text, std::move(text));
}

void HttpRequest::AddFilePathPart(std::string name, std::string filePath) {
    parts[std::move(name)] = PostParam(PostParamType::FilePath, std::move(filePath));
}

std::string HttpRequest::BuildUrl(Context* context) const {
    if (absoluteUrl) return path;
    PlatformIntegration* platform = context->GetPlatform();
    if (platform == nullptr) throw QVNPlatformException("Context::platform_ not set up");
    const char* base = platform->GetApiBaseUrl();
    std::string url = base != nullptr ? base : "";
    url += "/v";
    url += kApiVersion;
    url += "/";
    url += path;
    return url;
}

void HttpRequest::AddAppVersion(Context* context) {
    if (TakesHostUrl(messageType)) return;
    params["app_version"] = ToString(context->GetAppVersion());
}

Result<std::string> HttpRequest::ExecuteNoHandler(Context* context) {
    const std::string shownPath = MaskSecretsInUrl(path);
    RequestStopwatch stopwatch(
        "HttpRequest (" + shownPath + ")", -1, kStopwatchEvent,
        {{"method", shownPath}, {"function", "HttpRequest::ExecuteNoHandler"}});
    RegisterPushTokenFirst(context);

    std::string token = accessToken;
    if (token.empty()) {
        AccessTokenCache::TokenResult fetched = context->GetAccessToken();
        if (fetched->error) return Result<std::string>(Error(*fetched->error));
        token = *fetched->value;
    }

    std::string url = BuildUrl(context);
    AddAppVersion(context);

    HttpClient* client = context->GetHttpClient();
    if (client == nullptr) throw QVNPlatformException("Context::httpClient_ not set up");
    return client->Execute(method, url, token, params, parts, verbose, outputPath);
}

std::unique_ptr<qvnMessage> HttpRequest::ExecuteAndGetMessage(Context* context,
                                                              qvnRequest requestId) {
    return MessageFromHttpResult(ExecuteNoHandler(context), messageType, path, requestId);
}

void HttpRequest::ExecuteAndGetMessageAsync(Context* context, qvnRequest requestId,
                                            MessageCallback callback) {
    const std::string shownPath = MaskSecretsInUrl(path);
    auto stopwatch = std::make_shared<RequestStopwatch>(
        "HttpRequestAsync (" + shownPath + ")", -1, kStopwatchEvent,
        std::map<std::string, std::string>{{"method", shownPath},
                                           {"function", "HttpRequest::ExecuteAndGetMessageAsync"}});
    RegisterPushTokenFirst(context);

    // The Context's token is asked for even when the request brings its own.
    AccessTokenCache::TokenResult fetched = context->GetAccessToken();
    if (fetched->error) {
        callback(MessageFromHttpResult(Result<std::string>(Error(*fetched->error)), messageType,
                                       path, requestId));
        return;
    }
    const std::string& token = !accessToken.empty() ? accessToken : *fetched->value;

    std::string url = BuildUrl(context);
    AddAppVersion(context);

    HttpClient* client = context->GetHttpClient();
    if (client == nullptr) throw QVNPlatformException("Context::httpClient_ not set up");
    const qvnMessageType type = messageType;
    client->ExecuteAsync(
        method, url, token, params, parts, verbose, outputPath,
        [callback, stopwatch, type, path = path, requestId, context](Result<std::string> result) {
            context->ProcessRequest(
                std::make_unique<RunCallbackOnWorkerRequest>(std::move(result), callback, stopwatch,
                                                             type, path, requestId),
                0);
        });
}

void HttpRequest::Execute(Context* context, qvnRequest requestId) {
    ExecuteAndGetMessageAsync(context, requestId, [context](std::unique_ptr<qvnMessage> message) {
        context->PostMessage(std::move(message));
    });
}

std::unique_ptr<qvnMessage> MessageFromHttpResult(Result<std::string> result,
                                                  qvnMessageType messageType,
                                                  const std::string& path, qvnRequest requestId) {
    const unsigned long long id = requestId;
    // The lines mask secrets (a whole URL, a next-page link, may carry them in its query
    // string); without a log sink nothing is masked or formatted.
    if (result.error) {
        // A status outside 200-299 carries the reply body as the message: secret values masked.
        if (IsLogging()) {
            Log(__FILE__, "Request `%s' (id: %llu) failed: %s", MaskSecretsInUrl(path).c_str(), id,
                MaskSecretsInJson(result.error->message).c_str());
        }
        return MessageWithError::Create(messageType, Error(*result.error), requestId);
    }
    static const std::string kEmpty;
    const std::string& text = result.value ? *result.value : kEmpty;
    if (IsLogging()) {
        Log(__FILE__, "Request `%s' (id: %llu) succeeded: %s", MaskSecretsInUrl(path).c_str(), id,
            MaskSecretsInJson(text).c_str());
    }
    return DeserializeToMessage(messageType, text.c_str(), requestId, true);
}

std::string ToString(int32_t value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

}  // namespace Platform
}  // namespace QVN
