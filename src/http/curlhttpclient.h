#pragma once

#include <curl/curl.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/devhostpatterns.h"
#include "http/httpclient.h"

namespace QVN {
namespace Platform {

class CurlEasy;
class CurlMultiWorker;

// The HTTP client over libcurl. Synchronous calls run on the calling thread with easy handles
// taken from a pool (the most recently used first, so open connections and TLS sessions are
// reused); asynchronous calls run on the client's own multi worker thread.
//
// Every call: query parameters appended to the URL ("?" or "&", ascending keys, values
// percent-escaped), 60 s for the whole transfer, up to 4 redirects followed, peer and host
// verified against the built-in roots only, TLS 1.2 or later, "Authorization: Bearer <token>"
// (also when the token is empty), the client's user agent. A POST carries the form parts (or an
// empty body); a DELETE is sent as such; parts of other methods are read but not sent.
class CurlHttpClient : public HttpClient {
public:
    // `devHostPatterns`: ECMAScript regular expressions; a call whose URL (without its query
    // string) matches one of them wholly is made without peer verification. Empty by default,
    // and then every call verifies its peer.
    explicit CurlHttpClient(std::string userAgent, std::vector<std::string> devHostPatterns = {});
    // Completes every unfinished asynchronous call with Error 3 on the destroying thread.
    ~CurlHttpClient() override;

    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    void ExecuteAsync(int32_t method, const std::string& url, const std::string& token,
                      const HttpParams& params, const HttpParts& parts, bool verbose,
                      const std::string& outputPath, HttpCompletion completion) override;

    Result<std::string> Execute(int32_t method, const std::string& url, const std::string& token,
                                const HttpParams& params, const HttpParts& parts, bool verbose,
                                const std::string& outputPath) override;

    bool IsDevHost(const std::string& url) const;

    // The bytes of the file parts of one call, by field name, kept until the transfer ends.
    struct FileBuffer {
        std::unique_ptr<uint8_t[]> bytes;
        uint64_t size = 0;
    };
    using FileBuffers = std::map<std::string, FileBuffer>;

private:
    // Idle easy handles; the last one given back is the next one taken.
    class CurlHandlePool {
    public:
        class Holder {
        public:
            Holder(CurlHandlePool& pool, CURL* handle) : pool_(pool), handle_(handle) {}
            ~Holder() { pool_.Release(handle_); }
            Holder(const Holder&) = delete;
            Holder& operator=(const Holder&) = delete;
            CURL* get() const { return handle_; }

        private:
            CurlHandlePool& pool_;
            CURL* handle_;
        };

        ~CurlHandlePool();
        CURL* Acquire();
        void Release(CURL* handle);

    private:
        std::mutex mutex_;
        std::deque<CURL*> idle_;
    };

    // Reads the file parts (FilePath and FileData) into `buffers`; raises QVNPlatformException
    // "Unable to open input file: <path>" for a file that cannot be opened.
    static void ReadInputFiles(const HttpParts& parts, FileBuffers& buffers);
    void ConfigureTransfer(CurlEasy& easy, int32_t method, const std::string& url,
                           const std::string& token, const HttpParams& params,
                           const HttpParts& parts, const FileBuffers& buffers) const;

    std::unique_ptr<CurlMultiWorker> worker_;
    CurlHandlePool pool_;
    std::string userAgent_;
    DevHostPatterns devHosts_;
};

}  // namespace Platform
}  // namespace QVN
