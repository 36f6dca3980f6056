#pragma once

// The signalling messages peers exchange through the web API and push: their classes, their
// JSON form, parsing, sending and the resend timer of outgoing WebRTC messages.

#include <json/json.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "networking/connectionid.h"
#include "runtime/request.h"
#include "runtime/timer.h"

namespace QVN {
namespace Platform {

class BaseConnection;
class Context;

constexpr int32_t kSignalMessageWebRtc = 1;
constexpr int32_t kSignalMessageAck = 2;
constexpr int32_t kSignalMessageClose = 3;

class SignalMessage {
public:
    explicit SignalMessage(int32_t messageType) : messageType(messageType) {}
    virtual ~SignalMessage() = default;
    // Reads the members of `value` (an object); false when the message is invalid.
    virtual bool Read(const Json::Value& value);
    virtual Json::Value Write() const;
    virtual std::unique_ptr<SignalMessage> Clone() const = 0;

    // The message of `text`, or null (logged where the text names a known type).
    static std::unique_ptr<SignalMessage> Parse(const std::string& text);

    int32_t messageType;
    uint8_t connectionType = kConnectionTypeData;
    std::optional<ConnectionId> connectionId;
    std::optional<ConnectionId> expectedId;
};

class WebRtcSignalMessage : public SignalMessage {
public:
    WebRtcSignalMessage() : SignalMessage(kSignalMessageWebRtc) {}
    bool Read(const Json::Value& value) override;
    Json::Value Write() const override;
    std::unique_ptr<SignalMessage> Clone() const override {
        return std::make_unique<WebRtcSignalMessage>(*this);
    }

    uint64_t id = 0;
    int32_t webrtcType = 0;
    std::optional<uint64_t> peer;
    bool internal = false;
    std::string payload;
};

class AckSignalMessage : public SignalMessage {
public:
    AckSignalMessage() : SignalMessage(kSignalMessageAck) {}
    bool Read(const Json::Value& value) override;
    Json::Value Write() const override;
    std::unique_ptr<SignalMessage> Clone() const override {
        return std::make_unique<AckSignalMessage>(*this);
    }

    uint64_t ack = 0;
};

class CloseConnectionSignalMessage : public SignalMessage {
public:
    CloseConnectionSignalMessage() : SignalMessage(kSignalMessageClose) {}
    std::unique_ptr<SignalMessage> Clone() const override {
        return std::make_unique<CloseConnectionSignalMessage>(*this);
    }
};

// "OFFER", "ANSWER", "ICE_CANDIDATE" or "UNKNOWN".
const char* WebRtcTypeName(int32_t webrtcType);

// Posts `message` to `peerId` ("/networking_send_blob"); a failure is logged, nothing reaches
// the host.
void SendSignalMessage(Context* context, uint64_t peerId, const SignalMessage& message);

// Sends one message while its connection lives.
class SendSignalMessageRequest : public Request {
public:
    SendSignalMessageRequest(uint64_t peerId, std::unique_ptr<SignalMessage> message,
                             std::weak_ptr<BaseConnection> connection)
        : peerId_(peerId), message_(std::move(message)), connection_(std::move(connection)) {}
    void Execute(Context* context, qvnRequest requestId) override;

private:
    uint64_t peerId_;
    std::unique_ptr<SignalMessage> message_;
    std::weak_ptr<BaseConnection> connection_;
};

// Sends one outgoing WebRTC message now and again (3 s, 6 s, then every 10 s) until its
// connection lets the timer go (acknowledgement, offer collision, the connection's end).
class SignalMessageSendTimer : public Timer {
public:
    static constexpr int64_t kFirstIntervalMs = 3000;
    static constexpr int64_t kMaxIntervalMs = 10000;
    SignalMessageSendTimer(std::weak_ptr<BaseConnection> connection, WebRtcSignalMessage message)
        : Timer(kFirstIntervalMs, kMaxIntervalMs),
          connection_(std::move(connection)),
          message_(std::move(message)) {}
    TimerAction OnFire() override;

private:
    std::weak_ptr<BaseConnection> connection_;
    const WebRtcSignalMessage message_;
};

}  // namespace Platform
}  // namespace QVN
