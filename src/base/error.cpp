/*
 * Builds the library's Error values and throws the empty-optional exception. An Error with code 6
 * is unpacked on construction from the JSON reply in its message; any other code is stored as
 * given. Moves leave the source's texts empty.
 */
#include "base/error.h"

#include "base/json.h"

void ThrowOptionalEmptyException() {
    throw OptionalEmptyException();
}

namespace QVN {
namespace Platform {

Error::Error(int32_t code_, std::string message_, int32_t httpCode_,
             std::string displayableMessage_)
    : code(code_), message(std::move(message_)), httpCode(httpCode_) {
    if (code != CodeOf(ErrorCode::HttpStatus)) {
        displayableMessage = std::move(displayableMessage_);
        return;
    }
    // An HTTP failure: the body may be the web API's error object.
    Json::Value root;
    ParseJson(message, root);
    // A body that is not a JSON object keeps code 6 and leaves the displayable text empty.
    if (!root.isObject()) return;
    const Json::Value& err = root["error"];
    if (!err.isObject()) return;
    const Json::Value& serverCode = err["code"];
    if (serverCode.isInt()) {
        int32_t n = serverCode.asInt();
        // Codes 1 to 10 would collide with the library's own, so 5 becomes 20005 while 0, 11 or
        // 100 stay.
        code = (n >= 1 && n <= 10) ? kWebApiCodeOffset + n : n;
    }
    const Json::Value& userMsg = err["error_user_msg"];
    if (userMsg.isString()) displayableMessage = userMsg.asString();
}

Error::Error(Error&& other) noexcept
    : code(other.code),
      message(std::move(other.message)),
      displayableMessage(std::move(other.displayableMessage)),
      httpCode(other.httpCode) {
    // A moved-from string has unspecified contents, so it is emptied explicitly.
    other.message.clear();
    other.displayableMessage.clear();
}

Error& Error::operator=(Error&& other) noexcept {
    // Without this test, self-assignment would end with both texts cleared.
    if (this != &other) {
        code = other.code;
        message = std::move(other.message);
        displayableMessage = std::move(other.displayableMessage);
        httpCode = other.httpCode;
        other.message.clear();
        other.displayableMessage.clear();
    }
    return *this;
}

Error NotImplementedError() {
    return Error(ErrorCode::NotOffered, "Not implemented on this platform yet.", -1, "");
}

Error NotSupportedError() {
    return Error(ErrorCode::NotOffered, "Not supported on this Platform.", -1, "");
}

}  // namespace Platform
}  // namespace QVN
