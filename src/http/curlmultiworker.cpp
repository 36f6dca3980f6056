#include "http/curlmultiworker.h"

#include <system_error>
#include <vector>

#include "base/log.h"
#include "http/curlglobal.h"

namespace QVN {
namespace Platform {

namespace {
// Longest wait for socket activity before queued transfers are looked at again (a queued
// transfer also wakes the wait at once).
constexpr int kWaitMs = 100;
}  // namespace

CurlMultiWorker::~CurlMultiWorker() {
    Stop();
}

void CurlMultiWorker::Start() {
    CurlGlobal::Get();
    multi_ = curl_multi_init();
    // libcurl's default cache holds 4 connections per attached transfer, so it shrinks as a
    // burst of calls completes and the next burst opens (and handshakes) new connections. A
    // fixed size keeps the connections of concurrent calls open for reuse.
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 64L);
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
    pendingList_.emplace_back(easy, std::move(completion));
    pending_.store(true);
    wake_.notify_one();
    // The thread may be waiting for socket activity of running transfers.
    curl_multi_wakeup(multi_);
}

void CurlMultiWorker::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
        wake_.notify_one();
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

    for (auto& entry : active_) {
        if (multi_ != nullptr) curl_multi_remove_handle(multi_, entry.first);
        entry.second(CURLE_ABORTED_BY_CALLBACK);
    }
    active_.clear();

    if (multi_ != nullptr) {
        curl_multi_cleanup(multi_);
        multi_ = nullptr;
    }
}

void CurlMultiWorker::Run() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!running_) return;
        }
        if (pending_.load()) Adopt();
        if (!active_.empty()) Transfer();
        if (!pending_.load() && active_.empty()) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (pendingList_.empty() && running_) wake_.wait(lock);
        }
    }
}

void CurlMultiWorker::Adopt() {
    std::vector<std::pair<CURL*, Completion>> refused;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& entry : pendingList_) {
            CURL* easy = entry.first;
            CURLMcode rc = curl_multi_add_handle(multi_, easy);
            if (rc != CURLM_OK) {
                Log(__FILE__, "curl_multi_add_handle() failed: %s", curl_multi_strerror(rc));
                refused.emplace_back(easy, std::move(entry.second));
                continue;
            }
            active_[easy] = std::move(entry.second);
        }
        pendingList_.clear();
        pending_.store(false);
    }
    // A handle the multi handle refuses (one already attached elsewhere) ends at once.
    for (auto& entry : refused) entry.second(CURLE_FAILED_INIT);
}

void CurlMultiWorker::Transfer() {
    curl_multi_poll(multi_, nullptr, 0, kWaitMs, nullptr);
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
        it->second(result);
        // Releases the completion and with it the transfer's state and handle.
        active_.erase(it);
    }
}

}  // namespace Platform
}  // namespace QVN
