/*
 * Streams a POST body from an in-memory queue on a detached thread, which blocks in
 * curl_easy_perform while libcurl calls back for body bytes, reply bytes and progress. Writers
 * only append to the queue or set the end flag under the mutex; the read callback drains the queue
 * and pauses when it is empty, and the progress callback resumes it. The same mutex guards the
 * activity time that both data callbacks refresh and the progress callback checks. Once libcurl
 * returns, the thread turns its result into one final report, if the callbacks object still
 * exists.
 */
#include "http/curlhttptransfer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "base/log.h"
#include "base/secretmask.h"

namespace QVN {
namespace Platform {

namespace {

// Bounds the connection phase alone. The idle clock already runs then, so an idle time-out of
// 10000 ms ends a stalled connect before these 30 seconds do.
constexpr long kConnectTimeoutSeconds = 30;

std::atomic<size_t> g_runningThreads{0};

// The steady clock keeps idle times right when the system time is changed.
int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::shared_ptr<CurlHttpTransfer> CurlHttpTransfer::Create(
    const std::string& url, const std::vector<std::string>& headerLines, int64_t idleTimeoutMs,
    std::weak_ptr<Callbacks> callbacks) {
    std::shared_ptr<CurlHttpTransfer> transfer(
        new CurlHttpTransfer(url, headerLines, idleTimeoutMs, std::move(callbacks)));
    Log(__FILE__, "[%p] Starting a chunked transfer to %s", static_cast<void*>(transfer.get()),
        MaskSecretsInUrl(url).c_str());
    // Counted before the thread exists, so a caller that waits for zero right after Create cannot
    // miss it; a failed thread start takes the count back.
    g_runningThreads.fetch_add(1);
    try {
        std::thread(&CurlHttpTransfer::Run, transfer).detach();
    } catch (...) {
        g_runningThreads.fetch_sub(1);
        throw;
    }
    return transfer;
}

CurlHttpTransfer::CurlHttpTransfer(const std::string& url,
                                   const std::vector<std::string>& headerLines,
                                   int64_t idleTimeoutMs, std::weak_ptr<Callbacks> callbacks)
    : callbacks_(std::move(callbacks)), idleTimeoutMs_(idleTimeoutMs), lastActivityNs_(NowNs()) {
    CURL* handle = easy_.Handle();
    SetCurlOption(handle, CURLOPT_URL, url.c_str());
    SetCurlOption(handle, CURLOPT_POST, 1L);
    SetCurlOption(handle, CURLOPT_WRITEFUNCTION, &CurlHttpTransfer::WriteCallback);
    // The raw pointer stays valid because Run holds a shared reference for as long as
    // curl_easy_perform can call back.
    SetCurlOption(handle, CURLOPT_WRITEDATA, static_cast<void*>(this));
    SetCurlOption(handle, CURLOPT_READFUNCTION, &CurlHttpTransfer::ReadCallback);
    SetCurlOption(handle, CURLOPT_READDATA, static_cast<void*>(this));
    SetCurlOption(handle, CURLOPT_XFERINFOFUNCTION, &CurlHttpTransfer::ProgressCallback);
    SetCurlOption(handle, CURLOPT_XFERINFODATA, static_cast<void*>(this));
    SetCurlOption(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    // libcurl skips the progress callback unless this is 0, and then neither the idle check nor
    // the resume would happen.
    SetCurlOption(handle, CURLOPT_NOPROGRESS, 0L);
    SetCurlOption(handle, CURLOPT_NOSIGNAL, 1L);
    SetCurlOption(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    SetCurlOption(handle, CURLOPT_SSL_VERIFYHOST, 2L);

    easy_.AddHeader("Transfer-Encoding: chunked");
    // No "Expect: 100-continue" round trip before the body.
    easy_.AddHeader("Expect:");
    for (const std::string& line : headerLines) easy_.AddHeader(line);
}

CurlHttpTransfer::~CurlHttpTransfer() {
    Log(__FILE__, "[%p] Destroying the CurlHttpTransfer object", static_cast<void*>(this));
}

void CurlHttpTransfer::Write(const void* bytes, size_t length) {
    if (bytes == nullptr || length == 0) return;
    const uint8_t* begin = static_cast<const uint8_t*>(bytes);
    std::lock_guard<std::mutex> lock(mutex_);
    // Bytes after the end mark could follow the last chunk, so they are not queued.
    if (ended_) return;
    pending_.insert(pending_.end(), begin, begin + length);
}

void CurlHttpTransfer::WriteEOM() {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
}

size_t CurlHttpTransfer::RunningThreads() {
    return g_runningThreads.load();
}

void CurlHttpTransfer::Run(std::shared_ptr<CurlHttpTransfer> self) {
    CURL* handle = self->easy_.Handle();
    CURLcode rv = curl_easy_perform(handle);
    Log(__FILE__, "[%p] Chunked transfer completed, rv = %d (%s)", static_cast<void*>(self.get()),
        static_cast<int>(rv), curl_easy_strerror(rv));

    std::shared_ptr<Callbacks> callbacks;
    bool timedOut = false;
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        // One strong reference, taken here, keeps the receiver alive through its final report.
        callbacks = self->callbacks_.lock();
        timedOut = self->timedOut_;
    }
    if (callbacks != nullptr) {
        if (rv == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
            // Integer division keeps the hundreds: 204 gives 2 and completes, 302 gives 3 and is
            // an error.
            if (status / 100 == 2) {
                callbacks->OnComplete();
            } else {
                callbacks->OnError(Error(ErrorCode::HttpStatus, "Non-OK HTTP response",
                                         static_cast<int32_t>(status), ""));
            }
        } else if (rv == CURLE_ABORTED_BY_CALLBACK) {
            if (timedOut) {
                callbacks->OnIdleTimeout();
            } else {
                callbacks->OnComplete();
            }
        } else {
            callbacks->OnError(Error(ErrorCode::TransportFailure, curl_easy_strerror(rv), -1, ""));
        }
    }
    // Both references go before the count drops, so a count of zero means no transfer thread still
    // holds its transfer or callbacks.
    callbacks.reset();
    self.reset();
    g_runningThreads.fetch_sub(1);
}

size_t CurlHttpTransfer::ReadCallback(char* buffer, size_t size, size_t count, void* data) {
    CurlHttpTransfer* self = static_cast<CurlHttpTransfer*>(data);
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (self->callbacks_.expired()) return CURL_READFUNC_ABORT;
    if (!self->pending_.empty()) {
        // With 20000 bytes pending and room for 16384, this call sends 16384 and the next one the
        // remaining 3616.
        const size_t n = std::min(self->pending_.size(), size * count);
        std::copy_n(self->pending_.begin(), n, reinterpret_cast<uint8_t*>(buffer));
        self->pending_.erase(self->pending_.begin(), self->pending_.begin() + n);
        self->lastActivityNs_ = NowNs();
        return n;
    }
    Log(__FILE__, "[%p] %s the transfer", static_cast<void*>(self),
        self->ended_ ? "Ending" : "Pausing");
    // Reached only with an empty queue, so bytes written before the end mark still go out; 0 tells
    // libcurl the body is complete.
    return self->ended_ ? 0 : CURL_READFUNC_PAUSE;
}

int CurlHttpTransfer::ProgressCallback(void* data, curl_off_t /*downloadTotal*/,
                                       curl_off_t /*downloaded*/, curl_off_t /*uploadTotal*/,
                                       curl_off_t /*uploaded*/) {
    CurlHttpTransfer* self = static_cast<CurlHttpTransfer*>(data);
    bool resume = false;
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        if (self->callbacks_.expired()) return 1;
        // Milliseconds become nanoseconds: 20000 ms is 20000000000 ns. Queuing bytes does not
        // count as activity, only libcurl taking or delivering them.
        if (NowNs() > self->lastActivityNs_ + self->idleTimeoutMs_ * 1000000) {
            Log(__FILE__, "[%p] Idle timeout exceeded", static_cast<void*>(self));
            self->timedOut_ = true;
            return 1;
        }
        // The end mark also resumes, since a paused upload must call ReadCallback again to return
        // 0.
        resume = !self->pending_.empty() || self->ended_;
    }
    // Called without the lock because libcurl may run the write callback from inside
    // curl_easy_pause, and that callback locks the same mutex.
    if (resume) curl_easy_pause(self->easy_.Handle(), CURLPAUSE_CONT);
    return 0;
}

size_t CurlHttpTransfer::WriteCallback(char* bytes, size_t size, size_t count, void* data) {
    CurlHttpTransfer* self = static_cast<CurlHttpTransfer*>(data);
    std::shared_ptr<Callbacks> callbacks;
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        callbacks = self->callbacks_.lock();
        self->lastActivityNs_ = NowNs();
    }
    if (callbacks != nullptr) callbacks->OnData(bytes, size * count);
    // A smaller count would make libcurl fail with a write error, so the full size is returned
    // even when no receiver is left.
    return size * count;
}

}  // namespace Platform
}  // namespace QVN
