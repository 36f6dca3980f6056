/*
 * Sends numbered JSON requests to a local service over IPC and routes its answers and pushes back
 * to callbacks. A request connects if needed, parks its completion in `pending_` under its number,
 * then goes out; the matching response takes the completion out again, and a lost connection fails
 * whatever is left. `pendingLock_` is released before a completion runs, so a completion may send
 * further requests. The blocking calls are built on the same path and sleep on `syncChanged_`.
 * `closed_` and `waitsEnded_` are set once and not cleared.
 */
#include "ipc/wexclient.h"

#include <unistd.h>

#include <utility>
#include <vector>

#include "base/json.h"
#include "base/log.h"

namespace QVN {
namespace Platform {

const char WexClient::kServiceName[] = "WEX_IPC";

namespace {

constexpr size_t kLoggedFieldLength = 64;
constexpr const char kWaitEnded[] = "Wex request ended by the teardown";

Error WexError(const char* message) {
    return Error(1, message, -1, std::string());
}

// A member as text: missing or null is empty, numbers and booleans their text. Arrays and
// objects have no text and read as empty.
std::string TextOf(const Json::Value& value) {
    switch (value.type()) {
        case Json::nullValue:
        case Json::arrayValue:
        case Json::objectValue:
            return std::string();
        default:
            try {
                return value.asString();
            } catch (const std::exception&) {
                return std::string();
            }
    }
}

// A missing key reads as a null value and so as empty text. The object check comes first because
// JsonCpp rejects a string key on other non-null types.
std::string MemberText(const Json::Value& object, const char* key) {
    return object.isObject() ? TextOf(object[key]) : std::string();
}

// What an unhandled message is logged as: its kind, payload type and number, never its
// contents (they may carry tokens and connection secrets).
void LogUnhandled(const Json::Value& root) {
    auto field = [&root](const char* key) {
        std::string text = MemberText(root, key);
        if (text.size() > kLoggedFieldLength) text.resize(kLoggedFieldLength);
        return text;
    };
    const std::string summary = "messageType \"" + field("messageType") + "\", payloadType \"" +
                                field("payloadType") + "\", sequenceId \"" + field("sequenceId") +
                                "\"";
    Log(__FILE__, "Unhandled WEX message: %s", summary.c_str());
}

// Expects an object as root, which OnMessage has checked. Error payloads become errors; any other
// object payload is passed on whole as the result.
Result<Json::Value> ResultOfResponse(const Json::Value& root) {
    const Json::Value& payload = root["payload"];
    const Json::Value& payloadType = root["payloadType"];
    if (!payload.isObject() || !payloadType.isString()) {
        return Result<Json::Value>(WexError("Malformed Wex response"));
    }
    const std::string type = payloadType.asString();
    if (type == "NOTIFICATION" && MemberText(payload, "notificationType") == "ERROR") {
        // MemberText turns numbers into text, so 1971001 gives code 2 whether it came as a number
        // or a string; any other value, or none, gives 1.
        const int32_t code = MemberText(payload, "errorCode") == "1971001" ? 2 : 1;
        const std::string untranslated = MemberText(payload, "untranslatedErrorMessage");
        const std::string description = MemberText(payload, "description");
        std::string message = !untranslated.empty()  ? untranslated
                              : !description.empty() ? description
                                                     : "Wex error with no description";
        return Result<Json::Value>(Error(code, std::move(message), -1, description));
    }
    if (type == "GENERIC_MESSAGE" && payload["error"].isObject()) {
        const Json::Value& error = payload["error"];
        const Json::Value& apiCode = error["api_error_code"];
        // Only an integer that fits is taken over: 190 stays 190, while the string "190" or a
        // missing code becomes 1.
        const int32_t code = apiCode.isInt() ? apiCode.asInt() : 1;
        return Result<Json::Value>(Error(code, MemberText(error, "message"), -1, std::string()));
    }
    return Result<Json::Value>(payload);
}

// Also used to replace the map on a disconnect, so a new connection starts with the same room:
// eight pending requests fit before a rehash.
std::unordered_map<std::string, WexClient::Completion> EmptyPending() {
    std::unordered_map<std::string, WexClient::Completion> map;
    map.rehash(8);
    map.max_load_factor(1.0f);
    return map;
}

}  // namespace

WexClient::WexClient(std::function<void()> onConnected, PushHandlers pushHandlers)
    : client_(std::make_shared<IPC::Client>(this)),
      onConnected_(std::move(onConnected)),
      endEvent_(IPC::makeEvent()),
      pushHandlers_(std::move(pushHandlers)),
      pending_(EmptyPending()) {
    toWex_.bind(client_.get(), "toWex", 0);
    // Registered before any connect is possible, so the first incoming message already finds its
    // handler.
    client_->registerMethod(std::make_shared<IPC::CallDeserializer<WexClient>>(
        "toClient", this, &WexClient::OnMessage));
}

WexClient::~WexClient() {
    // Must happen here and not in member destruction: the release can call OnDisconnected, which
    // needs `pending_` and `pendingLock_`, and both are declared after `client_` and would be gone
    // first. The event is closed afterwards because connects and calls are handed its descriptor.
    client_.reset();
    if (endEvent_ >= 0) close(endEvent_);
}

// The caller holds `connectionLock_`. It is recursive so that `onConnected_`, run under it, can
// call SendRequest on the same thread.
bool WexClient::ConnectLocked() {
    if (waitsEnded_.load()) return false;
    IPC::PipeConnectOptions options;
    options.serviceName = kServiceName;
    options.cancelEvent = endEvent_;
    if (client_->connect(options) != IPC::kConnectOk) return false;
    onConnected_();
    return true;
}

bool WexClient::Connect() {
    std::lock_guard<std::recursive_mutex> lock(connectionLock_);
    if (client_->isConnected()) return true;
    return ConnectLocked();
}

void WexClient::Close() {
    closed_.store(true);
    // A request that connected before the flag was set reads it after its connect, so either it
    // sees the flag or its transport is the one shut down here.
    if (std::shared_ptr<IPC::Transport> transport = client_->transport()) transport->shutdown();
}

void WexClient::EndWaits() {
    waitsEnded_.store(true);
    IPC::signalEvent(endEvent_);
    // The flag is set before this lock is taken, and waiters test it while holding the lock. A
    // waiter therefore either sees the flag or is already asleep when the notification comes;
    // without the lock the wake-up could fall between its test and its sleep.
    std::lock_guard<std::mutex> lock(syncLock_);
    syncChanged_.notify_all();
}

void WexClient::SendRequest(const std::string& requestName, const Json::Value& requestData,
                            Completion completion) {
    {
        std::unique_lock<std::recursive_mutex> lock(connectionLock_);
        // The first test of `closed_` avoids a pointless connect; the second catches a Close that
        // ran while the connect was under way.
        if (closed_.load() || (!client_->isConnected() && !ConnectLocked()) || closed_.load()) {
            lock.unlock();
            completion(Result<Json::Value>(WexError("Wex not connected")));
            return;
        }
    }
    // Numbers start at 1. The counter is unsigned, so it wraps without overflow; after 2147483647
    // the ids continue as negative text, which still works as a map key.
    const int32_t sequence = static_cast<int32_t>(sequence_.fetch_add(1) + 1);
    const std::string sequenceId = std::to_string(sequence);
    Json::Value request(Json::objectValue);
    request["requestData"] = requestData;
    request["requestName"] = requestName;
    request["sequenceId"] = sequenceId;
    const std::string text = WriteJsonCompact(request) + "\n";
    {
        std::lock_guard<std::mutex> lock(pendingLock_);
        // Stored before the call goes out, because the response can arrive on another thread
        // before the call returns.
        pending_[sequenceId] = std::move(completion);
    }
    // The reply only acknowledges receipt; a failed call waits for its response or the loss of
    // the connection.
    toWex_.call(text, endEvent_);
}

Result<Json::Value> WexClient::SendRequestSync(const std::string& requestName,
                                               const Json::Value& requestData) {
    if (waitsEnded_.load()) return Result<Json::Value>(WexError(kWaitEnded));
    // Shared with the completion, which may run after this call has stopped waiting.
    struct Answer {
        Result<Json::Value> result{WexError("Uninitialized")};
        bool done = false;
    };
    auto answer = std::make_shared<Answer>();
    // `syncLock_` must not be held here: when no connection can be made the completion runs inside
    // SendRequest on this thread, and locking the mutex twice would deadlock.
    SendRequest(requestName, requestData, [this, answer](Result<Json::Value> reply) {
        std::lock_guard<std::mutex> lock(syncLock_);
        answer->result = std::move(reply);
        answer->done = true;
        syncChanged_.notify_all();
    });
    std::unique_lock<std::mutex> lock(syncLock_);
    // All blocking callers share one condition variable, so each checks its own answer. A
    // completion that already ran has set `done`, and the wait returns at once.
    syncChanged_.wait(lock, [&] { return answer->done || waitsEnded_.load(); });
    // An answer that arrived before this check is still returned, even if EndWaits woke the
    // caller.
    if (!answer->done) return Result<Json::Value>(WexError(kWaitEnded));
    return std::move(answer->result);
}

Result<std::string> WexClient::SendRequestSyncString(const std::string& requestName,
                                                     const Json::Value& requestData) {
    Result<Json::Value> answer = SendRequestSync(requestName, requestData);
    if (answer.error) return Result<std::string>::FromError(std::move(answer));
    // ResultOfResponse lets only object payloads through as successes, so the lookup is valid; a
    // payload without "value" gives null and fails the string test below.
    const Json::Value& value = (*answer.value)["value"];
    if (!answer.value->isObject() || !value.isString()) {
        return Result<std::string>(WexError("Malformed Wex Response"));
    }
    return Result<std::string>(value.asString());
}

void WexClient::OnMessage(std::string& text) {
    Json::Value root;
    if (!ParseJson(text, root) || !root.isObject()) {
        // A root that is not an object is logged with three empty fields.
        LogUnhandled(root);
        return;
    }
    const std::string messageType = MemberText(root, "messageType");
    if (messageType == "RESPONSE") {
        Completion completion;
        {
            std::lock_guard<std::mutex> lock(pendingLock_);
            auto it = pending_.find(MemberText(root, "sequenceId"));
            if (it != pending_.end()) {
                // Taken out and erased under one lock, so a second response with the same number
                // finds nothing and is only logged, and OnDisconnected cannot run the same
                // completion again.
                completion = std::move(it->second);
                pending_.erase(it);
            }
        }
        if (!completion) {
            LogUnhandled(root);
            return;
        }
        completion(ResultOfResponse(root));
    } else if (messageType == "PUSH") {
        const Json::Value& payload = root["payload"];
        if (!payload.isObject()) {
            LogUnhandled(root);
            return;
        }
        auto it = pushHandlers_.find(MemberText(root, "payloadType"));
        // The map is const and needs no lock. A push without a handler is dropped without a log
        // entry.
        if (it != pushHandlers_.end() && it->second) it->second(payload);
    } else {
        LogUnhandled(root);
    }
}

void WexClient::OnDisconnected(IPC::Client& /*client*/) {
    std::unordered_map<std::string, Completion> failed = EmptyPending();
    {
        std::lock_guard<std::mutex> lock(pendingLock_);
        // Swapping takes all entries in one step, so requests that the completions below send land
        // in the fresh map and are not failed by this loop.
        failed.swap(pending_);
    }
    for (auto& entry : failed) {
        if (entry.second) entry.second(Result<Json::Value>(WexError("Wex not connected")));
    }
}

}  // namespace Platform
}  // namespace QVN
