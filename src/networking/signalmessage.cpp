/*
 * Converts signal messages to and from JSON and posts them to a peer through the web API. Parse
 * picks a class from the text and calls its Read; the derived Read and Write methods run the base
 * version first and then handle their own members. SendSignalMessage serializes and posts a
 * message, which is how SendSignalMessageRequest sends its one. SignalMessageSendTimer instead
 * hands a copy to its connection at every firing, and stops once that connection is gone.
 */
#include "networking/signalmessage.h"

#include "base/json.h"
#include "base/log.h"
#include "base/secretmask.h"
#include "messages/message.h"
#include "networking/baseconnection.h"
#include "qvn_MessageType.h"
#include "runtime/context.h"
#include "webapi/httprequest.h"

namespace QVN {
namespace Platform {

namespace {

// Both members present as unsigned 64-bit numbers.
std::optional<ConnectionId> ReadId(const Json::Value& value, const char* epochKey,
                                   const char* seqKey) {
    // A missing key yields a null value here, which fails the number test below. An id with one
    // half missing or mistyped therefore counts as absent as a whole.
    const Json::Value& epoch = value[epochKey];
    const Json::Value& seq = value[seqKey];
    if (!epoch.isUInt64() || !seq.isUInt64()) return std::nullopt;
    return ConnectionId{epoch.asUInt64(), seq.asUInt64()};
}

void WriteId(Json::Value& out, const std::optional<ConnectionId>& id, const char* epochKey,
             const char* seqKey) {
    // An absent id leaves out both keys, which ReadId turns back into an absent id.
    if (!id) return;
    out[epochKey] = Json::UInt64(id->epoch);
    out[seqKey] = Json::UInt64(id->seq);
}

}  // namespace

const char* WebRtcTypeName(int32_t webrtcType) {
    switch (webrtcType) {
        case 1:
            return "OFFER";
        case 2:
            return "ANSWER";
        case 3:
            return "ICE_CANDIDATE";
        default:
            return "UNKNOWN";
    }
}

bool SignalMessage::Read(const Json::Value& value) {
    const Json::Value& type = value["connection_type"];
    // A missing or non-integer type is no error: connectionType then keeps its data default.
    if (type.isInt()) {
        const int32_t full = type.asInt();
        const auto narrowed = static_cast<uint8_t>(full);
        if (narrowed != kConnectionTypeData && narrowed != kConnectionTypeVoice) {
            Log(__FILE__, "Unsupported connection type: %d", full);
            return false;
        }
        connectionType = narrowed;
    }
    connectionId = ReadId(value, "connection_epoch", "connection_seq");
    // A missing connection id is logged but accepted, so users of a parsed message must test the
    // optional before reading it.
    if (!connectionId) Log(__FILE__, "Signal message is missing connection_{epoch,seq} fields");
    expectedId = ReadId(value, "expected_id_epoch", "expected_id_seq");
    return true;
}

Json::Value SignalMessage::Write() const {
    Json::Value out(Json::objectValue);
    out["message_type"] = messageType;
    out["connection_type"] = static_cast<int32_t>(connectionType);
    WriteId(out, connectionId, "connection_epoch", "connection_seq");
    WriteId(out, expectedId, "expected_id_epoch", "expected_id_seq");
    return out;
}

bool WebRtcSignalMessage::Read(const Json::Value& value) {
    if (!SignalMessage::Read(value)) return false;
    const Json::Value& idValue = value["id"];
    const Json::Value& typeValue = value["webrtc_type"];
    const Json::Value& payloadValue = value["payload"];
    // These three members are required. On failure the base members may already be filled in, so
    // the object must be discarded, as Parse does.
    if (!idValue.isUInt64() || !typeValue.isInt() || !payloadValue.isString()) return false;
    const int32_t type = typeValue.asInt();
    if (type < 1 || type > 3) {
        Log(__FILE__, "Unsupported WebRTC type: %d", type);
        return false;
    }
    id = idValue.asUInt64();
    webrtcType = type;
    payload = payloadValue.asString();
    // Optional members: a wrong type is treated like absence and leaves the default in place.
    if (value["peer"].isUInt64()) peer = value["peer"].asUInt64();
    if (value["internal"].isBool()) internal = value["internal"].asBool();
    return true;
}

Json::Value WebRtcSignalMessage::Write() const {
    Json::Value out = SignalMessage::Write();
    out["id"] = Json::UInt64(id);
    out["webrtc_type"] = webrtcType;
    out["payload"] = payload;
    if (peer) out["peer"] = Json::UInt64(*peer);
    // Written just when true, since Read leaves the flag false when the key is absent.
    if (internal) out["internal"] = true;
    return out;
}

bool AckSignalMessage::Read(const Json::Value& value) {
    if (!SignalMessage::Read(value)) return false;
    if (!value["ack"].isUInt64()) return false;
    ack = value["ack"].asUInt64();
    return true;
}

Json::Value AckSignalMessage::Write() const {
    Json::Value out = SignalMessage::Write();
    out["ack"] = Json::UInt64(ack);
    return out;
}

std::unique_ptr<SignalMessage> SignalMessage::Parse(const std::string& text) {
    Json::Value value;
    // A text that is not a JSON object carries no members to read.
    if (!ParseJson(text, value) || !value.isObject()) return nullptr;
    // An explicit integer message_type wins; without one, a numeric "ack" marks an
    // acknowledgement, and the rest is taken as WebRTC. So {"ack":7} parses as an acknowledgement
    // of 7, while {"message_type":1,"ack":7} is read as a WebRTC message.
    int32_t type = kSignalMessageWebRtc;
    if (value["message_type"].isInt())
        type = value["message_type"].asInt();
    else if (value["ack"].isUInt64())
        type = kSignalMessageAck;

    std::unique_ptr<SignalMessage> message;
    switch (type) {
        case kSignalMessageWebRtc:
            message = std::make_unique<WebRtcSignalMessage>();
            break;
        case kSignalMessageAck:
            message = std::make_unique<AckSignalMessage>();
            break;
        case kSignalMessageClose:
            message = std::make_unique<CloseConnectionSignalMessage>();
            break;
        default:
            return nullptr;
    }
    if (!message->Read(value)) {
        Log(__FILE__, "Failed to deserialize a signal message of type %d", type);
        return nullptr;
    }
    return message;
}

void SendSignalMessage(Context* context, uint64_t peerId, const SignalMessage& message) {
    HttpRequest request(kHttpPost, "networking_send_blob", qvnMessage_SkeinAPI_Post);
    request.params_["user_id"] = std::to_string(peerId);
    // The message becomes text before the asynchronous send starts, so the caller may destroy it
    // once this function returns.
    request.params_["blob"] = WriteJsonCompact(message.Write());
    // The blob carries session descriptions and candidates: the URL is not logged whole.
    request.verbose_ = false;
    request.ExecuteAndGetMessageAsync(context, 0, [](std::unique_ptr<qvnMessage> result) {
        // The handler captures nothing, so it does not depend on the connection or the message
        // still existing when the result arrives. A null result is passed over silently.
        if (result && result->IsError()) {
            Log(__FILE__, "Failed to send a signal message: %s",
                MaskSecretsInJson(result->GetError()->message).c_str());
        }
    });
}

void SendSignalMessageRequest::Execute(Context* context, qvnRequest /*requestId*/) {
    // The connection is just tested, not locked: sending needs nothing from it, and its end merely
    // makes the message pointless.
    if (connection_.expired() || !message_) return;
    SendSignalMessage(context, peerId_, *message_);
}

TimerAction SignalMessageSendTimer::OnFire() {
    std::shared_ptr<BaseConnection> connection = connection_.lock();
    if (!connection) return TimerAction::Stop;
    // A clone is handed over because message_ must remain intact for the next firing.
    connection->SendSignalMessage(message_.Clone());
    return TimerAction::Reschedule;
}

}  // namespace Platform
}  // namespace QVN
