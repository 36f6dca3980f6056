// The protocol client against a scripted server: exact bytes on the wire, the QoS flows in both
// directions, the in-flight window, retries after a reconnect, keep-alive and protocol errors.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "push/mqtt/mqttprotocol.h"
#include "support/mqttscriptedserver.h"

namespace P = QVN::MQTT::Protocol;
using QVNTest::MqttPacket;
using QVNTest::MqttScriptedServer;
using namespace std::chrono_literals;

namespace {

// Copies of one message's fields, so that a test can compare them after the callback has returned.
struct Received {
    std::string topic;
    std::string payload;
    int qos;
    int mid;
};

// The fixture hands this to P::Create as user data, and the callbacks below cast it back and
// append to it. The entries keep arrival order, so tests compare whole vectors for order and use
// the sizes as stop conditions for PumpUntil.
struct Recorder {
    std::vector<std::pair<int, std::string>> connects;  // code, text ("<none>" without)
    std::vector<Received> messages;
    std::vector<int> published;
    std::vector<int> disconnects;
    std::vector<std::vector<int>> subacks;
    std::vector<std::string> logs;

    // The whole line must match, including a trailing newline such as the one in the "Unrecognised
    // command" line.
    bool Logged(const std::string& text) const {
        for (const auto& l : logs) {
            if (l == text) return true;
        }
        return false;
    }
};

void OnConnect(P::Context*, void* ud, int rc, const char* text) {
    static_cast<Recorder*>(ud)->connects.emplace_back(rc, text ? text : "<none>");
}
void OnMessage(P::Context*, void* ud, const P::Message* m) {
    // The payload is copied by payloadLen rather than up to the first zero, so zero bytes inside
    // it would be kept.
    static_cast<Recorder*>(ud)->messages.push_back(
        {m->topic, std::string(reinterpret_cast<const char*>(m->payload.data()), m->payloadLen),
         m->qos, m->mid});
    // The payload is followed by a zero byte.
    EXPECT_EQ(m->payload.at(static_cast<size_t>(m->payloadLen)), 0);
}
void OnPublish(P::Context*, void* ud, int mid) {
    static_cast<Recorder*>(ud)->published.push_back(mid);
}
void OnDisconnect(P::Context*, void* ud, int reason) {
    static_cast<Recorder*>(ud)->disconnects.push_back(reason);
}
void OnSubscribe(P::Context*, void* ud, int, int count, const int* qos) {
    // One inner vector per SUBACK, holding the `count` granted QoS values in the order they were
    // reported.
    static_cast<Recorder*>(ud)->subacks.emplace_back(qos, qos + count);
}
void OnLog(P::Context*, void* ud, int, const char* text) {
    static_cast<Recorder*>(ud)->logs.push_back(text);
}

// Takes ints so that hex literals, characters and an int message id can be mixed in one braced
// list without narrowing errors; each value is cut to its low eight bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> out;
    for (int b : list) out.push_back(static_cast<uint8_t>(b));
    return out;
}

// Encodes an MQTT string: a two-byte length, high byte first, then the bytes. Str("u") gives 00 01
// 75. The length must fit in 16 bits.
std::vector<uint8_t> Str(const std::string& s) {
    std::vector<uint8_t> out{static_cast<uint8_t>(s.size() >> 8),
                             static_cast<uint8_t>(s.size() & 0xFF)};
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

// Client and scripted server meet on a real local socket. The client has no thread of its own
// here: what the server writes is handled when a test calls P::Loop, mostly through PumpUntil.
// Tests therefore alternate between a write by the server, a pump of the client and a read of its
// answer.
class ProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        P::LibInit();
        // The id "test-client" is repeated in the expected CONNECT bytes and log lines, so
        // changing it here breaks those comparisons.
        ctx_ = P::Create("test-client", true, &rec_);
        ASSERT_NE(ctx_, nullptr);
        P::SetConnectCallback(ctx_, OnConnect);
        P::SetMessageCallback(ctx_, OnMessage);
        P::SetPublishCallback(ctx_, OnPublish);
        P::SetDisconnectCallback(ctx_, OnDisconnect);
        P::SetSubscribeCallback(ctx_, OnSubscribe);
        P::SetLogCallback(ctx_, OnLog);
    }
    // The context goes before the fixture's members are destroyed, so a callback running during
    // Destroy would still find the recorder alive.
    void TearDown() override { P::Destroy(ctx_); }

    // Runs the loop until `done` or an error; returns the last code.
    int PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 3s) {
        // The deadline uses the real steady clock, so it also holds when a test has replaced the
        // protocol's own clock.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int rc = 0;
        // Running out of time is not an error: the result is then still 0, so a test has to check
        // its condition as well as the code. A `done` that returns false forever means "run for
        // the whole timeout unless the loop fails", which is how tests show that nothing happens.
        // If `done` holds at the start, the loop does not run.
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            rc = P::Loop(ctx_, 20, 1);
            if (rc != 0) break;
        }
        return rc;
    }

    // Connects, reads CONNECT, answers `connack` and runs the loop until the callback ran.
    int ConnectWith(const std::vector<uint8_t>& connack, int keepalive = 60) {
        // Counted before connecting, so callbacks from earlier connections in the same test do not
        // end the wait.
        size_t before = rec_.connects.size();
        // EXPECT is used since the ASSERT macros need a function returning void; a failure here is
        // recorded and the helper goes on.
        EXPECT_EQ(P::Connect(ctx_, "127.0.0.1", server_.port(), keepalive), 0);
        EXPECT_TRUE(server_.Accept());
        MqttPacket connect;
        EXPECT_TRUE(server_.ReadPacket(connect));
        EXPECT_EQ(connect.command, 0x10);
        server_.Write(connack);
        // A refusal can run the callback and fail in the same round of the loop; the loop's code
        // is still returned, because it is stored before the condition is looked at again.
        return PumpUntil([&] { return rec_.connects.size() > before; });
    }

    // A fatal failure in here leaves this helper, not the test that called it.
    void Connected() { ASSERT_EQ(ConnectWith(MqttScriptedServer::Connack(0)), 0); }

    // Packets are read in wire order, so a sequence of Expect calls also checks the order in which
    // the client sent them. The packet is returned for checks on its id or bytes.
    MqttPacket Expect(uint8_t command) {
        MqttPacket p;
        EXPECT_TRUE(server_.ReadPacket(p)) << "no packet 0x" << std::hex << int(command);
        EXPECT_EQ(p.command, command);
        return p;
    }

    MqttScriptedServer server_;
    Recorder rec_;
    P::Context* ctx_ = nullptr;
};

TEST_F(ProtocolTest, ConnectPacketCarriesProtocolFlagsAndCredentials) {
    struct Case {
        const char* user;
        const char* password;
        std::vector<uint8_t> tail;  // flags onwards
    };
    // The client id is the first field after the keep-alive in every case.
    std::vector<uint8_t> id = Str("test-client");
    auto cat = [](std::vector<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // In the flags byte 0x02 is clean session, 0x80 announces a user name and 0x40 a password, so
    // user and password together give 0xC2. The next two bytes are the keep-alive, 60 = 0x003C. An
    // empty password is not the same as none: its flag is set and a zero length is sent.
    const Case cases[] = {
        {nullptr, nullptr, cat({Bytes({0x02, 0x00, 0x3C}), id})},
        {"u", nullptr, cat({Bytes({0x82, 0x00, 0x3C}), id, Str("u")})},
        {"u", "pw", cat({Bytes({0xC2, 0x00, 0x3C}), id, Str("u"), Str("pw")})},
        {"u", "", cat({Bytes({0xC2, 0x00, 0x3C}), id, Str("u"), Str("")})},
        // A password alone is never sent.
        {nullptr, "pw", cat({Bytes({0x02, 0x00, 0x3C}), id})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user ? c.user : "-") + "/" + (c.password ? c.password : "-"));
        // Credentials travel inside CONNECT, so they must be set before P::Connect. Each case
        // replaces those of the case before.
        ASSERT_EQ(P::SetCredentials(ctx_, c.user, c.password), 0);
        ASSERT_EQ(P::Connect(ctx_, "127.0.0.1", server_.port(), 60), 0);
        ASSERT_TRUE(server_.Accept());
        MqttPacket connect = Expect(0x10);
        // "MQIsdp" with level 3 is how MQTT 3.1 names itself, and it is what a new context uses.
        std::vector<uint8_t> expected = cat({Str("MQIsdp"), Bytes({0x03}), c.tail});
        EXPECT_EQ(connect.body, expected);
        EXPECT_TRUE(rec_.Logged("Client test-client sending CONNECT"));
    }
}

TEST_F(ProtocolTest, ConnackTextReachesTheConnectCallback) {
    struct Case {
        std::vector<uint8_t> connack;
        std::string text;
    };
    // The text is a length-prefixed string after the return code. The first hand-built packet
    // claims nine bytes of text but carries one; the second ends after half of the length. Neither
    // is treated as a protocol error: the connection is still accepted, without text.
    const Case cases[] = {
        {MqttScriptedServer::Connack(0), "<none>"},
        {MqttScriptedServer::ConnackWithText(0, "{\"ck\":5,\"cs\":\"s\"}"),
         "{\"ck\":5,\"cs\":\"s\"}"},
        {MqttScriptedServer::ConnackWithText(0, ""), ""},
        // A length that runs past the packet is no text.
        {Bytes({0x20, 0x05, 0x00, 0x00, 0x00, 0x09, 'a'}), "<none>"},
        {Bytes({0x20, 0x03, 0x00, 0x00, 0x00}), "<none>"},
    };
    for (const Case& c : cases) {
        // Cleared so that entry 0 below belongs to this case, as the context is used again for
        // each one.
        rec_.connects.clear();
        ASSERT_EQ(ConnectWith(c.connack), 0);
        ASSERT_EQ(rec_.connects.size(), 1u);
        EXPECT_EQ(rec_.connects[0].first, 0);
        EXPECT_EQ(rec_.connects[0].second, c.text);
        EXPECT_EQ(ctx_->state, P::ConnState::Connected);
    }
}

TEST_F(ProtocolTest, ConnackRefusalsCloseTheConnection) {
    // Pairs of CONNACK code and loop result. Codes 1 to 5 are the refusals MQTT defines and give
    // 5; the codes beyond them give 2. The connect callback gets the server's code, while the
    // disconnect callback gets the loop's.
    const std::pair<int, int> cases[] = {{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 2}, {200, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        rec_.connects.clear();
        rec_.disconnects.clear();
        EXPECT_EQ(ConnectWith(MqttScriptedServer::Connack(static_cast<uint8_t>(c.first))),
                  c.second);
        ASSERT_EQ(rec_.connects.size(), 1u);
        EXPECT_EQ(rec_.connects[0].first, c.first);
        EXPECT_EQ(rec_.disconnects, std::vector<int>{c.second});
        // A socket of -1 is the client's mark for having no connection.
        EXPECT_EQ(ctx_->sock, -1);
        EXPECT_TRUE(server_.ClientClosed());
    }
    EXPECT_STREQ(P::ConnackText(4), "Connection Refused: bad user name or password.");
    EXPECT_STREQ(P::ConnackText(9), "Connection Refused: unknown reason.");
}

TEST_F(ProtocolTest, PublishesAtEachQosWithExactBytesAndCompletes) {
    Connected();
    int mid = 0;
    // QoS 0: complete once written.
    ASSERT_EQ(P::Publish(ctx_, &mid, "a/b", 2, "hi", 0, true), 0);
    MqttPacket p = Expect(0x31);
    EXPECT_EQ(p.raw, Bytes({0x31, 0x07, 0x00, 0x03, 'a', '/', 'b', 'h', 'i'}));
    // No loop has run yet: outside threaded mode P::Publish writes the packet and reports
    // completion before it returns.
    EXPECT_EQ(rec_.published, std::vector<int>{mid});
    EXPECT_TRUE(
        rec_.Logged("Client test-client sending PUBLISH (d0, q0, r1, m1, 'a/b', ... (2 bytes))"));

    // QoS 1: complete on its PUBACK; an unknown PUBACK is ignored.
    ASSERT_EQ(P::Publish(ctx_, &mid, "t", 1, "x", 1, false), 0);
    p = Expect(0x32);
    // The length 6 is 2 + 1 for the topic, 2 for the message id and 1 for the payload. The QoS
    // sits in bits 1 and 2 of the first byte, so QoS 1 turns 0x30 into 0x32.
    EXPECT_EQ(p.raw, Bytes({0x32, 0x06, 0x00, 0x01, 't', 0x00, static_cast<uint8_t>(mid), 'x'}));
    // The foreign id goes first: if it closed the connection or completed the message, the checks
    // after the pump would fail.
    server_.Write(MqttScriptedServer::WithMid(0x40, static_cast<uint16_t>(mid + 100)));
    server_.Write(MqttScriptedServer::WithMid(0x40, static_cast<uint16_t>(mid)));
    ASSERT_EQ(PumpUntil([&] { return rec_.published.size() == 2; }), 0);
    EXPECT_EQ(rec_.published.back(), mid);
    EXPECT_TRUE(ctx_->outMessages.empty());

    // QoS 2: PUBREC answered by PUBREL, complete on PUBCOMP.
    ASSERT_EQ(P::Publish(ctx_, &mid, "t", 1, "y", 2, false), 0);
    p = Expect(0x34);
    server_.Write(MqttScriptedServer::WithMid(0x50, static_cast<uint16_t>(mid)));
    // The empty queue shows that PUBREL has been written out, and the state shows that PUBREC was
    // handled. The earlier messages are complete by now, so the front record is this one.
    ASSERT_EQ(PumpUntil([&] {
                  return ctx_->outQueue.empty() && rec_.logs.size() > 0 &&
                         ctx_->outMessages.front().state == P::MsgState::WaitPubcomp;
              }),
              0);
    p = Expect(0x62);
    EXPECT_EQ(p.raw, MqttScriptedServer::WithMid(0x62, static_cast<uint16_t>(mid)));
    server_.Write(MqttScriptedServer::WithMid(0x70, static_cast<uint16_t>(mid)));
    ASSERT_EQ(PumpUntil([&] { return rec_.published.size() == 3; }), 0);
    EXPECT_EQ(rec_.published.back(), mid);
    // The in-flight place is given back at PUBCOMP, the end of the QoS 2 flow, not at PUBREC.
    EXPECT_EQ(ctx_->inflightMessages, 0);
}

TEST_F(ProtocolTest, PubrecForAnUnknownIdClosesTheConnection) {
    Connected();
    server_.Write(MqttScriptedServer::WithMid(0x50, 77));
    // Unlike a PUBACK for an unknown id, this ends the loop with an error. A timeout would return
    // 0 and fail the comparison.
    EXPECT_EQ(PumpUntil([] { return false; }, 2s), P::kErrNotFound);
    EXPECT_EQ(ctx_->sock, -1);
    EXPECT_TRUE(server_.ClientClosed());
}

TEST_F(ProtocolTest, ReceivesQos1AndDeliversQos2OnceOnPubrel) {
    Connected();
    server_.Write(MqttScriptedServer::Publish(1, 9, "in/1", "one"));
    ASSERT_EQ(PumpUntil([&] { return rec_.messages.size() == 1; }), 0);
    EXPECT_EQ(Expect(0x40).raw, MqttScriptedServer::WithMid(0x40, 9));
    EXPECT_EQ(rec_.messages[0].topic, "in/1");
    EXPECT_EQ(rec_.messages[0].payload, "one");

    // The same QoS 2 message twice before its PUBREL: two PUBRECs, one delivery.
    server_.Write(MqttScriptedServer::Publish(2, 10, "in/2", "two"));
    server_.Write(MqttScriptedServer::Publish(2, 10, "in/2", "two", true));
    // There is no event to wait for when a delivery must not happen, so the loop runs for a fixed
    // time instead.
    ASSERT_EQ(PumpUntil([] { return false; }, 200ms), 0);
    EXPECT_EQ(Expect(0x50).raw, MqttScriptedServer::WithMid(0x50, 10));
    EXPECT_EQ(Expect(0x50).raw, MqttScriptedServer::WithMid(0x50, 10));
    EXPECT_EQ(rec_.messages.size(), 1u);
    // Both copies share id 10 and so share one stored record, which waits for its PUBREL.
    EXPECT_EQ(ctx_->inMessages.size(), 1u);

    server_.Write(MqttScriptedServer::WithMid(0x62, 10));
    ASSERT_EQ(PumpUntil([&] { return rec_.messages.size() == 2; }), 0);
    EXPECT_EQ(Expect(0x70).raw, MqttScriptedServer::WithMid(0x70, 10));
    EXPECT_EQ(rec_.messages[1].payload, "two");
    EXPECT_EQ(rec_.messages[1].qos, 2);

    // A repeated PUBREL is completed again but delivers nothing.
    server_.Write(MqttScriptedServer::WithMid(0x62, 10));
    ASSERT_EQ(PumpUntil([] { return false; }, 200ms), 0);
    // The record for id 10 is gone by now, yet PUBCOMP is still sent, so a server that lost the
    // first one can finish its side.
    EXPECT_EQ(Expect(0x70).raw, MqttScriptedServer::WithMid(0x70, 10));
    EXPECT_EQ(rec_.messages.size(), 2u);
}

TEST_F(ProtocolTest, TheTwentyFirstUnacknowledgedPublishWaitsForRoom) {
    Connected();
    std::vector<int> mids(22);
    for (int i = 0; i < 22; i++) {
        // Publish returns 0 for the two held messages as well, so the return code does not tell
        // whether a message has been written.
        ASSERT_EQ(P::Publish(ctx_, &mids[i], "w", 1, "m", 1, false), 0);
    }
    for (int i = 0; i < 20; i++) EXPECT_EQ(Expect(0x32).Mid(), mids[i]);
    EXPECT_TRUE(server_.Silent(200ms));
    EXPECT_EQ(ctx_->inflightMessages, 20);
    EXPECT_EQ(ctx_->outMessages.back().state, P::MsgState::Held);

    // Each acknowledgement makes room for exactly one held message, in order.
    for (int i = 0; i < 2; i++) {
        // The fourth and fifth messages are acknowledged, not the oldest: a place is freed
        // whichever message completes, while held messages leave in the order they were published.
        server_.Write(MqttScriptedServer::WithMid(0x40, static_cast<uint16_t>(mids[3 + i])));
        ASSERT_EQ(PumpUntil([&] { return rec_.published.size() == static_cast<size_t>(i + 1); }),
                  0);
        EXPECT_EQ(Expect(0x32).Mid(), mids[20 + i]);
        // The extra rounds give a second held message the chance to leave by mistake. The count
        // falls to 19 with the acknowledgement and is back at 20 with the message just sent.
        ASSERT_EQ(PumpUntil([] { return false; }, 100ms), 0);
        EXPECT_TRUE(server_.Silent(50ms));
        EXPECT_EQ(ctx_->inflightMessages, 20);
    }
}

TEST_F(ProtocolTest, AfterAReconnectTheRetryResendsNineteenAndHoldsTheTwentieth) {
    Connected();
    std::vector<int> mids(20);
    for (int i = 0; i < 20; i++) ASSERT_EQ(P::Publish(ctx_, &mids[i], "r", 1, "m", 1, false), 0);
    for (int i = 0; i < 20; i++) Expect(0x32);
    server_.CloseClient();
    // The loop notices the closed socket when it reads. The records stay in the context and are
    // picked up again after P::Reconnect.
    EXPECT_EQ(PumpUntil([] { return false; }), P::kErrConnLost);
    EXPECT_EQ(rec_.disconnects, std::vector<int>{P::kErrConnLost});

    ASSERT_EQ(P::Reconnect(ctx_), 0);
    ASSERT_TRUE(server_.Accept());
    Expect(0x10);
    // Written now but handled by the first rounds of the loop below.
    server_.Write(MqttScriptedServer::Connack(0));
    // The retry check runs once more than a second has passed since the last one.
    for (int i = 0; i < 19; i++) {
        MqttPacket p;
        const auto deadline = std::chrono::steady_clock::now() + 4s;
        // Server and client take turns: a short read, then one round of the loop. The first packet
        // has to wait for the retry check, hence the generous deadline in real time.
        while (!server_.ReadPacket(p, 20ms) && std::chrono::steady_clock::now() < deadline) {
            ASSERT_EQ(P::Loop(ctx_, 20, 1), 0);
        }
        // 0x3A is the QoS 1 PUBLISH byte 0x32 with the duplicate bit 0x08 added.
        EXPECT_EQ(p.command, 0x3A) << "resent with the duplicate flag";
        EXPECT_EQ(p.Mid(), mids[i]);
    }
    ASSERT_EQ(PumpUntil([] { return false; }, 300ms), 0);
    EXPECT_TRUE(server_.Silent(100ms));
    // One acknowledgement makes room for the message held back by the retry. It goes out as 0x32,
    // without the duplicate bit, although it was also sent before the drop.
    server_.Write(MqttScriptedServer::WithMid(0x40, static_cast<uint16_t>(mids[0])));
    ASSERT_EQ(PumpUntil([&] { return rec_.published.size() == 1; }), 0);
    EXPECT_EQ(Expect(0x32).Mid(), mids[19]);
}

TEST_F(ProtocolTest, ProtocolErrorsCloseTheConnection) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int rc;
    };
    // A length field has at most four bytes, so a fourth byte with its continuation bit set is
    // already wrong. 0x36 sets both QoS bits, which makes 3. The topic past the end claims nine
    // bytes in a packet with three. The last case announces 16 bytes, sends one and needs the peer
    // to close.
    const Case cases[] = {
        {"unknown command", Bytes({0xF0, 0x00}), P::kErrProtocol},
        {"five length bytes", Bytes({0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}), P::kErrProtocol},
        {"empty topic", Bytes({0x30, 0x02, 0x00, 0x00}), P::kErrProtocol},
        {"QoS 3", Bytes({0x36, 0x05, 0x00, 0x01, 't', 0x00, 0x01}), P::kErrProtocol},
        {"topic past the end", Bytes({0x30, 0x03, 0x00, 0x09, 't'}), P::kErrProtocol},
        {"short CONNACK", Bytes({0x20, 0x01, 0x00}), P::kErrProtocol},
        {"PUBACK without id", Bytes({0x40, 0x00}), P::kErrProtocol},
        {"SUBACK without id", Bytes({0x90, 0x01, 0x00}), P::kErrProtocol},
        {"peer closes mid-packet", Bytes({0x30, 0x10, 0x00}), P::kErrConnLost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case ends with a closed connection, so the next one starts with a new one.
        Connected();
        rec_.disconnects.clear();
        server_.Write(c.bytes);
        if (c.rc == P::kErrConnLost) server_.CloseClient();
        EXPECT_EQ(PumpUntil([] { return false; }), c.rc);
        EXPECT_EQ(ctx_->sock, -1);
        EXPECT_EQ(rec_.disconnects, std::vector<int>{c.rc});
    }
    // 240 is the 0xF0 of the first case.
    EXPECT_TRUE(rec_.Logged("Error: Unrecognised command 240\n"));
}

TEST_F(ProtocolTest, ALargeLengthFieldAloneDoesNotReserveItsSize) {
    Connected();
    // 268,435,455 bytes announced, three sent.
    server_.Write(Bytes({0x30, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x01, 't'}));
    ASSERT_EQ(PumpUntil([] { return false; }, 100ms), 0);
    // An incomplete packet is not an error; the client keeps the connection and waits for the
    // rest.
    EXPECT_GE(ctx_->sock, 0);
    EXPECT_EQ(ctx_->inPacket.remainingLength, 268435455u);
    // Capacity rather than size is checked, since that is the memory really held: at most 1 MiB
    // while nearly 256 MiB are announced.
    EXPECT_LE(ctx_->inPacket.payload.capacity(), 1024u * 1024u);
}

TEST_F(ProtocolTest, PubrelFlagsAreCheckedUnderVersion311Only) {
    Connected();
    // PUBREL with its flag bits zero instead of 0010. Version 3.1, the context's default, lets it
    // pass and answers PUBCOMP although id 5 was never received.
    server_.Write(Bytes({0x60, 0x02, 0x00, 0x05}));
    ASSERT_EQ(PumpUntil([] { return false; }, 200ms), 0);
    EXPECT_EQ(Expect(0x70).Mid(), 5);

    // Set before P::Connect, because CONNECT announces the version: the name "MQTT" with level 4
    // in place of "MQIsdp" with level 3.
    ctx_->protocol = P::ProtocolVersion::V311;
    rec_.connects.clear();
    ASSERT_EQ(P::Connect(ctx_, "127.0.0.1", server_.port(), 60), 0);
    ASSERT_TRUE(server_.Accept());
    MqttPacket connect = Expect(0x10);
    EXPECT_EQ(std::vector<uint8_t>(connect.body.begin(), connect.body.begin() + 7),
              Bytes({0x00, 0x04, 'M', 'Q', 'T', 'T', 0x04}));
    server_.Write(MqttScriptedServer::Connack(0));
    server_.Write(Bytes({0x60, 0x02, 0x00, 0x05}));
    EXPECT_EQ(PumpUntil([] { return false; }), P::kErrProtocol);
}

TEST_F(ProtocolTest, SubscribeSendsOneFilterAndReportsTheGrantedQos) {
    Connected();
    int mid = 0;
    ASSERT_EQ(P::Subscribe(ctx_, &mid, "a/+/b", 1), 0);
    MqttPacket p = Expect(0x82);
    // The body is the message id, the filter as a length-prefixed string and the requested QoS.
    // The id's high byte is 0, as ids in a new context start low.
    std::vector<uint8_t> body{0x00, static_cast<uint8_t>(mid)};
    auto topic = Str("a/+/b");
    body.insert(body.end(), topic.begin(), topic.end());
    body.push_back(0x01);
    EXPECT_EQ(p.body, body);
    // The length 3 covers the id and one granted QoS, matching the one filter sent.
    server_.Write(Bytes({0x90, 0x03, 0x00, mid, 0x01}));
    ASSERT_EQ(PumpUntil([&] { return !rec_.subacks.empty(); }), 0);
    EXPECT_EQ(rec_.subacks[0], std::vector<int>{1});
    // A '+' has to fill a whole level, so this filter is refused while the connection is up. The
    // id pointer may be null.
    EXPECT_EQ(P::Subscribe(ctx_, nullptr, "a/b+", 0), P::kErrInval);
}

TEST_F(ProtocolTest, KeepAlivePingsAndGivesUpWithoutAnAnswer) {
    // A keep-alive of one second keeps the test short, as it runs on the real clock.
    ASSERT_EQ(ConnectWith(MqttScriptedServer::Connack(0), 1), 0);
    MqttPacket p;
    const auto deadline = std::chrono::steady_clock::now() + 4s;
    while (!server_.ReadPacket(p, 20ms) && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(P::Loop(ctx_, 20, 1), 0);
    }
    EXPECT_EQ(p.raw, Bytes({0xC0, 0x00}));
    server_.Write(Bytes({0xD0, 0x00}));
    // A pingTime of 0 means that no ping is waiting for its answer.
    ASSERT_EQ(PumpUntil([&] { return ctx_->pingTime == 0; }), 0);
    EXPECT_TRUE(rec_.Logged("Client test-client received PINGRESP"));

    // The next ping goes unanswered: the connection is given up.
    PumpUntil([&] { return ctx_->sock < 0; }, 5s);
    EXPECT_EQ(ctx_->sock, -1);
    EXPECT_EQ(rec_.disconnects.size(), 1u);
}

TEST_F(ProtocolTest, WithoutAConnectionRecordsWaitAndCallsAreRefused) {
    int mid = 0;
    // The error does not mean that the message was dropped: at QoS 1 the record is kept and sent
    // later, as the end of this test shows.
    EXPECT_EQ(P::Publish(ctx_, &mid, "t", 1, "x", 1, false), P::kErrNoConn);
    EXPECT_EQ(ctx_->outMessages.size(), 1u);
    EXPECT_EQ(P::Publish(ctx_, &mid, "t", 1, "x", 0, false), P::kErrNoConn);
    EXPECT_EQ(P::Subscribe(ctx_, &mid, "t", 0), P::kErrNoConn);
    EXPECT_EQ(P::Loop(ctx_, 0, 1), P::kErrNoConn);
    EXPECT_EQ(P::Wakeup(ctx_), P::kErrInval);
    EXPECT_STREQ(P::ErrorText(P::kErrNoConn), "The client is not currently connected.");

    // The waiting record goes out after the next connection (the first retry check).
    Connected();
    MqttPacket p;
    const auto deadline = std::chrono::steady_clock::now() + 4s;
    while (!server_.ReadPacket(p, 20ms) && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(P::Loop(ctx_, 20, 1), 0);
    }
    // The mask drops the duplicate bit 0x08 and the retain bit 0x01, so both 0x32 and 0x3A pass:
    // what counts is that it is a PUBLISH at QoS 1.
    EXPECT_EQ(p.command & 0xF6, 0x32);
    EXPECT_EQ(p.Mid(), 1);
}

TEST(ProtocolArgs, InvalidArgumentsAndTopicChecks) {
    EXPECT_EQ(P::Create("", true, nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(P::Create(nullptr, false, nullptr), nullptr);
    P::Context* ctx = P::Create("c", true, nullptr);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(P::Publish(ctx, nullptr, "a/+", 1, "x", 0, false), P::kErrInval);
    EXPECT_EQ(P::Publish(ctx, nullptr, "a/#", 1, "x", 0, false), P::kErrInval);
    EXPECT_EQ(P::Publish(ctx, nullptr, "", 1, "x", 0, false), P::kErrInval);
    EXPECT_EQ(P::Publish(ctx, nullptr, "t", 1, "x", 3, false), P::kErrInval);
    // One byte above the largest MQTT length. The buffer behind "x" is far shorter, so such a
    // length must be refused before the payload is copied.
    EXPECT_EQ(P::Publish(ctx, nullptr, "t", 268435456, "x", 0, false), P::kErrPayloadSize);
    // The payload alone would just fit, but the topic adds 2 + 1 bytes and the id 2, which takes
    // the packet past the limit.
    EXPECT_EQ(P::Publish(ctx, nullptr, "t", 268435455, "x", 1, false), P::kErrPayloadSize);
    // An invalid publish leaves no record behind, unlike one refused for lack of a connection.
    EXPECT_TRUE(ctx->outMessages.empty());
    EXPECT_EQ(P::Connect(ctx, nullptr, 1883, 60), P::kErrInval);
    EXPECT_EQ(P::Connect(ctx, "127.0.0.1", 0, 60), P::kErrInval);
    // Both Connect calls above were refused, so there is no host to connect to again.
    EXPECT_EQ(P::Reconnect(ctx), P::kErrInval);
    // Arguments are checked before the connection: with 1 as the last argument an unconnected
    // context returns kErrNoConn instead.
    EXPECT_EQ(P::Loop(ctx, 0, 0), P::kErrInval);
    P::Destroy(ctx);

    // '+' must be a whole level, and '#' must be a whole level and the last one. Anything else
    // gives 3.
    const std::pair<const char*, int> sub[] = {
        {"a/+/b", 0}, {"+", 0},   {"#", 0},    {"a/#", 0},  {"+/+", 0},
        {"a/b+", 3},  {"#/a", 3}, {"a+/b", 3}, {"a/#b", 3}, {"a#", 3},
    };
    for (const auto& c : sub) EXPECT_EQ(P::SubTopicCheck(c.first), c.second) << c.first;
    EXPECT_EQ(P::PubTopicCheck("a/b"), 0);
    EXPECT_EQ(P::PubTopicCheck("a/+"), 3);
    // A topic's length is sent in 16 bits, so 65535 bytes is the longest that fits and 65536 is
    // refused.
    EXPECT_EQ(P::PubTopicCheck(std::string(65536, 'a').c_str()), 3);
    EXPECT_EQ(P::SubTopicCheck(std::string(65535, 'a').c_str()), 0);
}

TEST_F(ProtocolTest, ANegativeLoopTimeoutWaitsAtMostASecond) {
    Connected();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(P::Loop(ctx_, -5, 1), 0);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the negative value is not taken as "return at once", the upper
    // one that it is not taken as "wait forever". Both leave some slack for scheduling.
    EXPECT_GE(elapsed, 900ms);
    EXPECT_LT(elapsed, 1500ms);
}

TEST_F(ProtocolTest, ThreadedModeLeavesWritingToTheLoop) {
    Connected();
    ASSERT_EQ(P::ThreadedSet(ctx_, true), 0);
    // In threaded mode Publish returns 0 with the packet still queued, so success here does not
    // mean that it was written.
    ASSERT_EQ(P::Publish(ctx_, nullptr, "t", 1, "x", 0, false), 0);
    EXPECT_TRUE(server_.Silent(150ms));
    // The byte on the wake-up pair ends the loop's wait at once.
    const auto start = std::chrono::steady_clock::now();
    // The wait may last five seconds; returning within two shows that it was cut short.
    ASSERT_EQ(P::Loop(ctx_, 5000, 1), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    Expect(0x30);
}

}  // namespace

namespace {

// The protocol client's clock, stepped by the tests below instead of waited for.
std::atomic<time_t> g_now{1000};
// P::SetClock takes a plain function, so the time lives in a global rather than in the fixture.
time_t FakeNow() {
    return g_now.load();
}

// Drives retries and keep-alive by stepping the protocol's clock. Deadlines in PumpUntil and waits
// of the server stay on real time, so a jump of twenty protocol seconds costs a few milliseconds.
class ProtocolClockTest : public ProtocolTest {
protected:
    void SetUp() override {
        // The time is reset and the clock installed before the base class creates the context, so
        // no timestamp in it comes from another test's time or from the real clock.
        g_now = 1000;
        P::SetClock(FakeNow);
        ProtocolTest::SetUp();
    }
    void TearDown() override {
        ProtocolTest::TearDown();
        // The clock is global to the process. Taking it out keeps later tests, which wait in real
        // time, from running on a frozen one.
        P::SetClock(nullptr);
    }

    // Steps the clock to `t` and runs a few rounds of the loop there.
    int At(time_t t) {
        // The clock jumps straight to `t`; the times between are never seen by the loop.
        g_now = t;
        return PumpUntil([] { return false; }, 60ms);
    }

    // The server drops the connection; the client connects again and is accepted.
    void DropAndReconnect() {
        server_.CloseClient();
        ASSERT_EQ(PumpUntil([] { return false; }), P::kErrConnLost);
        ASSERT_EQ(P::Reconnect(ctx_), 0);
        ASSERT_TRUE(server_.Accept());
        Expect(0x10);
        server_.Write(MqttScriptedServer::Connack(0));
        // The callback can run only inside the loop, so counting after the CONNACK was written is
        // still early enough.
        size_t before = rec_.connects.size();
        ASSERT_EQ(PumpUntil([&] { return rec_.connects.size() > before; }), 0);
    }
};

TEST_F(ProtocolClockTest, OutgoingQos2RetriesAfterTwentySecondsAndAcrossAReconnect) {
    Connected();
    int first = 0, second = 0;
    ASSERT_EQ(P::Publish(ctx_, &first, "q2/a", 1, "a", 2, false), 0);
    ASSERT_EQ(P::Publish(ctx_, &second, "q2/b", 1, "b", 2, false), 0);
    EXPECT_EQ(Expect(0x34).Mid(), first);
    EXPECT_EQ(Expect(0x34).Mid(), second);
    server_.Write(MqttScriptedServer::WithMid(0x50, static_cast<uint16_t>(first)));
    ASSERT_EQ(At(1000), 0);
    EXPECT_EQ(Expect(0x62).Mid(), first);

    // Twenty seconds on nothing is resent; past them each record is resent from where it
    // stands: the released message with PUBREL, the unanswered one with a duplicate PUBLISH.
    ASSERT_EQ(At(1020), 0);
    EXPECT_TRUE(server_.Silent(50ms));
    ASSERT_EQ(At(1022), 0);
    EXPECT_EQ(Expect(0x62).raw, MqttScriptedServer::WithMid(0x62, static_cast<uint16_t>(first)));
    MqttPacket p = Expect(0x3C);
    EXPECT_EQ(p.Mid(), second);
    // Eighteen seconds after the resend at 1022: a resend starts the twenty seconds afresh.
    ASSERT_EQ(At(1040), 0);
    EXPECT_TRUE(server_.Silent(50ms));

    // After a reconnect the first retry check resends both the same way.
    DropAndReconnect();
    ASSERT_EQ(At(1043), 0);
    // The released message stays released across the new connection: sending PUBREL, not PUBLISH,
    // keeps the server from taking it as new.
    EXPECT_EQ(Expect(0x62).Mid(), first);
    EXPECT_EQ(Expect(0x3C).Mid(), second);

    server_.Write(MqttScriptedServer::WithMid(0x70, static_cast<uint16_t>(first)));
    ASSERT_EQ(PumpUntil([&] { return rec_.published.size() == 1; }), 0);
    server_.Write(MqttScriptedServer::WithMid(0x50, static_cast<uint16_t>(second)));
    ASSERT_EQ(
        PumpUntil([&] { return ctx_->outMessages.front().state == P::MsgState::WaitPubcomp; }), 0);
    EXPECT_EQ(Expect(0x62).Mid(), second);
    server_.Write(MqttScriptedServer::WithMid(0x70, static_cast<uint16_t>(second)));
    ASSERT_EQ(PumpUntil([&] { return rec_.published.size() == 2; }), 0);
    EXPECT_EQ(rec_.published, (std::vector<int>{first, second}));
    EXPECT_EQ(ctx_->inflightMessages, 0);
    EXPECT_TRUE(ctx_->outMessages.empty());
}

TEST_F(ProtocolClockTest, IncomingQos2AwaitingPubrelSurvivesAReconnectAndIsDeliveredOnce) {
    Connected();
    server_.Write(MqttScriptedServer::Publish(2, 10, "in/a", "released after the drop"));
    server_.Write(MqttScriptedServer::Publish(2, 11, "in/b", "sent again after the drop"));
    ASSERT_EQ(At(1000), 0);
    EXPECT_EQ(Expect(0x50).Mid(), 10);
    EXPECT_EQ(Expect(0x50).Mid(), 11);
    ASSERT_EQ(At(1020), 0);
    EXPECT_TRUE(server_.Silent(50ms));
    ASSERT_EQ(At(1022), 0);
    EXPECT_EQ(Expect(0x50).Mid(), 10);
    EXPECT_EQ(Expect(0x50).Mid(), 11);

    DropAndReconnect();
    // Both are still awaiting their PUBREL: the first retry check sends PUBREC again.
    ASSERT_EQ(At(1025), 0);
    EXPECT_EQ(Expect(0x50).Mid(), 10);
    EXPECT_EQ(Expect(0x50).Mid(), 11);
    EXPECT_TRUE(rec_.messages.empty());

    // The server releases the first and sends the second again before releasing it.
    server_.Write(MqttScriptedServer::WithMid(0x62, 10));
    server_.Write(MqttScriptedServer::Publish(2, 11, "in/b", "sent again after the drop", true));
    server_.Write(MqttScriptedServer::WithMid(0x62, 11));
    // The first PUBREL delivers message 10. The repeated PUBLISH finds its record and gets another
    // PUBREC without a delivery. The last PUBREL then delivers message 11.
    ASSERT_EQ(PumpUntil([&] { return rec_.messages.size() == 2; }), 0);
    EXPECT_EQ(Expect(0x70).Mid(), 10);
    EXPECT_EQ(Expect(0x50).Mid(), 11);
    EXPECT_EQ(Expect(0x70).Mid(), 11);
    // Well past the twenty seconds: a record left behind would be retried here, and the count
    // below would show a second delivery.
    ASSERT_EQ(At(1060), 0);
    EXPECT_EQ(rec_.messages.size(), 2u);
    EXPECT_EQ(rec_.messages[0].payload, "released after the drop");
    EXPECT_EQ(rec_.messages[1].payload, "sent again after the drop");
    EXPECT_TRUE(ctx_->inMessages.empty());
}

TEST_F(ProtocolClockTest, KeepAlivePingsWhenEitherDirectionIsIdleAndGivesUpOnItsPing) {
    ASSERT_EQ(ConnectWith(MqttScriptedServer::Connack(0), 10), 0);
    // Counts the messages sent so far and doubles as the total to wait for, since this test
    // receives nothing else.
    int in = 0;
    auto incoming = [&] {
        server_.Write(MqttScriptedServer::Publish(0, 0, "tick", std::to_string(in++)));
        return PumpUntil([&] { return rec_.messages.size() == static_cast<size_t>(in); });
    };
    // Returns the command so that the caller can stop on a mismatch; a lambda with a result cannot
    // use ASSERT itself.
    auto outgoing = [&] {
        EXPECT_EQ(P::Publish(ctx_, nullptr, "tock", 1, "x", 0, false), 0);
        return Expect(0x30).command;
    };

    // Only the server talks: the client's silence alone is due a ping.
    for (time_t t = 1001; t <= 1009; t++) {
        g_now = t;
        ASSERT_EQ(incoming(), 0);
    }
    EXPECT_TRUE(server_.Silent(50ms));
    // Ten seconds of silence is enough: the keep-alive is due at its exact value, unlike the
    // retries, which need more than twenty seconds.
    g_now = 1010;
    ASSERT_EQ(incoming(), 0);
    EXPECT_EQ(Expect(0xC0).raw, Bytes({0xC0, 0x00}));
    server_.Write(Bytes({0xD0, 0x00}));
    ASSERT_EQ(PumpUntil([&] { return ctx_->pingTime == 0; }), 0);

    // Only the client talks: the server's silence alone is due a ping.
    for (time_t t = 1011; t <= 1019; t++) {
        g_now = t;
        ASSERT_EQ(outgoing(), 0x30);
    }
    ASSERT_EQ(At(1019), 0);
    EXPECT_TRUE(server_.Silent(50ms));
    ASSERT_EQ(At(1020), 0);
    EXPECT_EQ(Expect(0xC0).raw, Bytes({0xC0, 0x00}));
    // While a ping is unanswered pingTime holds the time it was sent, and giving up is measured
    // from there.
    EXPECT_EQ(ctx_->pingTime, 1020);

    // Traffic both ways keeps the ping from being due again, but an unanswered ping ends the
    // connection once it is keep-alive seconds old.
    for (time_t t = 1021; t <= 1029; t++) {
        g_now = t;
        ASSERT_EQ(incoming(), 0);
        ASSERT_EQ(outgoing(), 0x30);
    }
    EXPECT_GE(ctx_->sock, 0);
    EXPECT_TRUE(rec_.disconnects.empty());
    g_now = 1030;
    // At 1030 the ping is ten seconds old. Messages received a second earlier do not count as its
    // answer.
    EXPECT_EQ(PumpUntil([] { return false; }), P::kErrConnLost);
    EXPECT_EQ(ctx_->sock, -1);
    EXPECT_EQ(rec_.disconnects, std::vector<int>{P::kErrConnLost});
}

}  // namespace
