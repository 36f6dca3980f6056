#include "runtime/queueasyncresponsehandler.h"

#include <utility>

#include "base/log.h"
#include "base/secretmask.h"
#include "messages/deserialize.h"
#include "messages/message.h"
#include "runtime/context.h"

namespace QVN {
namespace Platform {

namespace {

// Builds the message of a successful report: the text parsed by type, or an error message of
// the handler's type and id when it cannot be.
std::unique_ptr<qvnMessage> MessageFromSuccessText(qvnMessageType type, const char* text,
                                                   qvnRequest requestId) {
    return DeserializeToMessage(type, text, requestId, /*raw=*/true);
}

}  // namespace

QueueAsyncResponseHandler::QueueAsyncResponseHandler(Context* context, qvnMessageType messageType,
                                                     qvnRequest requestId)
    : context_(context), messageType_(messageType), requestId_(requestId) {}

QueueAsyncResponseHandler::~QueueAsyncResponseHandler() = default;

void QueueAsyncResponseHandler::OnSuccess(const char* text) {
    if (text == nullptr) text = "";
    // Replies may carry tokens (a user's, a linked account's): their values never reach the log.
    Log(__FILE__, "success: %s", MaskSecretsInJson(text).c_str());
    context_->PostMessage(MessageFromSuccessText(messageType_, text, requestId_));
}

void QueueAsyncResponseHandler::OnFailure(int32_t code, const char* message) {
    PostError(
        std::make_unique<Error>(code, std::string(message ? message : ""), -1, std::string()));
}

void QueueAsyncResponseHandler::OnSuccess(std::string text) {
    std::string owned = std::move(text);
    OnSuccess(owned.c_str());
}

void QueueAsyncResponseHandler::OnError(Error error) {
    PostError(std::make_unique<Error>(std::move(error)));
}

void QueueAsyncResponseHandler::PostError(std::unique_ptr<Error> error) {
    Log(__FILE__, "failure: %s", MaskSecretsInJson(error->message).c_str());
    context_->PostMessage(MessageWithError::Create(messageType_, std::move(error), requestId_));
}

}  // namespace Platform
}  // namespace QVN
