#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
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

// The HTTP client over libcurl. Synchronous calls run on the calling thread, asynchronous calls
// on the client's own multi worker thread; both take their easy handles from one pool (the most
// recently used first, so TLS sessions are reused).
//
// Every call: query parameters appended to the URL ("?" or "&", ascending keys, values
// percent-escaped), 60 s for the whole transfer (TransferTimeout), up to 4 redirects followed (to
// https:// only; a call carrying a form never to another host, and the bearer token is never sent
// to one), peer and host verified against the built-in roots only, TLS 1.2 or later,
// "Authorization: Bearer <token>" (also when the token is empty), the client's user agent. A
// URL that is not https:// is refused unless its host is a loopback host. A POST carries the
// form parts (or an empty body); a DELETE is sent as such; parts of other methods are read but
// not sent. A reply held in memory is limited in size (MaxReplyBytes); one written to a file is
// not.
//
// Asynchronous calls share one multi handle whose connections are bounded in total and per
// host: a burst of calls queues inside libcurl and drains over the open connections.
class CurlHttpClient : public HttpClient {
public:
    // The default limit of a reply held in memory.
    static constexpr size_t kDefaultMaxReplyBytes = size_t{64} << 20;
    // The default time a whole transfer may take.
    static constexpr std::chrono::milliseconds kDefaultTransferTimeout{60000};
    // Connections of the asynchronous path, per host and in total.
    static constexpr long kMaxHostConnections = 16;
    static constexpr long kMaxTotalConnections = 64;

    // `devHostPatterns`: ECMAScript regular expressions; a call whose URL (without its query
    // string) matches one of them wholly is made without peer verification. Empty by default,
    // and then every call verifies its peer.
    explicit CurlHttpClient(std::string userAgent, std::vector<std::string> devHostPatterns = {});
    // Completes every unfinished asynchronous call with Error 3 on the destroying thread.
    ~CurlHttpClient() override;

    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    void ExecuteAsync(const HttpCall& call, HttpCompletion completion) override;
    Result<std::string> Execute(const HttpCall& call) override;
    void AbortTransfers() override;

    bool IsDevHost(const std::string& url) const;

    // A reply body held in memory larger than this ends the call with Error 3 ("Reply larger
    // than the limit of <n> bytes held in memory"). Any thread; applies to calls started later.
    void SetMaxReplyBytes(size_t limit) { maxReplyBytes_.store(limit); }
    size_t MaxReplyBytes() const { return maxReplyBytes_.load(); }

    // A transfer not finished after this ends with Error 3 ("Timeout was reached"). Any thread;
    // applies to calls started later. The tests shrink it so as not to wait a minute.
    void SetTransferTimeout(std::chrono::milliseconds timeout) {
        transferTimeoutMs_.store(timeout.count());
    }
    std::chrono::milliseconds TransferTimeout() const {
        return std::chrono::milliseconds(transferTimeoutMs_.load());
    }

    // The bytes of the file parts of one call, by field name, kept until the transfer ends.
    struct FileBuffer {
        std::unique_ptr<uint8_t[]> bytes;
        uint64_t size = 0;
    };
    using FileBuffers = std::map<std::string, FileBuffer>;

    // Idle easy handles shared by both paths; the last one given back is the next one taken.
    // Shared with the asynchronous transfers, so it outlives the worker.
    class CurlHandlePool {
    public:
        ~CurlHandlePool();
        CURL* Acquire();
        void Release(CURL* handle);

    private:
        std::mutex mutex_;
        std::deque<CURL*> idle_;
    };

    // Whether the client's transfers are to end (AbortTransfers, or AbortAllHttpTransfers after
    // the client was made).
    struct AbortState {
        std::atomic<bool> aborted{false};
        uint64_t generation = 0;
        bool IsAborted() const;
    };

    struct Transfer;

private:
    // Everything one call needs, on a handle from the pool: the URL, options, headers and form,
    // the reply's sink and the input files. Null with the Error when the call cannot be made.
    std::unique_ptr<Transfer> Prepare(const HttpCall& call, Result<std::string>& failure) const;

    std::shared_ptr<CurlHandlePool> pool_;
    std::shared_ptr<AbortState> abort_;
    std::unique_ptr<CurlMultiWorker> worker_;
    std::string userAgent_;
    DevHostPatterns devHosts_;
    std::atomic<size_t> maxReplyBytes_{kDefaultMaxReplyBytes};
    std::atomic<int64_t> transferTimeoutMs_{kDefaultTransferTimeout.count()};
};

// Whether the client calls `url` at all: https://, or plain http:// of a loopback host (local
// tests and tools). The streaming transfers follow the same rule.
bool IsCallableUrl(const std::string& url);

}  // namespace Platform
}  // namespace QVN
