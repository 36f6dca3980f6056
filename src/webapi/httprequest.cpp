#include "webapi/httprequest.h"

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

HttpRequest::HttpRequest(HttpMethod method, std::string path, qvnMessageType messageType,
                         bool absoluteUrl, const char* accessToken)
    : method_(method),
      messageType_(messageType),
      path_(std::move(path)),
      absoluteUrl_(absoluteUrl),
      accessToken_(accessToken != nullptr ? accessToken : "") {}

HttpRequest::~HttpRequest() = default;

void HttpRequest::AddTextPart(std::string name, std::string text) {
    parts_[std::move(name)] = PostParam(PostParamType::Text, std::move(text));
}

void HttpRequest::AddFilePathPart(std::string name, std::string filePath) {
    parts_[std::move(name)] = PostParam(PostParamType::FilePath, std::move(filePath));
}

std::string HttpRequest::BuildUrl(Context* context) const {
    if (absoluteUrl_) return path_;
    PlatformIntegration* platform = context->GetPlatform();
    if (platform == nullptr) throw QVNPlatformException("Context::platform_ not set up");
    const char* base = platform->GetApiBaseUrl();
    std::string url = base != nullptr ? base : "";
    url += "/v";
    url += kApiVersion;
    url += "/";
    url += path_;
    return url;
}

void HttpRequest::AddAppVersion(Context* context) {
    if (TakesHostUrl(messageType_)) return;
    params_["app_version"] = ToString(context->GetAppVersion());
}

namespace {

// Lends a request's parameters, parts and output path to one call while the client reads them
// (it copies what it keeps), so they are not copied for it; they go back when the call is made.
class LentCall {
public:
    LentCall(HttpRequest& request, std::string url, std::string token) : request_(request) {
        call.method = request.method_;
        call.url = std::move(url);
        call.token = std::move(token);
        call.params.swap(request.params_);
        call.parts.swap(request.parts_);
        call.verbose = request.verbose_;
        call.outputPath.swap(request.outputPath_);
    }
    ~LentCall() {
        request_.params_.swap(call.params);
        request_.parts_.swap(call.parts);
        request_.outputPath_.swap(call.outputPath);
    }
    LentCall(const LentCall&) = delete;
    LentCall& operator=(const LentCall&) = delete;

    HttpCall call;

private:
    HttpRequest& request_;
};

}  // namespace

Result<std::string> HttpRequest::ExecuteNoHandler(Context* context) {
    const std::string shownPath = MaskSecretsInUrl(path_);
    RequestStopwatch stopwatch(
        "HttpRequest (" + shownPath + ")", -1, kStopwatchEvent,
        {{"method", shownPath}, {"function", "HttpRequest::ExecuteNoHandler"}});
    RegisterPushTokenFirst(context);

    std::string token = accessToken_;
    if (token.empty()) {
        AccessTokenCache::TokenResult fetched = context->GetAccessToken();
        if (fetched->error) return Result<std::string>(Error(*fetched->error));
        token = *fetched->value;
    }

    std::string url = BuildUrl(context);
    AddAppVersion(context);

    HttpClient* client = context->GetHttpClient();
    if (client == nullptr) throw QVNPlatformException("Context::httpClient_ not set up");
    LentCall lent(*this, std::move(url), std::move(token));
    return client->Execute(lent.call);
}

std::unique_ptr<qvnMessage> HttpRequest::ExecuteAndGetMessage(Context* context,
                                                              qvnRequest requestId) {
    return MessageFromHttpResult(ExecuteNoHandler(context), messageType_, path_, requestId);
}

void HttpRequest::ExecuteAndGetMessageAsync(Context* context, qvnRequest requestId,
                                            MessageCallback callback) {
    RunAsync(context, requestId, std::move(callback), false);
}

void HttpRequest::RunAsync(Context* context, qvnRequest requestId, MessageCallback callback,
                           bool postsToQueue) {
    const std::string shownPath = MaskSecretsInUrl(path_);
    auto stopwatch = std::make_shared<RequestStopwatch>(
        "HttpRequestAsync (" + shownPath + ")", -1, kStopwatchEvent,
        std::map<std::string, std::string>{{"method", shownPath},
                                           {"function", "HttpRequest::ExecuteAndGetMessageAsync"}});
    RegisterPushTokenFirst(context);

    // The Context's token is asked for even when the request brings its own.
    AccessTokenCache::TokenResult fetched = context->GetAccessToken();
    if (fetched->error) {
        callback(MessageFromHttpResult(Result<std::string>(Error(*fetched->error)), messageType_,
                                       path_, requestId));
        return;
    }
    std::string token = !accessToken_.empty() ? accessToken_ : *fetched->value;

    std::string url = BuildUrl(context);
    AddAppVersion(context);

    HttpClient* client = context->GetHttpClient();
    if (client == nullptr) throw QVNPlatformException("Context::httpClient_ not set up");
    const qvnMessageType type = messageType_;
    LentCall lent(*this, std::move(url), std::move(token));
    client->ExecuteAsync(lent.call, [callback = std::move(callback), stopwatch, type, path = path_,
                                     requestId, context,
                                     postsToQueue](Result<std::string> result) mutable {
        // A reply for the host's queue becomes its message here, on the client's thread, and is
        // posted: the queue outlives the client's thread. Large replies, transport failures
        // (teardown aborts among them) and other callbacks go through a request worker, which a
        // stopped Context no longer runs.
        const bool here =
            postsToQueue &&
            (result.error ? result.error->code != 3
                          : result.value == nullptr || result.value->size() <= kInlineReplyBytes);
        if (here) {
            callback(MessageFromHttpResult(std::move(result), type, path, requestId));
            return;
        }
        // Once the teardown has begun nothing of the request runs any more: the workers may
        // still be up while the transfers are aborted.
        if (context->IsTearingDown()) return;
        context->ProcessRequest(
            std::make_unique<RunCallbackOnWorkerRequest>(std::move(result), std::move(callback),
                                                         stopwatch, type, path, requestId),
            0);
    });
}

void HttpRequest::Execute(Context* context, qvnRequest requestId) {
    RunAsync(
        context, requestId,
        [context](std::unique_ptr<qvnMessage> message) {
            context->PostMessage(std::move(message));
        },
        true);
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
        // The masked reply goes into a buffer the thread keeps: a fresh one of a few kilobytes
        // per reply would make the allocator tidy the whole heap each time.
        thread_local std::string masked;
        MaskSecretsInTextInto(text.data(), text.size(), kMaskedTextLimit, masked);
        Log(__FILE__, "Request `%s' (id: %llu) succeeded: %s", MaskSecretsInUrl(path).c_str(), id,
            masked.c_str());
    }
    return DeserializeToMessage(messageType, text.c_str(), requestId, true);
}

}  // namespace Platform
}  // namespace QVN
