// The message accessors: the header of a message and its payload, one export per payload.
// A getter called on a message that holds another payload raises the text that names the
// getter to use ("message is of type qvnMessage_Room_Join, use qvn_Message_GetRoom instead"),
// which the barrier logs; the message is unchanged.

#include "qvn_Message.h"

#include "capi/accessor.h"
#include "messages/message.h"

// clang-format off
QVN_ACCESSOR_EXPR(qvn_Message_GetType, qvnMessageType, Message, m.GetType())
QVN_ACCESSOR_EXPR(qvn_Message_GetRequestID, qvnRequest, Message, m.GetRequestID())
QVN_ACCESSOR_EXPR(qvn_Message_IsError, bool, Message, m.IsError())
QVN_ACCESSOR_EXPR(qvn_Message_GetString, const char*, Message, m.GetString())
QVN_ACCESSOR_EXPR(qvn_Message_GetMatchmakingRoomArray, qvnMatchmakingRoomArrayHandle, Message, m.GetMatchmakingRoomArray())
// clang-format on

// One getter per exported payload getter of QVN_MESSAGE_PAYLOADS.
#define QVN_MESSAGE_GETTER_Exported(Kind) \
    QVN_ACCESSOR_EXPR(qvn_Message_Get##Kind, qvn##Kind##Handle, Message, m.Get##Kind())
#define QVN_MESSAGE_GETTER_Internal(Kind)
#define QVN_MESSAGE_PAYLOAD_GETTER(Kind, Record, Parse, Render, Getter) \
    QVN_MESSAGE_GETTER_##Getter(Kind)
QVN_MESSAGE_PAYLOADS(QVN_MESSAGE_PAYLOAD_GETTER)
#undef QVN_MESSAGE_PAYLOAD_GETTER
#undef QVN_MESSAGE_GETTER_Internal
#undef QVN_MESSAGE_GETTER_Exported

QVN_EXPORT qvnMessageHandle qvn_Message_GetNativeMessage(const qvnMessageHandle message) {
    return QVN_GUARDED_HANDLE(message, nullptr, [message] { return message->GetNativeMessage(); });
}
