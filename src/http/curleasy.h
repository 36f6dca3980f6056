#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/log.h"

namespace QVN {
namespace Platform {

// Sets one libcurl option; a failure is logged as "curl_easy_setopt() failed, opt=%d" under the
// tag of the calling source file, and the work goes on.
template <typename T>
bool SetCurlOption(CURL* curl, CURLoption option, T value, const char* file = __builtin_FILE()) {
    CURLcode rc = curl_easy_setopt(curl, option, value);
    if (rc != CURLE_OK) {
        Log(file, "curl_easy_setopt() failed, opt=%d", static_cast<int>(option));
        return false;
    }
    return true;
}

// Whether a transfer that ended with `code` never reached the server: its request was written to
// a kept-alive connection that the server had already closed (a send failure on a reused
// connection, nothing received). Such a transfer can be performed again as it is, once.
bool FailedOnAClosedKeptAliveConnection(CURL* easy, CURLcode code);

// One libcurl easy handle with the header list and multipart form set on it. Either constructor
// installs the trusted-roots callback and takes every other source of trust away (no CA file,
// no CA directory), with TLS 1.2 at least; peer and host-name verification stay on.
class CurlEasy {
public:
    // Makes the process-wide set-up once and owns a new handle.
    CurlEasy();
    // Wraps an existing handle without owning it.
    explicit CurlEasy(CURL* handle);
    ~CurlEasy();

    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    CURL* Handle() const { return handle_; }

    // Sets CURLOPT_URL and remembers the URL ("Failed to set the URL" when libcurl refuses it).
    void SetUrl(const std::string& url);
    const std::string& GetUrl() const { return url_; }

    // Appends a header line ("Name: value") and sets the list on the handle.
    void AddHeader(const std::string& line);

    // Adds a text field to the multipart form (any bytes; the text is copied).
    void AddFormField(const std::string& name, const std::string& text);
    // Adds a file field carrying `length` bytes announced under `fileName` (the bytes are
    // copied).
    void AddFormBuffer(const std::string& name, const std::string& fileName, const uint8_t* bytes,
                       size_t length);

private:
    void ConfigureTrust();

    CURL* handle_ = nullptr;
    curl_slist* headers_ = nullptr;
    // The form is built with libcurl's MIME interface; the older form-post interface is
    // deprecated.
    curl_mime* form_ = nullptr;
    std::string url_;
    bool owning_ = false;
};

}  // namespace Platform
}  // namespace QVN
