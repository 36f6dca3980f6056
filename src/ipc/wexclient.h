#pragma once

#include <json/json.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/error.h"
#include "ipc/ipcprotocol.h"

namespace QVN {
namespace Platform {

// The client of the local runtime service: JSON requests through the service's method "toWex",
// responses and pushes through this side's method "toClient". Requests are numbered, answered
// by number, failed with "Wex not connected" when the connection goes; pushes reach the handler
// of their payload type. Connects lazily and again after a loss.
class WexClient : public IPC::ClientListener {
public:
    using PushHandler = std::function<void(const Json::Value&)>;
    using PushHandlers = std::unordered_map<std::string, PushHandler>;
    using Completion = std::function<void(Result<Json::Value>)>;

    // The service name connected to.
    static const char kServiceName[];

    // `onConnected` runs after every successful connect (under the connection lock; it may
    // send requests). It does not connect.
    WexClient(std::function<void()> onConnected, PushHandlers pushHandlers);
    // Releases the IPC client first: every pending request is failed with "Wex not connected".
    ~WexClient() override;
    WexClient(const WexClient&) = delete;
    WexClient& operator=(const WexClient&) = delete;

    // True when connected, or when a connect succeeded (and onConnected ran).
    bool Connect();
    // Ends the connection for good: requests outstanding and every later one fail with "Wex
    // not connected", and a call waiting for the service's acknowledgement returns. For the
    // owner's teardown, before it stops the threads that send.
    void Close();
    // Ends every wait for the service, for good, without closing the connection: a connect
    // stops (at once, or within 200 ms while the service is busy) and fails, SendRequestSync
    // answers Error 1 "Wex request ended by the teardown" at once (now and later; a late answer
    // is dropped), and a call the service does not acknowledge within half a second shuts the
    // connection down. Requests on a working connection still go out and their completions
    // still run. For the start of the owner's teardown; returns at once, any thread.
    void EndWaits();
    // Sends the request; `completion` runs once: with the response, with the service's error,
    // or with Error 1 "Wex not connected" (at once on this thread when no connection can be
    // made, or on the thread that reports the loss of the connection).
    void SendRequest(const std::string& requestName, const Json::Value& requestData,
                     Completion completion);
    // Waits without limit, until EndWaits. Must not be called from a completion or a push
    // handler.
    Result<Json::Value> SendRequestSync(const std::string& requestName,
                                        const Json::Value& requestData);
    // The payload's string "value"; Error 1 "Malformed Wex Response" when there is none.
    Result<std::string> SendRequestSyncString(const std::string& requestName,
                                              const Json::Value& requestData);

    // The handler of "toClient".
    void OnMessage(std::string& text);
    void OnDisconnected(IPC::Client& client);
    void onDisconnected(IPC::Client& client) override { OnDisconnected(client); }

private:
    bool ConnectLocked();

    IPC::CallStub toWex_;
    std::shared_ptr<IPC::Client> client_;
    std::function<void()> onConnected_;
    std::recursive_mutex connectionLock_;
    std::atomic<bool> closed_{false};
    // Signalled by EndWaits and never reset: the connects and acknowledgement waits watch it.
    int endEvent_ = -1;
    std::atomic<bool> waitsEnded_{false};
    // SendRequestSync's waits: their answers and EndWaits.
    std::mutex syncLock_;
    std::condition_variable syncChanged_;
    const PushHandlers pushHandlers_;
    std::atomic<uint32_t> sequence_{0};
    std::unordered_map<std::string, Completion> pending_;
    std::mutex pendingLock_;
};

}  // namespace Platform
}  // namespace QVN
