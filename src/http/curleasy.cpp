/*
 * Wraps a libcurl easy handle, owned or borrowed, together with the header list and multipart form
 * attached to it. Both constructors apply the TLS settings; URL, headers and form parts are then
 * added before the transfer. The list and form belong to the wrapper even when the handle does
 * not, so the wrapper must live until the transfer is over.
 */
#include "http/curleasy.h"

#include <strings.h>

#include <cstring>

#include "http/curlglobal.h"

namespace QVN {
namespace Platform {

namespace {

// The content type announced for a file field, from its file name's extension; what the
// form-post interface announced for buffers.
const char* ContentTypeForFileName(const std::string& fileName) {
    static const struct {
        const char* extension;
        const char* type;
    } kTypes[] = {
        {".gif", "image/gif"},       {".jpg", "image/jpeg"},    {".jpeg", "image/jpeg"},
        {".png", "image/png"},       {".svg", "image/svg+xml"}, {".txt", "text/plain"},
        {".htm", "text/html"},       {".html", "text/html"},    {".pdf", "application/pdf"},
        {".xml", "application/xml"},
    };
    // Compares the end of the name without regard to case: "PHOTO.JPG" gives image/jpeg, while
    // "notes.txt.bak" falls through to the default. The size test keeps the pointer from starting
    // before the name.
    for (const auto& t : kTypes) {
        size_t n = std::strlen(t.extension);
        if (fileName.size() >= n &&
            strcasecmp(fileName.c_str() + fileName.size() - n, t.extension) == 0) {
            return t.type;
        }
    }
    return "application/octet-stream";
}

}  // namespace

CurlEasy::CurlEasy() : owning_(true) {
    CurlGlobal::Get();
    handle_ = curl_easy_init();
    ConfigureTrust();
}

// A borrowed handle is not cleaned up by the destructor, but it must still be valid then, because
// the header list is detached from it.
CurlEasy::CurlEasy(CURL* handle) : handle_(handle), owning_(false) {
    ConfigureTrust();
}

CurlEasy::~CurlEasy() {
    if (handle_ != nullptr && headers_ != nullptr) {
        // A borrowed handle may be used again, so it must not keep a pointer to the list freed
        // next.
        curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, nullptr);
    }
    curl_slist_free_all(headers_);
    // Freeing the form also detaches it from the handle.
    curl_mime_free(form_);
    if (owning_ && handle_ != nullptr) curl_easy_cleanup(handle_);
}

void CurlEasy::ConfigureTrust() {
    if (handle_ == nullptr) return;
    SetCurlOption(handle_, CURLOPT_SSL_CTX_DATA, static_cast<void*>(nullptr));
    SetCurlOption(handle_, CURLOPT_SSL_CTX_FUNCTION, &CurlGlobal::SslContextCallback);
    // Clearing the CA file and directory leaves SslContextCallback to supply the certificates to
    // check against. The version set below is a minimum, so TLS 1.3 can still be negotiated.
    SetCurlOption(handle_, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    SetCurlOption(handle_, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    SetCurlOption(handle_, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
}

void CurlEasy::SetUrl(const std::string& url) {
    if (curl_easy_setopt(handle_, CURLOPT_URL, url.c_str()) != CURLE_OK) {
        Log(__FILE__, "Failed to set the URL");
        return;
    }
    url_ = url;
}

void CurlEasy::AddHeader(const std::string& line) {
    curl_slist* list = curl_slist_append(headers_, line.c_str());
    // A failed append returns null and leaves the old list intact, so headers_ is overwritten only
    // on success; otherwise the list would leak.
    if (list != nullptr) headers_ = list;
    if (list == nullptr || curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_) != CURLE_OK) {
        Log(__FILE__, "Failed to set HTTP headers");
    }
}

void CurlEasy::AddFormField(const std::string& name, const std::string& text) {
    if (form_ == nullptr) form_ = curl_mime_init(handle_);
    curl_mimepart* part = form_ != nullptr ? curl_mime_addpart(form_) : nullptr;
    if (part == nullptr || curl_mime_name(part, name.c_str()) != CURLE_OK ||
        curl_mime_data(part, text.data(), text.size()) != CURLE_OK) {
        Log(__FILE__, "curl_formadd() failed");
        return;
    }
    SetCurlOption(handle_, CURLOPT_MIMEPOST, form_);
}

void CurlEasy::AddFormBuffer(const std::string& name, const std::string& fileName,
                             const uint8_t* bytes, size_t length) {
    if (form_ == nullptr) form_ = curl_mime_init(handle_);
    curl_mimepart* part = form_ != nullptr ? curl_mime_addpart(form_) : nullptr;
    CURLcode rc = part == nullptr ? CURLE_OUT_OF_MEMORY : curl_mime_name(part, name.c_str());
    if (rc == CURLE_OK) {
        // libcurl copies the bytes, so the caller may release the buffer after this call.
        rc = curl_mime_data(part, reinterpret_cast<const char*>(bytes), length);
    }
    if (rc == CURLE_OK) rc = curl_mime_filename(part, fileName.c_str());
    if (rc == CURLE_OK) rc = curl_mime_type(part, ContentTypeForFileName(fileName));
    if (rc != CURLE_OK) {
        Log(__FILE__, "AddPostParamFileBuffer curl_formadd() failed %d", static_cast<int>(rc));
        return;
    }
    SetCurlOption(handle_, CURLOPT_MIMEPOST, form_);
}

// Recognises a send that failed because the reused connection was already closed. Zero new
// connects means an existing one was used, and zero header and body bytes mean no part of a
// response came back. A send error on a fresh connection has connects at 1 and gives false, as
// does a failed query.
bool FailedOnAClosedKeptAliveConnection(CURL* easy, CURLcode code) {
    if (code != CURLE_SEND_ERROR) return false;
    long connects = -1;
    long headerBytes = -1;
    curl_off_t bodyBytes = -1;
    return curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects == 0 &&
           curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &headerBytes) == CURLE_OK &&
           headerBytes == 0 &&
           curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &bodyBytes) == CURLE_OK &&
           bodyBytes == 0;
}

}  // namespace Platform
}  // namespace QVN
