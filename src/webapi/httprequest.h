#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/helpers.h"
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
//     request->params_["fields"] = "id,alias";
//     qvnRequest id = context->ProcessRequest(std::move(request));
//
// The URL is the back end's API base URL, "/v1.20/" and `path_`, or `path_` itself when
// `absoluteUrl_` is set; `params_` travel in the query string for every method and a POST body
// carries only `parts_`. Every run sets "app_version" (except for the two calls whose URL the
// host gives whole) and first lets the notification handler register a changed push token.
class HttpRequest : public Request {
public:
    using MessageCallback = std::function<void(std::unique_ptr<qvnMessage>)>;

    // Replies up to this size become their message on the HTTP client's worker thread; larger
    // ones are parsed on a request worker.
    static constexpr size_t kInlineReplyBytes = 64 * 1024;

    // A null `accessToken` leaves the member empty: the Context's token is used.
    HttpRequest(HttpMethod method, std::string path, qvnMessageType messageType,
                bool absoluteUrl = false, const char* accessToken = nullptr);
    ~HttpRequest() override;

    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    HttpMethod method_;
    qvnMessageType messageType_;
    // Below the versioned API root, without a leading slash ("me", "room_join"); a whole URL
    // when `absoluteUrl_` is set.
    std::string path_;
    // Query parameters, plain text (the client escapes the values).
    HttpParams params_;
    // The client logs the call's full URL (secret values masked).
    bool verbose_ = true;
    bool absoluteUrl_;
    // Bearer token of this call; empty: the Context's token.
    std::string accessToken_;
    // When set, the reply body goes to this file and the result's text is this path.
    std::string outputPath_;
    // Multipart form parts; only a POST sends them.
    HttpParts parts_;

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
    // Request: ExecuteAndGetMessageAsync posting the message to the Context's queue. A reply of
    // up to kInlineReplyBytes becomes its message on the HTTP client's thread and is posted
    // from there, without a hop to a request worker.
    void Execute(Context* context, qvnRequest requestId) override;

private:
    void RunAsync(Context* context, qvnRequest requestId, MessageCallback callback,
                  bool postsToQueue);
};

// The message of a finished call: an error message of `messageType` and `requestId` carrying
// the Error, or the reply text read into the payload of `messageType` (an error message with
// code 10 when it does not fit). Logs the outcome under `path`.
std::unique_ptr<qvnMessage> MessageFromHttpResult(Result<std::string> result,
                                                  qvnMessageType messageType,
                                                  const std::string& path, qvnRequest requestId);

}  // namespace Platform
}  // namespace QVN
