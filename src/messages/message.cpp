/*
 * Implements what all messages share: getters that throw unless a subclass overrides them, a
 * script text built once and kept, and the typed twin of a text message. Script texts pass through
 * one helper that wraps whatever a callback fills in. The twin comes from a builder installed from
 * outside, so this code does not depend on the factory; until that happens a message stands for
 * itself.
 */
#include "messages/message.h"

#include "base/error.h"
#include "base/json.h"
#include "messages/messagetypes.h"
#include "messages/unitymode.h"

namespace {

// Constant-initialized, so a builder stored during another source's static initialization is not
// overwritten later.
std::atomic<QVN::Platform::NativeMessageBuilder> g_nativeBuilder{nullptr};

constexpr const char* kNoRenderingMessage =
    "Either the service couldn't be connected to, Tessary isn't installed, or you're running an "
    "incompatible version of Lurn/Tessary";

}  // namespace

qvnMessage::qvnMessage(qvnMessageType type, bool isError, qvnRequest requestId)
    : type_(type), isError_(isError), requestId_(requestId) {}

qvnMessage::~qvnMessage() = default;

void qvnMessage::ThrowWrongType() const {
    // Tested first because an error message keeps the type of its request, whose usual getter
    // would be the wrong advice.
    if (isError_) {
        throw QVNPlatformException("message is of type Error, use qvn_Message_GetError() instead");
    }
    std::string text = "message is of type ";
    text += qvnMessageType_ToString(type_);
    text += ", use qvn_Message_Get";
    text += QVN::Platform::GetPayloadTypeName(type_);
    text += " instead";
    throw QVNPlatformException(text);
}

const char* qvnMessage::GetString() const {
    ThrowWrongType();
}

#define QVN_DEFINE_DEFAULT_GETTER(Kind, Record, Parse, Render, Getter) \
    const QVN::Platform::Record* qvnMessage::Get##Kind() const {       \
        ThrowWrongType();                                              \
    }
// The bodies need no return, since ThrowWrongType never comes back.
QVN_MESSAGE_PAYLOADS(QVN_DEFINE_DEFAULT_GETTER)
#undef QVN_DEFINE_DEFAULT_GETTER

const QVN::Platform::RoomArray* qvnMessage::GetMatchmakingRoomArray() const {
    ThrowWrongType();
}

bool qvnMessage::IsStringMessage() const {
    return false;
}

bool qvnMessage::IsRoomMessage() const {
    return false;
}

const char* qvnMessage::GetStringForJavascript() {
    // Reached by records without a rendering, so the text has an "error" member even where IsError
    // is false.
    return JavascriptTextOnce("error", [](Json::Value& out) {
        out["code"] = QVN::Platform::CodeOf(QVN::Platform::ErrorCode::ServiceUnavailable);
        out["message"] = kNoRenderingMessage;
    });
}

const char* qvnMessage::JavascriptTextOnce(const char* member,
                                           const std::function<void(Json::Value&)>& fill) {
    // Concurrent callers wait for the first. The text is not rewritten afterwards, so the returned
    // pointer holds until the message is destroyed.
    std::call_once(javascriptOnce_, [&] {
        Json::Value value;
        fill(value);
        Json::Value element(Json::objectValue);
        element[member] = std::move(value);
        Json::Value root(Json::arrayValue);
        root.append(std::move(element));
        javascriptText_ = QVN::Platform::WriteJsonCompact(root) + "\n";
    });
    return javascriptText_.c_str();
}

qvnMessage* qvnMessage::GetNativeMessage() {
    if (!QVN::Platform::unityMode.load() || !IsStringMessage()) return this;
    // Keeps two threads from each building a twin and one destroying what the other returned.
    std::lock_guard<std::mutex> lock(nativeMutex_);
    if (nativeMessage_ == nullptr) {
        QVN::Platform::NativeMessageBuilder builder = g_nativeBuilder.load();
        if (builder == nullptr) return this;
        // A text that fails to parse still yields a twin from the factory: its error message, with
        // the same type and request ID.
        nativeMessage_ = builder(type_, GetString(), requestId_);
    }
    return nativeMessage_ != nullptr ? nativeMessage_.get() : this;
}

namespace QVN {
namespace Platform {

void SetNativeMessageBuilder(NativeMessageBuilder builder) {
    g_nativeBuilder.store(builder);
}

std::unique_ptr<qvnMessage> MessageWithEmptyPayload::Create(qvnMessageType type,
                                                            qvnRequest requestId) {
    // The constructor is not public, so std::make_unique could not call it.
    return std::unique_ptr<qvnMessage>(new MessageWithEmptyPayload(type, false, requestId));
}

const char* MessageWithEmptyPayload::GetStringForJavascript() {
    // Nothing is filled in, so the value stays null: [{"data":null}] and a line feed.
    return JavascriptTextOnce("data", [](Json::Value&) {});
}

MessageWithString::MessageWithString(qvnMessageType type, std::string text, qvnRequest requestId)
    : qvnMessage(type, false, requestId), text_(std::move(text)) {}

MessageWithString::~MessageWithString() {
    text_.clear();
}

std::unique_ptr<qvnMessage> MessageWithString::Create(qvnMessageType type, std::string text,
                                                      qvnRequest requestId) {
    return std::unique_ptr<qvnMessage>(new MessageWithString(type, std::move(text), requestId));
}

const char* MessageWithString::GetString() const {
    return text_.c_str();
}

const char* MessageWithString::GetStringForJavascript() {
    // Hands over the full string, whereas a C caller of GetString stops at the first NUL.
    return JavascriptTextOnce("data", [this](Json::Value& out) { out["value"] = text_; });
}

// Only these two fields reach scripts; the HTTP status does not.
void JavascriptRendering<Error>::Fill(const Error& error, Json::Value& out) {
    out["code"] = error.code;
    out["message"] = error.message;
}

}  // namespace Platform
}  // namespace QVN
