#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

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

// One HTTP call of the system: method, URL, bearer token, query parameters, an optional
// multipart form and an optional file receiving the reply body.
//
// The outcome is the reply text for a 2xx status (the output path instead when one is given),
// or an Error: 3 for transport failures (libcurl's texts), 6 for a status outside 200-299 (the
// body, or the output path, as message and the status as HTTP status; the web API's error
// object is read out of the body), 8 when the output file or an input file cannot be opened.
//
// Both operations copy everything they need before they return.
class HttpClient {
public:
    virtual ~HttpClient() = default;

    // Queues the call and returns. `completion` runs once: on the client's worker thread, on
    // the calling thread when the call fails before it is queued, or on the thread destroying
    // the client for calls still unfinished then (Error 3, "Operation was aborted by an
    // application callback").
    virtual void ExecuteAsync(int32_t method, const std::string& url, const std::string& token,
                              const HttpParams& params, const HttpParts& parts, bool verbose,
                              const std::string& outputPath, HttpCompletion completion) = 0;

    // Runs the call on the calling thread.
    virtual Result<std::string> Execute(int32_t method, const std::string& url,
                                        const std::string& token, const HttpParams& params,
                                        const HttpParts& parts, bool verbose,
                                        const std::string& outputPath) = 0;
};

}  // namespace Platform
}  // namespace QVN
