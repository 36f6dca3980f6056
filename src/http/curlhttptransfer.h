#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "http/curleasy.h"

namespace QVN {
namespace Platform {

// One chunked HTTP POST whose body is written piece by piece while the request runs, on a
// thread of its own over its own easy handle (peer and host verified against the built-in
// roots). While no bytes are pending the upload pauses; it resumes at libcurl's next progress
// call (about once a second while paused). When nothing moved for the idle time-out, the
// transfer is cut off.
//
// Always held by shared ownership: the creator keeps one reference, the transfer's thread
// another until the transfer ends. When the callbacks object is gone, the transfer aborts at its
// next libcurl callback and reports nothing.
class CurlHttpTransfer {
public:
    // How a transfer reports; called on the transfer's thread with no lock held.
    class Callbacks {
    public:
        virtual ~Callbacks() = default;
        // A piece of the reply body.
        virtual void OnData(const char* bytes, size_t length) = 0;
        // The reply ended with a 2xx status.
        virtual void OnComplete() = 0;
        // Nothing moved for the idle time-out.
        virtual void OnIdleTimeout() = 0;
        // Error 3 (libcurl's text) or Error 6 "Non-OK HTTP response" with the status.
        virtual void OnError(const Error& error) = 0;
    };

    // Starts the transfer to `url` with `headerLines` ("Name: value") after
    // "Transfer-Encoding: chunked" and "Expect:", on a detached thread.
    static std::shared_ptr<CurlHttpTransfer> Create(const std::string& url,
                                                    const std::vector<std::string>& headerLines,
                                                    int64_t idleTimeoutMs,
                                                    std::weak_ptr<Callbacks> callbacks);
    ~CurlHttpTransfer();

    CurlHttpTransfer(const CurlHttpTransfer&) = delete;
    CurlHttpTransfer& operator=(const CurlHttpTransfer&) = delete;

    // Appends bytes to the body; dropped once the end of the body was written.
    void Write(const void* bytes, size_t length);
    // Marks the end of the body: the transfer sends what is pending, then the last chunk.
    void WriteEOM();

    // The number of transfer threads still running in the process (for tests, which wait for
    // them to end).
    static size_t RunningThreads();

private:
    CurlHttpTransfer(const std::string& url, const std::vector<std::string>& headerLines,
                     int64_t idleTimeoutMs, std::weak_ptr<Callbacks> callbacks);

    static void Run(std::shared_ptr<CurlHttpTransfer> self);
    static size_t ReadCallback(char* buffer, size_t size, size_t count, void* transfer);
    static size_t WriteCallback(char* bytes, size_t size, size_t count, void* transfer);
    static int ProgressCallback(void* transfer, curl_off_t downloadTotal, curl_off_t downloaded,
                                curl_off_t uploadTotal, curl_off_t uploaded);

    CurlEasy easy_;
    std::weak_ptr<Callbacks> callbacks_;
    std::mutex mutex_;
    std::deque<uint8_t> pending_;
    int64_t idleTimeoutMs_;
    int64_t lastActivityNs_;
    bool ended_ = false;
    bool timedOut_ = false;
};

}  // namespace Platform
}  // namespace QVN
