// Builders of the pass-through calls: a URL or web-API path of the host's own choosing, answered
// with the reply text. They go through the same HTTP client as every other call (TLS 1.2 or
// later, peer and host verified, secret query values masked in the log lines).

#include "base/log.h"
#include "webapi/requests/requests.h"

namespace QVN {
namespace Platform {

namespace {

// The builders' lines carry the catalogue's tag, "requests".
constexpr const char* kRequestsLogSource = "src/core/requests";

std::string Text(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

std::unique_ptr<HttpRequest> MakeHttpGetRequest(const char* url) {
    return std::make_unique<HttpRequest>(kHttpGet, Text(url), qvnMessage_HTTP_Get, true);
}

std::unique_ptr<HttpRequest> MakeHttpGetToFileRequest(const char* url, const char* filePath) {
    auto request =
        std::make_unique<HttpRequest>(kHttpGet, Text(url), qvnMessage_HTTP_GetToFile, true);
    request->outputPath_ = Text(filePath);
    return request;
}

std::unique_ptr<HttpRequest> MakeHttpPostRequest(const char* url) {
    return std::make_unique<HttpRequest>(kHttpPost, Text(url), qvnMessage_HTTP_Post, true);
}

std::unique_ptr<HttpRequest> MakeHttpMultiPartPostRequest(const char* url, const char* filePartName,
                                                          const char* filePath,
                                                          const char* accessToken,
                                                          const qvnKeyValuePair* pairs,
                                                          uint32_t count) {
    auto request = std::make_unique<HttpRequest>(kHttpPost, Text(url),
                                                 qvnMessage_HTTP_MultiPartPost, true, accessToken);
    request->AddFilePathPart(Text(filePartName), Text(filePath));
    for (uint32_t i = 0; pairs != nullptr && i < count; ++i) {
        const qvnKeyValuePair& pair = pairs[i];
        if (pair.valueType != qvnKeyValuePairType_String) {
            Log(kRequestsLogSource, "Found non-string value for key: %s",
                pair.key != nullptr ? pair.key : "");
            continue;
        }
        request->AddTextPart(Text(pair.key), Text(pair.stringValue));
    }
    return request;
}

std::unique_ptr<HttpRequest> MakeSkeinApiGetRequest(const char* path) {
    return std::make_unique<HttpRequest>(kHttpGet, Text(path), qvnMessage_SkeinAPI_Get);
}

std::unique_ptr<HttpRequest> MakeSkeinApiPostRequest(const char* path) {
    return std::make_unique<HttpRequest>(kHttpPost, Text(path), qvnMessage_SkeinAPI_Post);
}

}  // namespace Platform
}  // namespace QVN
