// Signalling messages: which blobs parse into which message, what a bad blob logs, and the
// JSON a message writes.
#include "networking/signalmessage.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>

#include "base/json.h"
#include "support/logcapture.h"

using namespace QVN::Platform;

namespace {

// Feeds JSON text to SignalMessage::Parse and checks the message and log lines that come back,
// then passes messages through Write and Parse to show that the two agree. One loop judges a table
// of accepted and refused blobs, where a null message stands for refusal. The other tests read
// single members, reaching those of a derived type by an unchecked cast that holds because the
// test itself fixes the blob's message type.
struct ParseCase {
    const char* name;
    const char* blob;
    int messageType;     // 0: no message
    const char* logged;  // a line that must be logged, or null for none
};

// Without a message_type the members decide: a numeric ack gives type 2, a blob without one type
// 1. A stated type stands, so type 2 without an ack is refused, not read as type 1. A WebRTC
// message lacking its connection id is logged yet still returned; one lacking its own id is
// refused.
const ParseCase kCases[] = {
    {"full offer",
     R"({"message_type":1,"connection_type":1,"connection_epoch":7,"connection_seq":2,)"
     R"("expected_id_epoch":9,"expected_id_seq":4,"id":3,"webrtc_type":1,"payload":"x"})",
     1, nullptr},
    {"no type, numeric ack", R"({"connection_epoch":1,"connection_seq":0,"ack":5})", 2, nullptr},
    {"no type, no ack: webrtc",
     R"({"connection_epoch":1,"connection_seq":0,"id":1,"webrtc_type":3,"payload":"c"})", 1,
     nullptr},
    {"webrtc without epoch", R"({"message_type":1,"id":1,"webrtc_type":2,"payload":"a"})", 1,
     "Signal message is missing connection_{epoch,seq} fields"},
    {"close", R"({"message_type":3,"connection_epoch":1,"connection_seq":0})", 3, nullptr},
    {"connection type 3", R"({"message_type":3,"connection_type":3})", 0,
     "Unsupported connection type: 3"},
    {"connection type 2 voice", R"({"message_type":3,"connection_type":2})", 3, nullptr},
    {"webrtc type 4", R"({"message_type":1,"id":1,"webrtc_type":4,"payload":"x"})", 0,
     "Unsupported WebRTC type: 4"},
    {"webrtc without id", R"({"message_type":1,"webrtc_type":1,"payload":"x"})", 0,
     "Failed to deserialize a signal message of type 1"},
    {"webrtc negative id", R"({"message_type":1,"id":-1,"webrtc_type":1,"payload":"x"})", 0,
     "Failed to deserialize a signal message of type 1"},
    {"webrtc payload not text", R"({"message_type":1,"id":1,"webrtc_type":1,"payload":5})", 0,
     "Failed to deserialize a signal message of type 1"},
    {"ack typed without ack", R"({"message_type":2})", 0,
     "Failed to deserialize a signal message of type 2"},
    {"ack as a fraction-free real", R"({"message_type":2,"ack":12.0})", 2, nullptr},
    {"message type 7", R"({"message_type":7})", 0, nullptr},
    {"not JSON", "{nope", 0, nullptr},
    {"JSON array", "[1,2]", 0, nullptr},
    {"JSON string", "\"text\"", 0, nullptr},
};

}  // namespace

TEST(SignalMessageParse, TableOfBlobs) {
    for (const ParseCase& c : kCases) {
        // Made anew for each row, so a line logged for one blob cannot satisfy the next.
        LogCapture log;
        std::unique_ptr<SignalMessage> message = SignalMessage::Parse(c.blob);
        if (c.messageType == 0) {
            EXPECT_EQ(message, nullptr) << c.name;
        } else {
            // Ends the whole test, not just this row, because the next line dereferences the
            // message.
            ASSERT_NE(message, nullptr) << c.name;
            EXPECT_EQ(message->messageType, c.messageType) << c.name;
        }
        bool found = false;
        for (const auto& line : log.Lines())
            if (c.logged && line.text == c.logged) found = true;
        if (c.logged) {
            EXPECT_TRUE(found) << c.name;
        } else if (c.messageType == 0) {
            // A refused row that names no line must be silent, as "{nope" is. An accepted row that
            // names none is not checked for stray lines.
            EXPECT_TRUE(log.Lines().empty()) << c.name;
        }
    }
}

TEST(SignalMessageParse, ReadsEveryMember) {
    // The epoch is the largest 64-bit unsigned value: read through a double it would round up to
    // 2^64, and as a signed number it would not fit.
    auto message = SignalMessage::Parse(
        R"({"message_type":1,"connection_type":2,"connection_epoch":18446744073709551615,)"
        R"("connection_seq":2,"expected_id_epoch":9,"expected_id_seq":4,"id":3,"webrtc_type":1,)"
        R"("payload":"sdp","peer":42,"internal":true})");
    ASSERT_NE(message, nullptr);
    auto& webrtc = static_cast<WebRtcSignalMessage&>(*message);
    EXPECT_EQ(webrtc.connectionType, 2);
    ASSERT_TRUE(webrtc.connectionId.has_value());
    EXPECT_EQ(webrtc.connectionId->epoch, 18446744073709551615ull);
    EXPECT_EQ(webrtc.connectionId->seq, 2u);
    ASSERT_TRUE(webrtc.expectedId.has_value());
    EXPECT_EQ(webrtc.expectedId->seq, 4u);
    EXPECT_EQ(webrtc.id, 3u);
    EXPECT_EQ(webrtc.payload, "sdp");
    // An empty optional never equals a value, so this also proves that the peer was read.
    EXPECT_EQ(webrtc.peer, 42u);
    EXPECT_TRUE(webrtc.internal);

    // Half an id is no id; a missing "internal" reads as false.
    message = SignalMessage::Parse(
        R"({"message_type":1,"connection_epoch":1,"expected_id_epoch":1,"id":3,)"
        R"("webrtc_type":1,"payload":""})");
    ASSERT_NE(message, nullptr);
    EXPECT_FALSE(message->connectionId.has_value());
    EXPECT_FALSE(message->expectedId.has_value());
    EXPECT_FALSE(static_cast<WebRtcSignalMessage&>(*message).internal);
    // The blob has no connection_type, which reads as 1.
    EXPECT_EQ(message->connectionType, 1);
}

TEST(SignalMessageWrite, WritesWhatAReaderTakesBack) {
    WebRtcSignalMessage out;
    out.connectionType = 2;
    out.connectionId = ConnectionId{5, 6};
    out.id = 9;
    out.webrtcType = 3;
    // Quotes inside the payload must be escaped on writing and restored on reading, or the blob
    // would no longer parse.
    out.payload = "{\"candidate\":\"x\"}";
    out.peer = 77;
    Json::Value json = out.Write();
    EXPECT_EQ(json["message_type"].asInt(), 1);
    EXPECT_EQ(json["connection_type"].asInt(), 2);
    EXPECT_FALSE(json.isMember("internal"));           // false is not written
    EXPECT_FALSE(json.isMember("expected_id_epoch"));  // none set
    out.internal = true;
    // Writes again, since the earlier JSON was taken while internal was still false.
    auto back = SignalMessage::Parse(WriteJsonCompact(out.Write()));
    ASSERT_NE(back, nullptr);
    auto& webrtc = static_cast<WebRtcSignalMessage&>(*back);
    EXPECT_EQ(webrtc.payload, out.payload);
    EXPECT_EQ(webrtc.peer, 77u);
    EXPECT_TRUE(webrtc.internal);
    EXPECT_EQ(webrtc.connectionId->seq, 6u);

    AckSignalMessage ack;
    ack.connectionId = ConnectionId{1, 2};
    ack.expectedId = ConnectionId{3, 4};
    ack.ack = 11;
    // Replaces the message that the webrtc reference above points into, so that reference must not
    // be used from here on.
    back = SignalMessage::Parse(WriteJsonCompact(ack.Write()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->messageType, 2);
    EXPECT_EQ(static_cast<AckSignalMessage&>(*back).ack, 11u);
    EXPECT_EQ(back->expectedId->epoch, 3u);
}
