#pragma once

#include <curl/curl.h>

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace QVN {
namespace Platform {

// Runs the asynchronous transfers of one HTTP client on a thread of its own over one libcurl
// multi handle. Each transfer is a fully configured easy handle and a completion that receives
// libcurl's result code once; the completion keeps the handle alive until the worker lets go of
// it. Stopping the worker completes every unfinished transfer with CURLE_ABORTED_BY_CALLBACK.
//
// The thread sleeps only in curl_multi_poll and is woken only by curl_multi_wakeup; a queued
// transfer is attached and performed at once, also while others run.
class CurlMultiWorker {
public:
    using Completion = std::function<void(CURLcode)>;

    CurlMultiWorker() = default;
    // Stops the worker first.
    ~CurlMultiWorker();

    CurlMultiWorker(const CurlMultiWorker&) = delete;
    CurlMultiWorker& operator=(const CurlMultiWorker&) = delete;

    // Makes the multi handle and starts the thread. With limits above 0, libcurl opens at most
    // that many connections per host and in total; further transfers wait inside libcurl for a
    // free connection (their time-out runs meanwhile).
    void Start(long maxHostConnections = 0, long maxTotalConnections = 0);

    // Hands a transfer to the worker. On a worker that is not running the completion is called
    // at once, on the calling thread and with the worker's lock held, with
    // CURLE_ABORTED_BY_CALLBACK; the handle is not touched. A completion must therefore never
    // enqueue on its own worker.
    void Enqueue(CURL* easy, Completion completion);

    // Makes the thread perform its transfers at once (their callbacks run).
    void Wake();

    // Ends the thread (raising std::system_error "resource deadlock would occur" when called on
    // it), then completes every queued and every running transfer with
    // CURLE_ABORTED_BY_CALLBACK on the calling thread, and frees the multi handle. A second call
    // does nothing.
    void Stop();

private:
    void Run();
    void Adopt();
    void Perform();

    std::thread thread_;
    CURLM* multi_ = nullptr;
    bool running_ = false;
    std::mutex mutex_;
    std::atomic<bool> pending_{false};
    std::list<std::pair<CURL*, Completion>> pendingList_;
    std::unordered_map<CURL*, Completion> active_;
    // Running transfers already performed a second time (worker thread only).
    std::unordered_set<CURL*> retried_;
};

}  // namespace Platform
}  // namespace QVN
