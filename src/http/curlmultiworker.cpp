#include "http/curlmultiworker.h"

#include <system_error>
#include <vector>

#include "base/log.h"
#include "http/curleasy.h"
#include "http/curlglobal.h"

namespace QVN {
namespace Platform {

namespace {
// Longest sleep in curl_multi_poll; libcurl's own timers (time-outs, retries) wake it earlier
// and a queued transfer or a stop wakes it at once.
constexpr int kPollMs = 1000;
}  // namespace

CurlMultiWorker::~CurlMultiWorker() {
    Stop();
}

void CurlMultiWorker::Start(long maxHostConnections, long maxTotalConnections) {
    CurlGlobal::Get();
    multi_ = curl_multi_init();
    // libcurl's default cache holds 4 connections per attached transfer, so it shrinks as a
    // burst of calls completes and the next burst opens (and handshakes) new connections. A
    // fixed size keeps the connections of concurrent calls open for reuse.
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 64L);
    if (maxHostConnections > 0) {
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, maxHostConnections);
    }
    if (maxTotalConnections > 0) {
        curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, maxTotalConnections);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = true;
    }
    thread_ = std::thread(&CurlMultiWorker::Run, this);
}

void CurlMultiWorker::Enqueue(CURL* easy, Completion completion) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) {
        completion(CURLE_ABORTED_BY_CALLBACK);
        return;
    }
    const bool wake = pendingList_.empty();
    pendingList_.emplace_back(easy, std::move(completion));
    pending_.store(true, std::memory_order_release);
    // One wake-up per batch: the thread adopts the whole list when it comes.
    if (wake) curl_multi_wakeup(multi_);
}

void CurlMultiWorker::Wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) curl_multi_wakeup(multi_);
}

void CurlMultiWorker::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
        if (multi_ != nullptr) curl_multi_wakeup(multi_);
    }
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
        }
        thread_.join();
    }

    std::list<std::pair<CURL*, Completion>> pending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending.swap(pendingList_);
        pending_.store(false);
    }
    for (auto& entry : pending) entry.second(CURLE_ABORTED_BY_CALLBACK);
    pending.clear();

    // Cleaning the multi handle up detaches every handle at once (removing thousands one by
    // one costs time that a teardown does not have); then each transfer completes.
    if (multi_ != nullptr) {
        curl_multi_cleanup(multi_);
        multi_ = nullptr;
    }
    for (auto& entry : active_) entry.second(CURLE_ABORTED_BY_CALLBACK);
    active_.clear();
    retried_.clear();
}

void CurlMultiWorker::Run() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!running_) return;
        }
        if (pending_.load(std::memory_order_acquire)) Adopt();
        if (!active_.empty()) Perform();
        curl_multi_poll(multi_, nullptr, 0, kPollMs, nullptr);
    }
}

void CurlMultiWorker::Adopt() {
    std::list<std::pair<CURL*, Completion>> adopted;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        adopted.swap(pendingList_);
        pending_.store(false);
    }
    std::vector<std::pair<CURL*, Completion>> refused;
    for (auto& entry : adopted) {
        CURL* easy = entry.first;
        CURLMcode rc = curl_multi_add_handle(multi_, easy);
        if (rc != CURLM_OK) {
            Log(__FILE__, "curl_multi_add_handle() failed: %s", curl_multi_strerror(rc));
            refused.emplace_back(easy, std::move(entry.second));
            continue;
        }
        active_[easy] = std::move(entry.second);
    }
    // A handle the multi handle refuses (one already attached elsewhere) ends at once.
    for (auto& entry : refused) entry.second(CURLE_FAILED_INIT);
}

void CurlMultiWorker::Perform() {
    int stillRunning = 0;
    curl_multi_perform(multi_, &stillRunning);
    if (static_cast<size_t>(stillRunning) == active_.size()) return;

    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        // The message does not survive removing its handle: copy what is needed first.
        CURL* easy = message->easy_handle;
        CURLcode result = message->data.result;
        curl_multi_remove_handle(multi_, easy);
        auto it = active_.find(easy);
        if (it == active_.end()) continue;
        // A request that met a kept-alive connection the server had just closed never reached
        // it: performed once more, on another connection.
        if (retried_.insert(easy).second && FailedOnAClosedKeptAliveConnection(easy, result) &&
            curl_multi_add_handle(multi_, easy) == CURLM_OK) {
            Log(__FILE__, "The server had closed the kept-alive connection; sending again");
            continue;
        }
        retried_.erase(easy);
        Completion completion = std::move(it->second);
        active_.erase(it);
        completion(result);
        // Releasing the completion releases the transfer's state and gives its handle back.
    }
}

}  // namespace Platform
}  // namespace QVN
