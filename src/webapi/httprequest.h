#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "http/httpclient.h"
#include "http/httprequestcommon.h"
#include "messages/message.h"
#include "qvn_Types.h"
#include "runtime/request.h"

namespace QVN {
namespace Platform {

class Context;

// One call of the web API, turned into one message of `messageType`.
//
// A builder makes one, fills the public members and either submits it
// (Context::ProcessRequest, which runs Execute on a request worker and queues the message for
// the host) or runs it itself (ExecuteNoHandler / ExecuteAndGetMessage on its own thread,
// ExecuteAndGetMessageAsync with a callback of its own):
//
//     auto request = std::make_unique<HttpRequest>(kHttpGet, "me/friends",
//                                                  qvnMessage_User_GetLoggedInUserFriends);
//     request->params["fields"] = "id,alias";
//     qvnRequest id = context->ProcessRequest(std::move(request));
//
// The URL is the back end's API base URL, "/v1.20/" and `path`, or `path` itself when
// `absoluteUrl` is set; `params` travel in the query string for every method and a POST body
// carries only `parts`. Every run sets "app_version" (except for the two calls whose URL the
// host gives whole) and first lets the notification handler register a changed push token.
class HttpRequest : public Request {
public:
    using MessageCallback = std::function<void(std::unique_ptr<qvnMessage>)>;

    // A null `accessToken` leaves the member empty: the Context's token is used.
    HttpRequest(int method, std::string path, qvnMessageType messageType, bool absoluteUrl = false,
                const char* accessToken = nullptr);
    ~HttpRequest() override;

    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // 0 GET, 1 POST, 2 DELETE (HttpMethod).
    int method;
    qvnMessageType messageType;
    // Below the versioned API root, without a leading slash ("me", "room_join"); a whole URL
    // when `absoluteUrl` is set.
    std::string path;
    // Query parameters, plain text (the client escapes the values).
    HttpParams params;
    // The client logs the call's full URL (secret values masked).
    bool verbose = true;
    bool absoluteUrl;
    // Bearer token of this call; empty: the Context's token.
    std::string accessToken;
    // When set, the reply body goes to this file and the result's text is this path.
    std::string outputPath;
    // Multipart form parts; only a POST sends them.
    HttpParts parts;

    // Sets the part `name` to a text part, replacing an earlier part of that name.
    void AddTextPart(std::string name, std::string text);
    // Sets the part `name` to the content of a file, read when the call is made.
    void AddFilePathPart(std::string name, std::string filePath);

    // The URL without its query string.
    std::string BuildUrl(Context* context) const;
    // Sets "app_version" to the application's version code (not for the host's own URLs).
    void AddAppVersion(Context* context);

    // Runs the call on the calling thread: the reply text (or the output path), or an Error.
    Result<std::string> ExecuteNoHandler(Context* context);
    // ExecuteNoHandler turned into a message of `messageType` with `requestId`.
    std::unique_ptr<qvnMessage> ExecuteAndGetMessage(Context* context, qvnRequest requestId);
    // Queues the call and returns; the message reaches `callback` later on a request worker
    // (on the calling thread when no access token can be had). The request may be destroyed as
    // soon as this returns.
    void ExecuteAndGetMessageAsync(Context* context, qvnRequest requestId,
                                   MessageCallback callback);
    // Request: ExecuteAndGetMessageAsync posting the message to the Context's queue.
    void Execute(Context* context, qvnRequest requestId) override;
};

// The message of a finished call: an error message of `messageType` and `requestId` carrying
// the Error, or the reply text read into the payload of `messageType` (an error message with
// code 10 when it does not fit). Logs the outcome under `path`.
std::unique_ptr<qvnMessage> MessageFromHttpResult(Result<std::string> result,
                                                  qvnMessageType messageType,
                                                  const std::string& path, qvnRequest requestId);

// Decimal text of a signed integer ("-" before negative numbers, no grouping).
std::string ToString(int32_t value);

}  // namespace Platform
}  // namespace QVN
