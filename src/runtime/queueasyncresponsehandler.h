#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "qvn_MessageType.h"
#include "qvn_Types.h"

namespace QVN {
namespace Platform {

class Context;

// How a back-end operation reports its one outcome. An operation that is given a handler
// reports success once, reports failure once, or destroys the handler without reporting
// (then no message is ever posted for that request).
class HttpResultHandler {
public:
    virtual ~HttpResultHandler() = default;
    // The operation succeeded with this reply text (JSON as a rule, a plain text for
    // string-payload message types).
    virtual void OnSuccess(const char* text) = 0;
    // The operation failed with this code and message.
    virtual void OnFailure(int32_t code, const char* message) = 0;
};

// The handler of one request: every report becomes exactly one message of the handler's
// message type and request id, posted on the handler's Context.
class QueueAsyncResponseHandler : public HttpResultHandler {
public:
    QueueAsyncResponseHandler(Context* context, qvnMessageType messageType, qvnRequest requestId);
    ~QueueAsyncResponseHandler() override;

    QueueAsyncResponseHandler(const QueueAsyncResponseHandler&) = delete;
    QueueAsyncResponseHandler& operator=(const QueueAsyncResponseHandler&) = delete;

    // Logs "success: <text>", builds the message from the text and posts it.
    void OnSuccess(const char* text) override;
    // Posts Error(code, message, HTTP code -1, empty displayable message).
    void OnFailure(int32_t code, const char* message) override;

    // Forwards the text's characters to OnSuccess(const char*).
    void OnSuccess(std::string text);
    // Posts an Error that already carries its code, HTTP code and displayable message.
    void OnError(Error error);
    // Logs "failure: <message>" and posts an error message that owns `error`.
    void PostError(std::unique_ptr<Error> error);

    Context* GetContext() const { return context_; }
    qvnMessageType GetMessageType() const { return messageType_; }
    qvnRequest GetRequestId() const { return requestId_; }

private:
    Context* context_;
    qvnMessageType messageType_;
    qvnRequest requestId_;
};

using QueueAsyncResponseHandlerPtr = std::unique_ptr<QueueAsyncResponseHandler>;

}  // namespace Platform
}  // namespace QVN
