#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "qvn_KeyValuePair.h"
#include "qvn_Types.h"

namespace QVN {
namespace Platform {

class Context;

// The streaming uploads of one Context by transfer id; built by Context::Initialize.
//
// A transfer is a chunked POST whose body the host writes piece by piece. Every piece of the
// reply arrives as a qvnMessage_Notification_HTTP_Transfer message carrying an
// HttpTransferUpdate {id, bytes, completed false} with the transfer id as request id; then
// exactly one of: an update with completed true, or an error message of the same type and id
// (Error 3 for transport failures, Error 6 "Non-OK HTTP response" with the status, Error 6
// "Idle timeout exceeded"). After that the id is no longer known.
//
// Destroying the registry (Context teardown) aborts the transfers still running; nothing more
// is posted for them.
class HttpTransfers {
public:
    explicit HttpTransfers(Context* context);
    ~HttpTransfers();
    HttpTransfers(const HttpTransfers&) = delete;
    HttpTransfers& operator=(const HttpTransfers&) = delete;

    // Starts a transfer to `url` with the host's header pairs (key, string value) and returns its
    // id, drawn from the Context's id sequence. Adds "User-Agent" (the back end's) and
    // "Authorization: OAuth <token>" unless the host gave a header of exactly that name. A null
    // URL, a null header array with a count, or a URL the HTTP client would not call (not
    // https://, nor plain http:// of a loopback host) raises QVNPlatformException.
    qvnRequest StartTransfer(const char* url, const qvnKeyValuePair* headers, size_t count);
    // Appends bytes to the body of transfer `id`; false when no transfer has that id.
    bool Write(qvnRequest id, const void* bytes, size_t length);
    // Ends the body of transfer `id`; an unknown id is ignored.
    void WriteEOM(qvnRequest id);
    // Forgets transfer `id`.
    void Erase(qvnRequest id);

    // How long a transfer may stay without sending or receiving a byte (60 s); transfers started
    // afterwards use the new value. For tests.
    void SetIdleTimeout(std::chrono::milliseconds timeout);

private:
    class SingleTransfer;

    Context* context_;
    std::mutex mutex_;
    std::unordered_map<qvnRequest, std::shared_ptr<SingleTransfer>> transfers_;
    int64_t idleTimeoutMs_ = 60000;
};

}  // namespace Platform
}  // namespace QVN
