#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "base/error.h"
#include "http/httprequestcommon.h"

namespace QVN {
namespace Platform {

// The methods a call can use.
enum HttpMethod : int32_t {
    kHttpGet = 0,
    kHttpPost = 1,
    kHttpDelete = 2,
};

// Query parameters by key, sent in ascending key order; values are plain text (the client
// escapes them).
using HttpParams = std::map<std::string, std::string>;
// Multipart form parts by field name, sent in ascending name order by a POST only.
using HttpParts = std::map<std::string, PostParam>;
// Receives the outcome of an asynchronous call: the reply text (or the output path) or an Error.
using HttpCompletion = std::function<void(Result<std::string>)>;

// One HTTP call: method, URL, bearer token, query parameters, an optional multipart form and an
// optional file receiving the reply body.
struct HttpCall {
    HttpCall() = default;
    HttpCall(HttpMethod method_, std::string url_, std::string token_, HttpParams params_ = {},
             HttpParts parts_ = {}, bool verbose_ = true, std::string outputPath_ = {})
        : method(method_),
          url(std::move(url_)),
          token(std::move(token_)),
          params(std::move(params_)),
          parts(std::move(parts_)),
          verbose(verbose_),
          outputPath(std::move(outputPath_)) {}

    HttpMethod method = kHttpGet;
    std::string url;
    // Sent as "Authorization: Bearer <token>", also when empty.
    std::string token;
    HttpParams params;
    HttpParts parts;
    // The client logs the call's full URL (secret values masked).
    bool verbose = true;
    // When set, the reply body goes to this file and the result's text is this path.
    std::string outputPath;
};

// The HTTP client of the system.
//
// The outcome of a call is the reply text for a 2xx status (the output path instead when one is
// given), or an Error: 3 for transport failures (libcurl's texts), 6 for a status outside
// 200-299 (the body, or the output path, as message and the status as HTTP status; the web
// API's error object is read out of the body), 8 when the output file or an input file cannot
// be opened.
//
// Both operations copy everything they need before they return.
class HttpClient {
public:
    virtual ~HttpClient() = default;

    // Queues the call and returns. `completion` runs once: on the client's worker thread, on
    // the calling thread when the call fails before it is queued, or on the thread destroying
    // (or aborting) the client for calls still unfinished then (Error 3, "Operation was aborted
    // by an application callback").
    virtual void ExecuteAsync(const HttpCall& call, HttpCompletion completion) = 0;

    // Runs the call on the calling thread.
    virtual Result<std::string> Execute(const HttpCall& call) = 0;

    // Ends every transfer in flight, synchronous ones included, with Error 3 (libcurl's code
    // 42), and every later call at once the same way. For teardown: whatever the network does,
    // no call of this client outlasts it by more than about a second. Any thread; returns at
    // once (asynchronous calls complete on the client's thread).
    virtual void AbortTransfers() {}
};

// Ends every transfer in flight of every HTTP client made before this call, synchronous ones
// included (Error 3, libcurl's code 42, within about a second whatever the network does), and
// every later call of those clients at once. Clients made afterwards are not affected. Called
// by the host's teardown after its grace: the clients of start-ups and of the back end are not
// all reachable from the Context.
void AbortAllHttpTransfers();

}  // namespace Platform
}  // namespace QVN
