#pragma once

// The message family: every result and notification reaches the host as one qvnMessage (type,
// is-error flag, request id, one owned payload) that it pops from the Context's queue, reads
// through the accessor exports and frees.
//
// Classes and factories:
//   MessageWithEmptyPayload::Create(type, requestId)
//   MessageWithString::Create(type, text, requestId)
//   MessageWithError::Create(type, std::unique_ptr<Error> or Error, requestId)  (is-error set)
//   MessageWith<Name>::Create(type, std::unique_ptr<Name> or Name, requestId) for every payload
//   record listed in messages/messagepayloads.h (MessageWithRoom, MessageWithUserArray, ...).
// Every factory returns the new message in a unique_ptr; hand it to Context::PostMessage.
//
// A payload type is added in messages/messagepayloads.h (one row); nothing here changes. Whether
// a record has a text rendering for script hosts is a column of that row.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "messages/messagepayloads.h"
#include "qvn_MessageType.h"
#include "qvn_Types.h"

namespace Json {
class Value;
}

struct qvnMessage;

namespace QVN {
namespace Platform {
class MessageQueue;

// The link by which a message waits in the host's queue: the queue needs no storage of its
// own. Written by the queue only.
struct MessageQueueLink {
    std::atomic<MessageQueueLink*> next{nullptr};
    qvnMessage* message = nullptr;
};
}  // namespace Platform
}  // namespace QVN

struct qvnMessage {
public:
    virtual ~qvnMessage();

    // Typed getters. Each returns a pointer into the message (valid until it is destroyed)
    // when the message holds that payload; otherwise it throws QVNPlatformException naming
    // the getter that fits ("message is of type qvnMessage_Room_Join, use qvn_Message_GetRoom
    // instead", or "message is of type Error, use qvn_Message_GetError() instead").
    virtual const char* GetString() const;
#define QVN_DECLARE_MESSAGE_GETTER(Kind, Record, Parse, Render, Getter) \
    virtual const QVN::Platform::Record* Get##Kind() const;
    QVN_MESSAGE_PAYLOADS(QVN_DECLARE_MESSAGE_GETTER)
#undef QVN_DECLARE_MESSAGE_GETTER
    // The rooms of a matchmaking browse result (the same object its GetRoomArray gives).
    virtual const QVN::Platform::RoomArray* GetMatchmakingRoomArray() const;

    virtual bool IsStringMessage() const;
    virtual bool IsRoomMessage() const;

    // The whole message as one JSON text for script hosts, built on the first call and kept.
    virtual const char* GetStringForJavascript();

    // Fixed fields, read without a virtual call.
    qvnMessageType GetType() const {
        return type_;
    }
    bool IsError() const {
        return isError_;
    }
    qvnRequest GetRequestID() const {
        return requestId_;
    }

    // The message itself, or, for a text message while the process is in Unity mode, its typed
    // twin, built on the first call and owned by this message.
    qvnMessage* GetNativeMessage();

    qvnMessage(const qvnMessage&) = delete;
    qvnMessage& operator=(const qvnMessage&) = delete;

protected:
    qvnMessage(qvnMessageType type, bool isError, qvnRequest requestId);

    // Throws the wrong-type exception of this message.
    [[noreturn]] void ThrowWrongType() const;

    // Runs `fill` once per message (again after a failed run) on a fresh null value, wraps it
    // as [{"<member>": value}], writes it compactly with a line feed and keeps the text.
    const char* JavascriptTextOnce(const char* member,
                                   const std::function<void(Json::Value&)>& fill);

private:
    friend class QVN::Platform::MessageQueue;

    QVN::Platform::MessageQueueLink queueLink_;
    std::once_flag javascriptOnce_;
    std::string javascriptText_;
    qvnMessageType type_;
    bool isError_;
    qvnRequest requestId_;
    std::mutex nativeMutex_;
    std::unique_ptr<qvnMessage> nativeMessage_;
};

namespace QVN {
namespace Platform {

// Builds the typed twin of a text message (the message factory with the raw flag off).
// Installed by the message factory; until one is installed GetNativeMessage returns the
// message itself.
using NativeMessageBuilder = std::unique_ptr<qvnMessage> (*)(qvnMessageType type, const char* text,
                                                             qvnRequest requestId);
void SetNativeMessageBuilder(NativeMessageBuilder builder);

class MessageWithEmptyPayload final : public qvnMessage {
public:
    static std::unique_ptr<qvnMessage> Create(qvnMessageType type, qvnRequest requestId);
    const char* GetStringForJavascript() override;

private:
    using qvnMessage::qvnMessage;
};

class MessageWithString final : public qvnMessage {
public:
    static std::unique_ptr<qvnMessage> Create(qvnMessageType type, std::string text,
                                              qvnRequest requestId);
    ~MessageWithString() override;
    const char* GetString() const override;
    bool IsStringMessage() const override { return true; }
    const char* GetStringForJavascript() override;

private:
    MessageWithString(qvnMessageType type, std::string text, qvnRequest requestId);
    std::string text_;
};

// The text rendering of a payload for script hosts, declared for every record of
// QVN_MESSAGE_PAYLOADS from its Render column: kRenders, and where it is true kMember ("data"
// or "error") and `static void Fill(const Record&, Json::Value& out)`. There is no rendering for
// a type outside the table, so a message of it does not compile.
template <class T>
struct JavascriptRendering;

#define QVN_JAVASCRIPT_RENDERING_None(Record)   \
    template <>                                 \
    struct JavascriptRendering<Record> {        \
        static constexpr bool kRenders = false; \
    };
#define QVN_JAVASCRIPT_RENDERING_WITH_MEMBER(Record, Member)      \
    template <>                                                   \
    struct JavascriptRendering<Record> {                          \
        static constexpr bool kRenders = true;                    \
        static constexpr const char* kMember = Member;            \
        static void Fill(const Record& record, Json::Value& out); \
    };
#define QVN_JAVASCRIPT_RENDERING_Data(Record) QVN_JAVASCRIPT_RENDERING_WITH_MEMBER(Record, "data")
#define QVN_JAVASCRIPT_RENDERING_Error(Record) QVN_JAVASCRIPT_RENDERING_WITH_MEMBER(Record, "error")
#define QVN_DECLARE_JAVASCRIPT_RENDERING(Kind, Record, Parse, Render, Getter) \
    QVN_JAVASCRIPT_RENDERING_##Render(Record)
QVN_MESSAGE_PAYLOADS(QVN_DECLARE_JAVASCRIPT_RENDERING)
#undef QVN_DECLARE_JAVASCRIPT_RENDERING
#undef QVN_JAVASCRIPT_RENDERING_Error
#undef QVN_JAVASCRIPT_RENDERING_Data
#undef QVN_JAVASCRIPT_RENDERING_WITH_MEMBER
#undef QVN_JAVASCRIPT_RENDERING_None

// Records that carry a room, or a room list, that their message hands out as well (GetRoom of
// a match-found notification, GetRoomArray and GetMatchmakingRoomArray of a browse result).
// Defined with those records; needed once their messages are created.
const Room* RoomOfMatchmakingNotification(const MatchmakingNotification& notification);
const RoomArray* RoomsOfMatchmakingBrowseResult(const MatchmakingBrowseResult& result);

// Owns one payload record; the per-payload class below adds its getter.
template <class T>
class MessageWithData : public qvnMessage {
public:
    ~MessageWithData() override { payload_.reset(); }

    const Room* GetRoom() const override {
        if constexpr (std::is_same<T, MatchmakingNotification>::value) {
            return RoomOfMatchmakingNotification(*payload_);
        } else {
            return qvnMessage::GetRoom();
        }
    }
    const RoomArray* GetRoomArray() const override {
        if constexpr (std::is_same<T, MatchmakingBrowseResult>::value) {
            return RoomsOfMatchmakingBrowseResult(*payload_);
        } else {
            return qvnMessage::GetRoomArray();
        }
    }
    const RoomArray* GetMatchmakingRoomArray() const override {
        if constexpr (std::is_same<T, MatchmakingBrowseResult>::value) {
            return RoomsOfMatchmakingBrowseResult(*payload_);
        } else {
            return qvnMessage::GetMatchmakingRoomArray();
        }
    }
    bool IsRoomMessage() const override { return std::is_same<T, Room>::value; }

    const char* GetStringForJavascript() override {
        if constexpr (JavascriptRendering<T>::kRenders) {
            return JavascriptTextOnce(JavascriptRendering<T>::kMember, [this](Json::Value& out) {
                JavascriptRendering<T>::Fill(*payload_, out);
            });
        } else {
            return qvnMessage::GetStringForJavascript();
        }
    }

protected:
    MessageWithData(qvnMessageType type, std::unique_ptr<T> payload, qvnRequest requestId)
        : qvnMessage(type, std::is_same<T, Error>::value, requestId),
          payload_(std::move(payload)) {}
    const T* Payload() const { return payload_.get(); }

private:
    std::unique_ptr<T> payload_;
};

// MessageWithPayload<Record> (alias MessageWith<Kind>) for every row of QVN_MESSAGE_PAYLOADS:
// the message class of that payload with its factory and getter.
template <class T, class Tag = void>
class MessageWithPayload;

#define QVN_DEFINE_PAYLOAD_MESSAGE(Kind, Record, Parse, Render, Getter)                            \
    template <class Tag>                                                                           \
    class MessageWithPayload<Record, Tag> final : public MessageWithData<Record> {                 \
    public:                                                                                        \
        static std::unique_ptr<qvnMessage> Create(qvnMessageType type,                             \
                                                  std::unique_ptr<Record> payload,                 \
                                                  qvnRequest requestId) {                          \
            return std::unique_ptr<qvnMessage>(                                                    \
                new MessageWithPayload(type, std::move(payload), requestId));                      \
        }                                                                                          \
        template <class P, class = std::enable_if_t<std::is_same<std::decay_t<P>, Record>::value>> \
        static std::unique_ptr<qvnMessage> Create(qvnMessageType type, P&& payload,                \
                                                  qvnRequest requestId) {                          \
            return Create(type, std::make_unique<Record>(std::forward<P>(payload)), requestId);    \
        }                                                                                          \
        const Record* Get##Kind() const override { return this->Payload(); }                       \
                                                                                                   \
    private:                                                                                       \
        using MessageWithData<Record>::MessageWithData;                                            \
    };                                                                                             \
    using MessageWith##Kind = MessageWithPayload<Record>;
QVN_MESSAGE_PAYLOADS(QVN_DEFINE_PAYLOAD_MESSAGE)
#undef QVN_DEFINE_PAYLOAD_MESSAGE

}  // namespace Platform
}  // namespace QVN
