// The session half of the MQTT client: context, operations, packets and the QoS flows. The
// network half (sockets, TLS, loop) is in mqttnet.cpp.

#include <errno.h>
#include <string.h>

#include <new>
#include <utility>

#include "push/mqtt/mqttprotocol.h"

namespace QVN {
namespace MQTT {
namespace Protocol {

namespace {

// Four length digits of 7 bits each can carry at most 128^4 - 1, which is this value.
constexpr uint32_t kMaxRemainingLength = 268435455;

// The packet type sits in the upper four bits and the flags in the lower four, so HandlePacket
// compares the command after masking it with 0xF0.
constexpr uint8_t kConnect = 0x10;
constexpr uint8_t kConnack = 0x20;
constexpr uint8_t kPublish = 0x30;
constexpr uint8_t kPuback = 0x40;
constexpr uint8_t kPubrec = 0x50;
constexpr uint8_t kPubrel = 0x60;
constexpr uint8_t kPubcomp = 0x70;
constexpr uint8_t kSubscribe = 0x80;
constexpr uint8_t kSuback = 0x90;
constexpr uint8_t kUnsuback = 0xB0;
constexpr uint8_t kPingreq = 0xC0;
constexpr uint8_t kPingresp = 0xD0;

const char* Id(const Context* ctx) {
    return ctx->clientId.c_str();
}

// Builds one packet: fixed header, remaining length, then what the caller appends.
class PacketWriter {
public:
    // The length goes out in 7-bit digits, lowest first, with the top bit set while more follow:
    // 321 is 2 * 128 + 65 and becomes 0xC1 0x02. `remainingLength` must equal the number of bytes
    // appended afterwards, because nothing corrects it later. The reserve adds one command byte
    // and up to four digits.
    PacketWriter(uint8_t command, uint32_t remainingLength) {
        packet_.command = command;
        packet_.bytes.reserve(remainingLength + 5);
        packet_.bytes.push_back(command);
        uint32_t length = remainingLength;
        do {
            uint8_t digit = length % 128;
            length /= 128;
            if (length > 0) digit |= 0x80;
            packet_.bytes.push_back(digit);
        } while (length > 0);
    }
    void Byte(uint8_t b) { packet_.bytes.push_back(b); }
    // High byte first, as MQTT requires: 0x1234 is written as 0x12, 0x34.
    void Uint16(uint16_t v) {
        packet_.bytes.push_back(static_cast<uint8_t>(v >> 8));
        packet_.bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    }
    // The prefix has 16 bits, so the text must not exceed 65535 bytes. SendConnect and the topic
    // checks enforce this before a writer is built.
    void String(const std::string& s) {
        Uint16(static_cast<uint16_t>(s.size()));
        Bytes(s.data(), s.size());
    }
    void Bytes(const void* data, size_t count) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        packet_.bytes.insert(packet_.bytes.end(), p, p + count);
    }
    // Moves the packet out, so this is the last call on a writer.
    OutPacket Take(uint16_t mid) {
        packet_.mid = mid;
        return std::move(packet_);
    }

private:
    OutPacket packet_;
};

// Reads fields of the packet in ctx->inPacket; every read fails past the end.
bool ReadByte(InPacket& in, uint8_t& out) {
    // A failed read leaves `pos` where it was. HandleSuback relies on the failure to end its loop.
    if (in.pos + 1 > in.remainingLength) return false;
    out = in.payload[in.pos++];
    return true;
}

bool ReadUint16(InPacket& in, uint16_t& out) {
    if (in.pos + 2 > in.remainingLength) return false;
    out = static_cast<uint16_t>((in.payload[in.pos] << 8) | in.payload[in.pos + 1]);
    in.pos += 2;
    return true;
}

// Puts `pos` back when the announced length runs past the packet, so a failed read consumes
// nothing. That lets a caller treat the text as optional, as HandleConnack does.
bool ReadString(InPacket& in, std::string& out) {
    uint32_t start = in.pos;
    uint16_t length = 0;
    if (!ReadUint16(in, length)) return false;
    if (in.pos + length > in.remainingLength) {
        in.pos = start;
        return false;
    }
    out.assign(reinterpret_cast<const char*>(in.payload.data()) + in.pos, length);
    in.pos += length;
    return true;
}

// Runs a user callback with the in-callback flag set.
template <typename F>
void InCallback(Context* ctx, F&& call) {
    // The old value is restored rather than cleared, so a callback that runs inside another one
    // does not end the outer one's protection. While the flag is set, QueuePacket queues without
    // writing at once.
    bool previous = ctx->inCallback;
    ctx->inCallback = true;
    call();
    ctx->inCallback = previous;
}

// Identifiers run from 1 to 65535. After 65535 the counter wraps to 0, which MQTT does not allow
// as a packet identifier, so the next one is 1.
uint16_t NextMid(Context* ctx) {
    ctx->lastMid++;
    if (ctx->lastMid == 0) ctx->lastMid++;
    return ctx->lastMid;
}

int SendCommandWithMid(Context* ctx, uint8_t command, uint16_t mid, bool dup) {
    // Bit 3 of the first byte is MQTT's DUP flag.
    if (dup) command |= 0x08;
    PacketWriter w(command, 2);
    w.Uint16(mid);
    return QueuePacket(ctx, w.Take(mid));
}

int SendPuback(Context* ctx, uint16_t mid) {
    LogLine(ctx, kLogDebug, "Client %s sending PUBACK (Mid: %d)", Id(ctx), mid);
    return SendCommandWithMid(ctx, kPuback, mid, false);
}

int SendPubrec(Context* ctx, uint16_t mid) {
    LogLine(ctx, kLogDebug, "Client %s sending PUBREC (Mid: %d)", Id(ctx), mid);
    return SendCommandWithMid(ctx, kPubrec, mid, false);
}

int SendPubrel(Context* ctx, uint16_t mid) {
    LogLine(ctx, kLogDebug, "Client %s sending PUBREL (Mid: %d)", Id(ctx), mid);
    // MQTT fixes the flag bits of PUBREL at 0010, hence the added 2. HandlePubrel checks the same
    // bits on the way in for 3.1.1.
    return SendCommandWithMid(ctx, kPubrel | 2, mid, false);
}

int SendPubcomp(Context* ctx, uint16_t mid) {
    LogLine(ctx, kLogDebug, "Client %s sending PUBCOMP (Mid: %d)", Id(ctx), mid);
    return SendCommandWithMid(ctx, kPubcomp, mid, false);
}

int SendSimpleCommand(Context* ctx, uint8_t command) {
    PacketWriter w(command, 0);
    return QueuePacket(ctx, w.Take(0));
}

int SendPingreq(Context* ctx) {
    LogLine(ctx, kLogDebug, "Client %s sending PINGREQ", Id(ctx));
    int rc = SendSimpleCommand(ctx, kPingreq);
    // A non-zero `pingTime` means that a PINGREQ is unanswered. CheckKeepalive closes the
    // connection if it is still set at the next expiry, and HandlePacket clears it on PINGRESP.
    if (rc == kErrSuccess) ctx->pingTime = Now();
    return rc;
}

int SendPingresp(Context* ctx) {
    LogLine(ctx, kLogDebug, "Client %s sending PINGRESP", Id(ctx));
    return SendSimpleCommand(ctx, kPingresp);
}

// Remaining length of a PUBLISH, or 0 when it cannot be encoded.
uint64_t PublishLength(size_t topicLen, int qos, uint64_t payloadLen) {
    // The sum is made in 64 bits and returned as it is; callers compare it with
    // kMaxRemainingLength. A 3-byte topic at QoS 1 with 10 bytes of payload gives 2 + 3 + 2 + 10 =
    // 17, and 15 at QoS 0.
    return 2 + topicLen + (qos > 0 ? 2 : 0) + payloadLen;
}

int SendPublish(Context* ctx, uint16_t mid, const std::string& topic, const uint8_t* payload,
                int payloadLen, int qos, bool retain, bool dup) {
    // For QoS 1 and 2 the caller already holds a record, so this answer loses nothing: the record
    // waits for the next connection. A QoS 0 message is gone.
    if (ctx->sock < 0) return kErrNoConn;
    LogLine(ctx, kLogDebug, "Client %s sending PUBLISH (d%d, q%d, r%d, m%d, '%s', ... (%ld bytes))",
            Id(ctx), dup ? 1 : 0, qos, retain ? 1 : 0, mid, topic.c_str(),
            static_cast<long>(payloadLen));
    uint64_t length = PublishLength(topic.size(), qos, static_cast<uint64_t>(payloadLen));
    if (length > kMaxRemainingLength) return kErrPayloadSize;
    // A repeated QoS 1 message without retain gives 0x30 | 0x08 | 0x02 = 0x3A.
    uint8_t command =
        static_cast<uint8_t>(kPublish | ((dup ? 1 : 0) << 3) | (qos << 1) | (retain ? 1 : 0));
    PacketWriter w(command, static_cast<uint32_t>(length));
    w.String(topic);
    // A QoS 0 packet has no identifier on the wire, but Take still stores `mid` in the queued
    // packet for later use by the publish callback.
    if (qos > 0) w.Uint16(mid);
    if (payloadLen > 0) w.Bytes(payload, static_cast<size_t>(payloadLen));
    return QueuePacket(ctx, w.Take(mid));
}

int SendRecordPublish(Context* ctx, const MessageRecord& record) {
    return SendPublish(ctx, static_cast<uint16_t>(record.msg.mid), record.msg.topic,
                       record.msg.payload.data(), record.msg.payloadLen, record.msg.qos,
                       record.msg.retain, record.dup);
}

// The protocol name and level must match: "MQTT" with 4, "MQIsdp" with 3. The fields after the
// header have a fixed order of client id, user name, password, and the flags tell the broker which
// of them to expect.
int SendConnect(Context* ctx, uint16_t keepalive, bool cleanSession) {
    const bool v311 = ctx->protocol == ProtocolVersion::V311;
    const std::string protocolName = v311 ? "MQTT" : "MQIsdp";
    const uint8_t level = v311 ? 4 : 3;
    if (ctx->clientId.size() > 65535 || ctx->username.size() > 65535 ||
        ctx->password.size() > 65535) {
        return kErrInval;
    }
    // Name with prefix, level, flags, keep-alive, then client id with prefix. For 3.1 and the id
    // "abc" that is 2 + 6 + 1 + 1 + 2 + 2 + 3 = 17.
    uint32_t length =
        static_cast<uint32_t>(2 + protocolName.size() + 1 + 1 + 2 + 2 + ctx->clientId.size());
    // A clean session with user name and password ends up as 0x02 | 0x80 | 0x40 = 0xC2. The
    // conditions here must stay the same as those around the writes below, or length and content
    // disagree.
    uint8_t flags = cleanSession ? 0x02 : 0x00;
    if (ctx->hasUsername) {
        length += static_cast<uint32_t>(2 + ctx->username.size());
        flags |= 0x80;
        if (ctx->hasPassword) {
            length += static_cast<uint32_t>(2 + ctx->password.size());
            flags |= 0x40;
        }
    }
    PacketWriter w(kConnect, length);
    w.String(protocolName);
    w.Byte(level);
    w.Byte(flags);
    w.Uint16(keepalive);
    w.String(ctx->clientId);
    if (ctx->hasUsername) {
        w.String(ctx->username);
        if (ctx->hasPassword) w.String(ctx->password);
    }
    ctx->keepalive = keepalive;
    LogLine(ctx, kLogDebug, "Client %s sending CONNECT", Id(ctx));
    return QueuePacket(ctx, w.Take(0));
}

// Releases held records into the in-flight window, from the head of the out list.
void ReleaseHeld(Context* ctx) {
    // Walking from the head keeps the order of publishing. With a limit of 20 and 19 in flight,
    // one held record is sent and the next pass of the loop stops. A limit of 0 means no limit.
    for (MessageRecord& record : ctx->outMessages) {
        if (ctx->maxInflightMessages > 0 && ctx->inflightMessages >= ctx->maxInflightMessages) {
            break;
        }
        if (record.state != MsgState::Held || record.msg.qos == 0) continue;
        ctx->inflightMessages++;
        record.state = record.msg.qos == 1 ? MsgState::WaitPuback : MsgState::WaitPubrec;
        record.timestamp = Now();
        // The result can be ignored: the record now has a waiting state and a timestamp, so
        // RetryCheck sends it again if this attempt fails.
        SendRecordPublish(ctx, record);
    }
}

// Outgoing and incoming identifiers are separate number ranges, chosen by client and broker.
// Message 5 in one list has nothing to do with message 5 in the other, so the caller must pass the
// right list.
std::list<MessageRecord>::iterator FindRecord(std::list<MessageRecord>& list, uint16_t mid) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->msg.mid == mid) return it;
    }
    return list.end();
}

void ResetMessageLists(Context* ctx) {
    ctx->inflightMessages = 0;
    for (MessageRecord& record : ctx->outMessages) {
        // A zero timestamp makes RetryCheck see the record as overdue, so it is sent again on the
        // new connection without waiting out a fresh interval.
        record.timestamp = 0;
        if (record.msg.qos == 0) continue;
        ctx->inflightMessages++;
        if (ctx->maxInflightMessages > 0 && ctx->inflightMessages >= ctx->maxInflightMessages) {
            record.state = MsgState::Held;
        } else if (record.msg.qos == 1) {
            record.state = MsgState::WaitPuback;
        }
    }
    for (auto it = ctx->inMessages.begin(); it != ctx->inMessages.end();) {
        it->timestamp = 0;
        // QoS 2 records survive the reconnect because they are what recognizes a repeated PUBLISH
        // and what a later PUBREL delivers.
        if (it->msg.qos != 2) {
            it = ctx->inMessages.erase(it);
        } else {
            ++it;
        }
    }
}

int ReconnectSteps(Context* ctx, bool blocking) {
    // An empty host means that no Connect has stored a server yet.
    if (ctx->host.empty() || ctx->port < 1) return kErrInval;
    // A connection still open (a reconnect asked for while connected) is closed first.
    if (ctx->sock >= 0) SocketClose(ctx);

    // The state stays New until a CONNACK with code 0 arrives. CheckKeepalive sends no ping before
    // that and closes the connection if the answer takes too long.
    ctx->state = ConnState::New;
    ctx->lastMsgIn = Now();
    ctx->lastMsgOut = ctx->lastMsgIn;
    ctx->pingTime = 0;
    // Half a packet from the old connection must not be joined with bytes of the new one.
    ctx->inPacket = InPacket();
    // Packets of the old connection are dropped whole, which also makes CONNECT the first packet
    // in the queue. QoS 1 and 2 messages are rebuilt from their records; queued QoS 0 messages are
    // lost.
    ctx->outQueue.clear();

    ResetMessageLists(ctx);

    int rc = SocketConnect(ctx, ctx->host.c_str(), ctx->port,
                           ctx->bindAddress.empty() ? nullptr : ctx->bindAddress.c_str(), blocking);
    // A pending connection (-1) is no failure: CONNECT is queued and goes out once the socket is
    // ready.
    if (rc > 0) return rc;
    return SendConnect(ctx, ctx->keepalive, ctx->cleanSession);
}

// ----- Received packets -----

int HandleConnack(Context* ctx) {
    InPacket& in = ctx->inPacket;
    LogLine(ctx, kLogDebug, "Client %s received CONNACK", Id(ctx));
    uint8_t flags = 0;
    uint8_t result = 0;
    // Both bytes are mandatory, while the text read after them is optional and its absence is no
    // error.
    if (!ReadByte(in, flags) || !ReadByte(in, result)) return kErrProtocol;
    std::string text;
    const bool hasText = ReadString(in, text);
    // The callback runs for refusals too, and before the state changes, so it still sees the state
    // from before the CONNACK. `text` lives in this function and must be copied by a callback that
    // wants to keep it.
    if (ctx->onConnect) {
        InCallback(ctx, [&] {
            ctx->onConnect(ctx, ctx->userData, result, hasText ? text.c_str() : nullptr);
        });
    }
    if (result == 0) {
        // A disconnect already under way is not turned back into a connected state by a late
        // CONNACK.
        if (ctx->state != ConnState::Disconnecting) ctx->state = ConnState::Connected;
        return kErrSuccess;
    }
    // MQTT 3.1.1 defines refusals 1 to 5. A 5 therefore gives kErrConnRefused, a 6 gives
    // kErrProtocol.
    if (result >= 1 && result <= 5) return kErrConnRefused;
    return kErrProtocol;
}

int HandlePublish(Context* ctx) {
    InPacket& in = ctx->inPacket;
    MessageRecord record;
    // Bit 3 is DUP, bits 2 and 1 the QoS, bit 0 retain. 0x3B gives dup 1, QoS 1, retain 1. The bit
    // pattern for QoS 3 is not valid and ends in the default branch of the switch below.
    record.dup = (in.command & 0x08) != 0;
    record.msg.qos = (in.command & 0x06) >> 1;
    record.msg.retain = (in.command & 0x01) != 0;
    if (!ReadString(in, record.msg.topic)) return kErrProtocol;
    if (record.msg.topic.empty()) return kErrProtocol;
    if (record.msg.qos > 0) {
        uint16_t mid = 0;
        if (!ReadUint16(in, mid)) return kErrProtocol;
        record.msg.mid = mid;
    }
    // The payload has no length of its own; it is what remains after topic and identifier. With a
    // remaining length of 12, topic "a/b" (5 bytes) and an identifier (2), it has 5 bytes. Zero is
    // allowed.
    record.msg.payloadLen = static_cast<int>(in.remainingLength - in.pos);
    record.msg.payload.assign(in.payload.begin() + in.pos, in.payload.begin() + in.remainingLength);
    // The extra zero byte is not counted in `payloadLen`; it lets a callback read the payload as C
    // text.
    record.msg.payload.push_back(0);
    record.timestamp = Now();

    LogLine(ctx, kLogDebug,
            "Client %s received PUBLISH (d%d, q%d, r%d, m%d, '%s', ... (%ld bytes))", Id(ctx),
            record.dup ? 1 : 0, record.msg.qos, record.msg.retain ? 1 : 0, record.msg.mid,
            record.msg.topic.c_str(), static_cast<long>(record.msg.payloadLen));

    switch (record.msg.qos) {
        case 0:
            if (ctx->onMessage) {
                InCallback(ctx, [&] { ctx->onMessage(ctx, ctx->userData, &record.msg); });
            }
            return kErrSuccess;
        case 1: {
            // The result is kept until after the callback, so the message is delivered even when
            // queuing the PUBACK fails. The message passed to the callback is local and ends with
            // this call.
            int rc = SendPuback(ctx, static_cast<uint16_t>(record.msg.mid));
            if (ctx->onMessage) {
                InCallback(ctx, [&] { ctx->onMessage(ctx, ctx->userData, &record.msg); });
            }
            return rc;
        }
        case 2: {
            // PUBREC goes out for a repeated PUBLISH too, since the sender repeats until it gets
            // one. The message callback is not called here: HandlePubrel does that once the sender
            // releases the message.
            int rc = SendPubrec(ctx, static_cast<uint16_t>(record.msg.mid));
            // A repeated PUBLISH of a message still awaiting its PUBREL is the same message:
            // keep the first so that it is delivered once.
            if (FindRecord(ctx->inMessages, static_cast<uint16_t>(record.msg.mid)) ==
                ctx->inMessages.end()) {
                record.state = MsgState::WaitPubrel;
                ctx->inMessages.push_back(std::move(record));
            }
            return rc;
        }
        default:
            return kErrProtocol;
    }
}

// Both packets end an outgoing message, PUBACK for QoS 1 and PUBCOMP for QoS 2. An unknown
// identifier is accepted without a callback, because the record may be gone already, through an
// earlier acknowledgement or DropPending.
int HandlePubackPubcomp(Context* ctx, const char* type) {
    uint16_t mid = 0;
    if (!ReadUint16(ctx->inPacket, mid)) return kErrProtocol;
    LogLine(ctx, kLogDebug, "Client %s received %s (Mid: %d)", Id(ctx), type, mid);
    auto it = FindRecord(ctx->outMessages, mid);
    if (it == ctx->outMessages.end()) return kErrSuccess;
    // Read before the erase, which makes `it` invalid.
    const bool counted = it->msg.qos > 0;
    ctx->outMessages.erase(it);
    if (counted && ctx->inflightMessages > 0) ctx->inflightMessages--;
    // The freed place goes to held messages before the callback runs. Otherwise a message
    // published from inside the callback could take it and overtake older ones.
    ReleaseHeld(ctx);
    if (ctx->onPublish) {
        InCallback(ctx, [&] { ctx->onPublish(ctx, ctx->userData, mid); });
    }
    return kErrSuccess;
}

int HandlePubrec(Context* ctx) {
    uint16_t mid = 0;
    if (!ReadUint16(ctx->inPacket, mid)) return kErrProtocol;
    LogLine(ctx, kLogDebug, "Client %s received PUBREC (Mid: %d)", Id(ctx), mid);
    auto it = FindRecord(ctx->outMessages, mid);
    if (it == ctx->outMessages.end()) return kErrNotFound;
    // From here on the receiver has the message. RetryCheck repeats PUBREL instead of the PUBLISH,
    // and DropPending leaves the record alone.
    it->state = MsgState::WaitPubcomp;
    it->timestamp = Now();
    return SendPubrel(ctx, mid);
}

int HandlePubrel(Context* ctx) {
    InPacket& in = ctx->inPacket;
    // The flag check is limited to 3.1.1, because MQTT 3.1 lets a sender set DUP on a repeated
    // PUBREL.
    if (ctx->protocol == ProtocolVersion::V311 && (in.command & 0x0F) != 0x02) {
        return kErrProtocol;
    }
    uint16_t mid = 0;
    if (!ReadUint16(in, mid)) return kErrProtocol;
    LogLine(ctx, kLogDebug, "Client %s received PUBREL (Mid: %d)", Id(ctx), mid);
    auto it = FindRecord(ctx->inMessages, mid);
    if (it != ctx->inMessages.end()) {
        // The record leaves the list before the callback, so a repeated PUBREL finds nothing and
        // cannot deliver the message twice.
        MessageRecord record = std::move(*it);
        ctx->inMessages.erase(it);
        if (ctx->onMessage) {
            InCallback(ctx, [&] { ctx->onMessage(ctx, ctx->userData, &record.msg); });
        }
    }
    // PUBCOMP is sent even when no record matches. The sender repeats PUBREL until it is answered,
    // for instance after an earlier PUBCOMP was lost.
    return SendPubcomp(ctx, mid);
}

int HandleSuback(Context* ctx) {
    InPacket& in = ctx->inPacket;
    LogLine(ctx, kLogDebug, "Client %s received SUBACK", Id(ctx));
    uint16_t mid = 0;
    if (!ReadUint16(in, mid)) return kErrProtocol;
    // SUBACK carries one result byte per topic filter up to the end of the packet, so the count
    // comes from the packet length. The array is valid during the callback only.
    std::vector<int> granted;
    uint8_t qos = 0;
    while (ReadByte(in, qos)) granted.push_back(qos);
    if (ctx->onSubscribe) {
        InCallback(ctx, [&] {
            ctx->onSubscribe(ctx, ctx->userData, mid, static_cast<int>(granted.size()),
                             granted.data());
        });
    }
    return kErrSuccess;
}

int HandleUnsuback(Context* ctx) {
    LogLine(ctx, kLogDebug, "Client %s received UNSUBACK", Id(ctx));
    uint16_t mid = 0;
    if (!ReadUint16(ctx->inPacket, mid)) return kErrProtocol;
    if (ctx->onUnsubscribe) {
        InCallback(ctx, [&] { ctx->onUnsubscribe(ctx, ctx->userData, mid); });
    }
    return kErrSuccess;
}

}  // namespace

const char* ErrorText(int code) {
    switch (code) {
        case kErrConnPending:
            return "Connection pending.";
        case kErrSuccess:
            return "No error.";
        case kErrNoMem:
            return "Out of memory.";
        case kErrProtocol:
            return "A network protocol error occurred when communicating with the broker.";
        case kErrInval:
            return "Invalid function arguments provided.";
        case kErrNoConn:
            return "The client is not currently connected.";
        case kErrConnRefused:
            return "The connection was refused.";
        case kErrNotFound:
            return "Message not found (internal error).";
        case kErrConnLost:
            return "The connection was lost.";
        case kErrTls:
            return "A TLS error occurred.";
        case kErrPayloadSize:
            return "Payload too large.";
        case kErrNotSupported:
            return "This feature is not supported.";
        case kErrAuth:
            return "Authorisation failed.";
        case kErrAclDenied:
            return "Access denied by ACL.";
        case kErrErrno:
            // This text depends on `errno` at the moment of the call, so ask for it before another
            // library call can change the value.
            return strerror(errno);
        case kErrLookup:
            return "Lookup error.";
        case kErrProxy:
            return "Proxy error.";
        default:
            return "Unknown error.";
    }
}

const char* ConnackText(int code) {
    switch (code) {
        case 0:
            return "Connection Accepted.";
        case 1:
            return "Connection Refused: unacceptable protocol version.";
        case 2:
            return "Connection Refused: identifier rejected.";
        case 3:
            return "Connection Refused: broker unavailable.";
        case 4:
            return "Connection Refused: bad user name or password.";
        case 5:
            return "Connection Refused: not authorised.";
        default:
            return "Connection Refused: unknown reason.";
    }
}

// `topic` must not be null. Wildcards belong to filters and are refused here. The limit counts
// bytes, not characters, because the topic is sent with a 16-bit byte length.
int PubTopicCheck(const char* topic) {
    size_t length = 0;
    for (const char* p = topic; *p != '\0'; ++p, ++length) {
        if (*p == '+' || *p == '#') return kErrInval;
    }
    return length > 65535 ? kErrInval : kErrSuccess;
}

// A wildcard must fill a whole level, and '#' must also be the last one. "a/+/b" and "a/#" pass,
// "a+/b" and "#/a" give kErrInval. `previous` is zero at the start, which lets a wildcard open the
// filter.
int SubTopicCheck(const char* topic) {
    size_t length = 0;
    char previous = '\0';
    for (const char* p = topic; *p != '\0'; ++p, ++length) {
        if (*p == '+') {
            if ((previous != '\0' && previous != '/') || (p[1] != '\0' && p[1] != '/')) {
                return kErrInval;
            }
        } else if (*p == '#') {
            if ((previous != '\0' && previous != '/') || p[1] != '\0') return kErrInval;
        }
        previous = *p;
    }
    return length > 65535 ? kErrInval : kErrSuccess;
}

Context* Create(const char* clientId, bool cleanSession, void* userData) {
    if ((clientId != nullptr && clientId[0] == '\0') || (clientId == nullptr && !cleanSession)) {
        errno = EINVAL;
        return nullptr;
    }
    Context* ctx = new (std::nothrow) Context();
    if (ctx == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    // A null id is stored as an empty one, and CONNECT then carries a client id of length zero.
    ctx->clientId = clientId != nullptr ? clientId : "";
    ctx->cleanSession = cleanSession;
    ctx->userData = userData;
    ctx->lastMsgIn = Now();
    ctx->lastMsgOut = ctx->lastMsgIn;
    return ctx;
}

// The values are read when SendConnect builds the packet, so a change takes effect with the next
// connection. An empty password is not the same as none: it is sent with length zero.
int SetCredentials(Context* ctx, const char* username, const char* password) {
    if (ctx == nullptr) return kErrInval;
    ctx->hasUsername = username != nullptr;
    ctx->username = username != nullptr ? username : "";
    ctx->hasPassword = username != nullptr && password != nullptr;
    ctx->password = ctx->hasPassword ? password : "";
    return kErrSuccess;
}

// Success means that CONNECT is queued, not that the broker accepted it; that answer comes later
// through HandleConnack. Host, port and keep-alive are stored first so that Reconnect can use them
// even after a failed attempt.
int Connect(Context* ctx, const char* host, int port, int keepalive) {
    if (ctx == nullptr || host == nullptr || host[0] == '\0' || port < 1) return kErrInval;
    ctx->host = host;
    ctx->port = port;
    ctx->keepalive = static_cast<uint16_t>(keepalive);
    OpenSocketPair(ctx);
    ctx->state = ConnState::New;
    return ReconnectSteps(ctx, true);
}

int Reconnect(Context* ctx) {
    if (ctx == nullptr) return kErrInval;
    return ReconnectSteps(ctx, true);
}

int Publish(Context* ctx, int* mid, const char* topic, int payloadLen, const void* payload, int qos,
            bool retain) {
    if (ctx == nullptr || topic == nullptr || topic[0] == '\0' || qos < 0 || qos > 2) {
        return kErrInval;
    }
    if (payloadLen < 0 || (payloadLen > 0 && payload == nullptr)) return kErrInval;
    if (PubTopicCheck(topic) != kErrSuccess) return kErrInval;
    // The whole packet must fit in the largest remaining length, not only the payload: a
    // record that can never be encoded would otherwise be retried for ever.
    if (PublishLength(strlen(topic), qos, static_cast<uint64_t>(payloadLen)) >
        kMaxRemainingLength) {
        return kErrPayloadSize;
    }
    uint16_t localMid = NextMid(ctx);
    // The identifier is handed out before sending, so the caller can match the message even when
    // the call returns an error such as kErrNoConn.
    if (mid != nullptr) *mid = localMid;

    if (qos == 0) {
        return SendPublish(ctx, localMid, topic, static_cast<const uint8_t*>(payload), payloadLen,
                           0, retain, false);
    }
    MessageRecord record;
    record.timestamp = Now();
    record.msg.mid = localMid;
    record.msg.topic = topic;
    const uint8_t* bytes = static_cast<const uint8_t*>(payload);
    // The bytes are copied, so the caller may release its buffer after the call although the
    // message may be sent again later.
    if (payloadLen > 0) record.msg.payload.assign(bytes, bytes + payloadLen);
    record.msg.payloadLen = payloadLen;
    record.msg.qos = qos;
    record.msg.retain = retain;
    record.dup = false;
    ctx->outMessages.push_back(std::move(record));
    MessageRecord& stored = ctx->outMessages.back();
    if (ctx->maxInflightMessages == 0 || ctx->inflightMessages < ctx->maxInflightMessages) {
        // The place is taken even if the send below fails, because the record stays in the list as
        // a waiting one.
        ctx->inflightMessages++;
        stored.state = qos == 1 ? MsgState::WaitPuback : MsgState::WaitPubrec;
        return SendRecordPublish(ctx, stored);
    }
    // Success here means stored, not sent. ReleaseHeld sends it when an acknowledgement or
    // DropPending makes room.
    stored.state = MsgState::Held;
    return kErrSuccess;
}

int DropPending(Context* ctx, const char* topic) {
    if (ctx == nullptr || topic == nullptr) return -1;
    int dropped = 0;
    bool freedRoom = false;
    for (auto it = ctx->outMessages.begin(); it != ctx->outMessages.end();) {
        // A QoS 2 message awaiting PUBCOMP has reached the receiver: only its release is left.
        const bool untaken = it->state == MsgState::Held || it->state == MsgState::WaitPuback ||
                             it->state == MsgState::WaitPubrec;
        if (!untaken || it->msg.qos == 0 || it->msg.topic != topic) {
            ++it;
            continue;
        }
        // Held records never took a place in flight, so dropping one frees nothing.
        if (it->state != MsgState::Held && ctx->inflightMessages > 0) {
            ctx->inflightMessages--;
            freedRoom = true;
        }
        it = ctx->outMessages.erase(it);
        dropped++;
    }
    // Releasing waits until the loop is done; otherwise a held record of the same topic further
    // down could be sent just before being dropped. With a limit of 20 reached and two waiting
    // records dropped, up to two held ones move up.
    if (freedRoom) ReleaseHeld(ctx);
    return dropped;
}

// No record of the subscription is kept and a reconnect empties the queue, so the owner must
// subscribe again when the broker has not kept the session.
int Subscribe(Context* ctx, int* mid, const char* topic, int qos) {
    if (ctx == nullptr) return kErrInval;
    if (ctx->sock < 0) return kErrNoConn;
    if (topic == nullptr || SubTopicCheck(topic) != kErrSuccess) return kErrInval;
    uint16_t localMid = NextMid(ctx);
    if (mid != nullptr) *mid = localMid;
    std::string filter = topic;
    // MQTT requires the flag bits 0010 on SUBSCRIBE. The length covers identifier, filter prefix,
    // filter and QoS byte: 2 + 2 + 3 + 1 = 8 for "a/#".
    PacketWriter w(kSubscribe | 2, static_cast<uint32_t>(2 + 2 + filter.size() + 1));
    w.Uint16(localMid);
    w.String(filter);
    w.Byte(static_cast<uint8_t>(qos));
    LogLine(ctx, kLogDebug, "Client %s sending SUBSCRIBE (Mid: %d, Topic: %s, QoS: %d)", Id(ctx),
            localMid, topic, qos);
    return QueuePacket(ctx, w.Take(localMid));
}

int HandlePacket(Context* ctx) {
    InPacket& in = ctx->inPacket;
    in.pos = 0;
    // The mask removes the flags, so a PUBREL arriving as 0x62 matches 0x60. Types that a client
    // does not receive, such as CONNECT and SUBSCRIBE, fall to the default branch.
    switch (in.command & 0xF0) {
        case kPingreq:
            LogLine(ctx, kLogDebug, "Client %s received PINGREQ", Id(ctx));
            return SendPingresp(ctx);
        case kPingresp:
            LogLine(ctx, kLogDebug, "Client %s received PINGRESP", Id(ctx));
            ctx->pingTime = 0;
            return kErrSuccess;
        case kPuback:
            return HandlePubackPubcomp(ctx, "PUBACK");
        case kPubcomp:
            return HandlePubackPubcomp(ctx, "PUBCOMP");
        case kPublish:
            return HandlePublish(ctx);
        case kPubrec:
            return HandlePubrec(ctx);
        case kPubrel:
            return HandlePubrel(ctx);
        case kConnack:
            return HandleConnack(ctx);
        case kSuback:
            return HandleSuback(ctx);
        case kUnsuback:
            return HandleUnsuback(ctx);
        default:
            LogLine(ctx, kLogError, "Error: Unrecognised command %d\n", in.command & 0xF0);
            return kErrProtocol;
    }
}

void RetryCheck(Context* ctx) {
    const time_t now = Now();
    for (MessageRecord& record : ctx->outMessages) {
        // A record is due once more than the interval has passed: with timestamp 100 and interval
        // 20 it is skipped at 120 and sent at 121.
        if (record.timestamp + ctx->retryInterval >= now) continue;
        switch (record.state) {
            case MsgState::WaitPuback:
            case MsgState::WaitPubrec:
                // The timestamp moves before the send, so a failed attempt is repeated one
                // interval later and not on every check.
                record.timestamp = now;
                record.dup = true;
                SendRecordPublish(ctx, record);
                break;
            case MsgState::WaitPubcomp:
                record.timestamp = now;
                record.dup = true;
                SendPubrel(ctx, static_cast<uint16_t>(record.msg.mid));
                break;
            // Held records are not retried; they wait for ReleaseHeld.
            default:
                break;
        }
    }
    for (MessageRecord& record : ctx->inMessages) {
        if (record.timestamp + ctx->retryInterval >= now) continue;
        // Repeating PUBREC asks the sender again for the PUBREL without which the message is not
        // delivered.
        if (record.state == MsgState::WaitPubrel) {
            record.timestamp = now;
            record.dup = true;
            SendPubrec(ctx, static_cast<uint16_t>(record.msg.mid));
        }
    }
}

void CheckKeepalive(Context* ctx) {
    if (ctx->keepalive == 0 || ctx->sock < 0) return;
    const time_t now = Now();
    // Silence in either direction is enough. With a keep-alive of 60, last output at 100 and last
    // input at 130, the check goes on at 160.
    if (now - ctx->lastMsgOut < ctx->keepalive && now - ctx->lastMsgIn < ctx->keepalive) return;
    // The first expiry sends a ping and restarts both times. If no PINGRESP has cleared `pingTime`
    // by the next expiry, the connection is closed, so a dead peer is noticed after about two
    // keep-alive periods.
    if (ctx->state == ConnState::Connected && ctx->pingTime == 0) {
        SendPingreq(ctx);
        ctx->lastMsgIn = now;
        ctx->lastMsgOut = now;
        return;
    }
    SocketClose(ctx);
    if (ctx->onDisconnect) {
        // Reason 0 stands for a disconnect that was already under way, 1 for a lost connection.
        const int reason = ctx->state == ConnState::Disconnecting ? 0 : 1;
        InCallback(ctx, [&] { ctx->onDisconnect(ctx, ctx->userData, reason); });
    }
}

// This setter and those below need a non-null context. A null callback turns the notification off,
// since the pointer is tested before each call.
void SetConnectCallback(Context* ctx, ConnectCallback cb) {
    ctx->onConnect = cb;
}
void SetDisconnectCallback(Context* ctx, DisconnectCallback cb) {
    ctx->onDisconnect = cb;
}
void SetPublishCallback(Context* ctx, PublishCallback cb) {
    ctx->onPublish = cb;
}
void SetMessageCallback(Context* ctx, MessageCallback cb) {
    ctx->onMessage = cb;
}
void SetSubscribeCallback(Context* ctx, SubscribeCallback cb) {
    ctx->onSubscribe = cb;
}
void SetUnsubscribeCallback(Context* ctx, UnsubscribeCallback cb) {
    ctx->onUnsubscribe = cb;
}
void SetLogCallback(Context* ctx, LogCallback cb) {
    ctx->onLog = cb;
}

}  // namespace Protocol
}  // namespace MQTT
}  // namespace QVN
