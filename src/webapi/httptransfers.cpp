/*
 * Runs streaming uploads and turns what they report into queued messages. StartTransfer builds the
 * header lines, draws an id and stores an entry that ties the id to its transfer; Write and
 * WriteEOM look the entry up by id and feed that transfer. Reports come back through the entry,
 * which posts a message under the same id and, once the transfer has ended, has itself erased from
 * the map. The registry's mutex guards the map and the idle timeout, while an entry guards its
 * link to the registry with a lock of its own.
 */
#include "webapi/httptransfers.h"

#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "http/curlhttptransfer.h"
#include "messages/message.h"
#include "models/httptransferupdate.h"
#include "qvn_MessageType.h"
#include "runtime/context.h"
#include "runtime/platformintegration.h"

namespace QVN {
namespace Platform {

// One registered transfer: turns the transfer's reports into messages of its id. The reports
// come on the transfer's thread; the registry detaches every entry when it is destroyed, and a
// detached entry reports nothing (the lock makes the registry wait for a report under way).
class HttpTransfers::SingleTransfer : public CurlHttpTransfer::Callbacks {
public:
    SingleTransfer(HttpTransfers* owner, qvnRequest id) : owner_(owner), id_(id) {}

    // The bytes are copied by length, so zero bytes inside a reply survive and the caller's buffer
    // is not needed after the return. The entry stays in the map because further pieces or the
    // final report may follow.
    void OnData(const char* bytes, size_t length) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (owner_ == nullptr) return;
        auto update = std::make_unique<HttpTransferUpdate>();
        update->id_ = id_;
        update->bytes_.assign(bytes, length);
        update->completed_ = false;
        Post(MessageWithHttpTransferUpdate::Create(qvnMessage_Notification_HTTP_Transfer,
                                                   std::move(update), id_));
    }

    void OnComplete() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (owner_ == nullptr) return;
        auto update = std::make_unique<HttpTransferUpdate>();
        update->id_ = id_;
        update->completed_ = true;
        Post(MessageWithHttpTransferUpdate::Create(qvnMessage_Notification_HTTP_Transfer,
                                                   std::move(update), id_));
        // Erase drops the map's reference to this object, yet the lock guard still has to unlock
        // mutex_ afterwards. Whoever delivers the report must therefore hold a reference of its
        // own until the call returns.
        owner_->Erase(id_);
    }

    void OnIdleTimeout() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (owner_ == nullptr) return;
        Post(MessageWithError::Create(qvnMessage_Notification_HTTP_Transfer,
                                      Error(ErrorCode::HttpStatus, "Idle timeout exceeded", -1, ""),
                                      id_));
        owner_->Erase(id_);
    }

    void OnError(const Error& error) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (owner_ == nullptr) return;
        Post(MessageWithError::Create(qvnMessage_Notification_HTTP_Transfer, Error(error), id_));
        owner_->Erase(id_);
    }

    void Detach() {
        std::lock_guard<std::mutex> lock(mutex_);
        owner_ = nullptr;
    }

    std::shared_ptr<CurlHttpTransfer> transfer;

private:
    // Callers hold mutex_ and have checked owner_, which is used here without another test.
    void Post(std::unique_ptr<qvnMessage> message) {
        owner_->context_->PostMessage(std::move(message));
    }

    // Guards owner_. A report holds this lock while Erase takes the registry's mutex, so the order
    // is entry first, registry second. Code that holds the registry's mutex must not take this
    // one, or two threads could wait for each other.
    std::mutex mutex_;
    HttpTransfers* owner_;
    qvnRequest id_;
};

HttpTransfers::HttpTransfers(Context* context) : context_(context) {}

HttpTransfers::~HttpTransfers() {
    std::unordered_map<qvnRequest, std::shared_ptr<SingleTransfer>> transfers;
    {
        // The entries are swapped out so that Detach runs without the registry's mutex, which a
        // report under way may be waiting for in Erase. That Erase then finds no entry and
        // returns.
        std::lock_guard<std::mutex> lock(mutex_);
        transfers.swap(transfers_);
    }
    for (auto& entry : transfers) entry.second->Detach();
    // Releasing the entries lets the running transfers abort at their next callback.
}

qvnRequest HttpTransfers::StartTransfer(const char* url, const qvnKeyValuePair* headers,
                                        size_t count) {
    if (url == nullptr) throw QVNPlatformException("HttpTransfers::StartTransfer: null URL");
    if (headers == nullptr && count > 0) {
        throw QVNPlatformException("HttpTransfers::StartTransfer: null header array");
    }

    std::string token;
    // Fetched before the registry's mutex is taken, so calls for other transfers are not held up
    // meanwhile. A failure is only logged: the token stays empty and the transfer still starts.
    AccessTokenCache::TokenResult fetched = context_->GetAccessToken();
    if (fetched->error) {
        Log(__FILE__, "Unable to get an access token: %s", fetched->error->message.c_str());
    } else if (fetched->value) {
        token = *fetched->value;
    }

    std::vector<std::string> lines;
    bool hasUserAgent = false;
    bool hasAuthorization = false;
    for (size_t i = 0; i < count; ++i) {
        // Every pair is read as text; a missing key or value counts as empty.
        const std::string key = headers[i].key != nullptr ? headers[i].key : "";
        const std::string value = headers[i].stringValue != nullptr ? headers[i].stringValue : "";
        lines.push_back(key + ": " + value);
        if (key == "User-Agent") hasUserAgent = true;
        if (key == "Authorization") hasAuthorization = true;
    }
    if (!hasUserAgent) {
        PlatformIntegration* platform = context_->GetPlatform();
        lines.push_back(std::string("User-Agent") + ": " +
                        (platform != nullptr ? platform->GetUserAgent() : std::string()));
    }
    if (!hasAuthorization) lines.push_back(std::string("Authorization") + ": " + "OAuth " + token);

    const qvnRequest id = context_->NextRequestId();
    // Created and stored under one lock: a transfer that ends at once is not erased before it
    // is stored.
    std::lock_guard<std::mutex> lock(mutex_);
    // The entry is made first because Create needs it as the receiver of the reports. If Create
    // throws, nothing has been stored under the id.
    auto single = std::make_shared<SingleTransfer>(this, id);
    single->transfer = CurlHttpTransfer::Create(url, lines, idleTimeoutMs_, single);
    transfers_[id] = std::move(single);
    return id;
}

bool HttpTransfers::Write(qvnRequest id, const void* bytes, size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = transfers_.find(id);
    if (found == transfers_.end()) return false;
    found->second->transfer->Write(bytes, length);
    return true;
}

void HttpTransfers::WriteEOM(qvnRequest id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = transfers_.find(id);
    if (found != transfers_.end()) found->second->transfer->WriteEOM();
}

void HttpTransfers::Erase(qvnRequest id) {
    // Declared outside the inner block so that the map's reference is released only after the
    // mutex is unlocked; whatever its destruction sets off does not run under the lock.
    std::shared_ptr<SingleTransfer> erased;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = transfers_.find(id);
        if (found == transfers_.end()) return;
        erased = std::move(found->second);
        transfers_.erase(found);
    }
}

void HttpTransfers::SetIdleTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard<std::mutex> lock(mutex_);
    idleTimeoutMs_ = static_cast<int64_t>(timeout.count());
}

}  // namespace Platform
}  // namespace QVN
