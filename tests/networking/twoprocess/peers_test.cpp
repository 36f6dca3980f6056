// Two host processes connected through the networking exports: signalling through the web-API
// stand-in and the push service, data over the peer-to-peer library on loopback.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/twoprocess.h"

namespace {

using namespace std::chrono_literals;
using QVNTest::PeerProcess;
using QVNTest::TwoProcessFixture;
using Clock = std::chrono::steady_clock;

using QVNTest::Id;

Json::Value ParseJson(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    return value;
}

// A signal blob one of the two posted, with when the stand-in got it.
struct Blob {
    Clock::time_point at;
    uint64_t from = 0;
    uint64_t to = 0;
    Json::Value json;
};

std::vector<Blob> Blobs(const TwoProcessFixture& pair) {
    std::vector<Blob> out;
    for (const auto& call : pair.CallsTo("networking_send_blob")) {
        Blob blob;
        blob.at = call.at;
        blob.from = call.caller;
        blob.to = std::strtoull(call.call.query.at("user_id").c_str(), nullptr, 10);
        blob.json = ParseJson(call.call.query.at("blob"));
        out.push_back(blob);
    }
    return out;
}

// The ids and payloads of the WebRTC messages `from` sent, each once.
std::map<uint64_t, std::string> WebRtcMessagesOf(const std::vector<Blob>& blobs, uint64_t from) {
    std::map<uint64_t, std::string> out;
    for (const Blob& blob : blobs) {
        if (blob.from == from && blob.json["message_type"].asInt() == 1) {
            out[blob.json["id"].asUInt64()] = blob.json["payload"].asString();
        }
    }
    return out;
}

// Waits for the connection state `state` of `peer` on `process`.
bool ExpectState(PeerProcess& process, uint64_t peer, const std::string& state,
                 std::chrono::milliseconds timeout = 30s) {
    return !process.Expect("state " + Id(peer) + " " + state, timeout).empty();
}

// The library's log lines of a peer started with --log.
std::vector<std::string> LogLines(const PeerProcess& process) {
    std::vector<std::string> out;
    for (const std::string& line : process.Lines()) {
        if (line.rfind("log ", 0) == 0) out.push_back(line);
    }
    return out;
}

// Neither side logs an SDP or ICE text: no offer's body, no credential of the ICE agent.
void ExpectNoSignalTextLogged(const PeerProcess& process, const std::vector<Blob>& blobs) {
    for (const std::string& line : LogLines(process)) {
        EXPECT_EQ(line.find("a=ice-pwd"), std::string::npos) << line;
        EXPECT_EQ(line.find("a=fingerprint"), std::string::npos) << line;
        for (const Blob& blob : blobs) {
            const std::string payload = blob.json["payload"].asString();
            if (payload.size() >= 16) {
                EXPECT_EQ(line.find(payload), std::string::npos) << line;
            }
        }
    }
}

// Both peers report the library's log lines.
QVNTest::TwoProcessOptions LoggingPeers() {
    QVNTest::TwoProcessOptions options;
    options.peerArgs = {"--log"};
    return options;
}

// A connects to B while B's process is not running yet: A's offer is resent on the timer's
// schedule until B, once it runs, acknowledges it (each copy, the duplicates included); B's
// host is asked, accepts, and the two exchange reliable and unreliable packets, ping each other
// and close.
TEST(TwoProcessPeers, LateAnswerConnectExchangePingAndClose) {
    TwoProcessFixture pair(LoggingPeers());
    ASSERT_EQ(pair.StartPeer(0), "");
    PeerProcess& a = pair.First();
    const uint64_t aId = pair.FirstUserId();
    const uint64_t bId = pair.SecondUserId();

    a.Command("connect " + Id(bId));
    // Reliable packets wait for the channels; an unreliable one is refused until they are open.
    for (int i = 0; i < 3; ++i) a.Command("send " + Id(bId) + " reliable early-" + Id(i));
    a.Command("send " + Id(bId) + " unreliable lost");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a.Expect("sent "), "sent " + Id(bId) + " reliable 1");
    EXPECT_EQ(a.Expect("sent "), "sent " + Id(bId) + " unreliable 0");

    // The offer goes out at once, again 3 s later and 6 s after that.
    auto offerCopies = [&] {
        std::vector<Blob> out;
        for (const Blob& blob : Blobs(pair)) {
            if (blob.from == aId && blob.json["message_type"].asInt() == 1 &&
                blob.json["webrtc_type"].asInt() == 1)
                out.push_back(blob);
        }
        return out;
    };
    const auto waitUntil = Clock::now() + 20s;
    while (offerCopies().size() < 3 && Clock::now() < waitUntil) std::this_thread::sleep_for(50ms);
    std::vector<Blob> offers = offerCopies();
    ASSERT_GE(offers.size(), 3u);
    const uint64_t offerId = offers[0].json["id"].asUInt64();
    for (const Blob& copy : offers) {
        EXPECT_EQ(copy.to, bId);
        EXPECT_EQ(copy.json["id"].asUInt64(), offerId) << "a resend is the same message";
        EXPECT_EQ(copy.json["payload"], offers[0].json["payload"]);
    }
    // Lower bounds only, with room for a slow first post: a resend never comes before its
    // interval.
    EXPECT_GE(offers[1].at - offers[0].at, 2000ms);
    EXPECT_GE(offers[2].at - offers[1].at, 4500ms);

    // B starts: the held copies reach it; its host is asked and accepts.
    ASSERT_EQ(pair.StartPeer(1), "");
    PeerProcess& b = pair.Second();
    ASSERT_EQ(b.Expect("request ", 30s), "request " + Id(aId));
    b.Command("accept " + Id(aId));
    EXPECT_TRUE(ExpectState(a, bId, "CONNECTED"));
    EXPECT_TRUE(ExpectState(b, aId, "CONNECTED"));
    b.Command("connected " + Id(aId));
    EXPECT_EQ(b.Expect("connected "), "connected " + Id(aId) + " 1");

    // Reliable packets in order, the early ones first; unreliable once open; and back.
    for (int i = 0; i < 20; ++i) a.Command("send " + Id(bId) + " reliable r-" + Id(i));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(b.Expect("packet "), "packet " + Id(aId) + " reliable early-" + Id(i));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(b.Expect("packet "), "packet " + Id(aId) + " reliable r-" + Id(i));
    a.Command("send " + Id(bId) + " unreliable u-packet");
    EXPECT_EQ(b.Expect("packet "), "packet " + Id(aId) + " unreliable u-packet");
    b.Command("send " + Id(aId) + " reliable back");
    EXPECT_EQ(a.Expect("packet "), "packet " + Id(bId) + " reliable back");

    // Pings both ways: one result each, with the request's id and a round trip above 0.
    for (PeerProcess* side : {&a, &b}) {
        const uint64_t other = side == &a ? bId : aId;
        side->Command("ping " + Id(other));
        const std::string pinging = side->Expect("pinging ");
        ASSERT_FALSE(pinging.empty());
        const std::string request = pinging.substr(8);
        const std::string result = side->Expect("ping " + request + " " + Id(other) + " ");
        ASSERT_FALSE(result.empty());
        EXPECT_GT(std::stoll(result.substr(result.rfind(' ') + 1)), 0) << result;
    }

    // Every copy of the offer was acknowledged by B, and A sent no copy once it had the
    // acknowledgement (the next one would have come 10 s after the third).
    std::this_thread::sleep_until(offers[2].at + 11s);
    const std::vector<Blob> blobs = Blobs(pair);
    size_t acks = 0;
    Clock::time_point firstAck = Clock::time_point::max();
    for (const Blob& blob : blobs) {
        if (blob.from == bId && blob.json["message_type"].asInt() == 2 &&
            blob.json["ack"].asUInt64() == offerId) {
            ++acks;
            firstAck = std::min(firstAck, blob.at);
            EXPECT_EQ(blob.json["connection_type"].asInt(), 1);
            EXPECT_TRUE(blob.json.isMember("connection_epoch"));
        }
    }
    EXPECT_GE(acks, offerCopies().size()) << "each copy is acknowledged, the duplicates too";
    for (const Blob& copy : offerCopies()) EXPECT_LT(copy.at, firstAck + 2s);
    // Every WebRTC message of either side was acknowledged by the other.
    for (uint64_t from : {aId, bId}) {
        const uint64_t to = from == aId ? bId : aId;
        for (const auto& message : WebRtcMessagesOf(blobs, from)) {
            bool acked = false;
            for (const Blob& blob : blobs) {
                acked = acked || (blob.from == to && blob.json["message_type"].asInt() == 2 &&
                                  blob.json["ack"].asUInt64() == message.first);
            }
            EXPECT_TRUE(acked) << "message " << message.first << " of " << from;
        }
    }

    // A closes: both hosts hear Closed; B's side goes because A told it.
    a.Command("close " + Id(bId));
    EXPECT_TRUE(ExpectState(a, bId, "CLOSED"));
    EXPECT_TRUE(ExpectState(b, aId, "CLOSED"));
    size_t closes = 0;
    for (const Blob& blob : Blobs(pair)) {
        if (blob.from == aId && blob.json["message_type"].asInt() == 3) ++closes;
    }
    EXPECT_EQ(closes, 1u) << "one close message, never resent";
    b.Command("connected " + Id(aId));
    EXPECT_EQ(b.Expect("connected "), "connected " + Id(aId) + " 0");

    for (PeerProcess* side : {&a, &b}) ExpectNoSignalTextLogged(*side, blobs);
    EXPECT_EQ(a.Stop(), 0);
    EXPECT_EQ(b.Stop(), 0);
}

// Connects the two started peers (A connects, B accepts) and waits until both are connected.
void ConnectPair(TwoProcessFixture& pair) {
    PeerProcess& a = pair.First();
    PeerProcess& b = pair.Second();
    a.Command("connect " + Id(pair.SecondUserId()));
    ASSERT_EQ(b.Expect("request ", 30s), "request " + Id(pair.FirstUserId()))
        << "A:\n"
        << a.Transcript() << "B:\n"
        << b.Transcript();
    b.Command("accept " + Id(pair.FirstUserId()));
    ASSERT_TRUE(ExpectState(a, pair.SecondUserId(), "CONNECTED"));
    ASSERT_TRUE(ExpectState(b, pair.FirstUserId(), "CONNECTED"));
}

// B's process dies without a word: A's connection loses the peer (ICE disconnected; libnice
// notices after its fixed 50 s without an answer), goes back to connecting and, 15 s after that
// last state change, is swept as timed out; A's host, which used the connection, hears Timeout
// (not Closed), and A sends no close message for it. The 15 s pass on A's transport clock,
// moved ahead rather than waited for.
TEST(TwoProcessPeers, KilledPeerTimesOut) {
    TwoProcessFixture pair(LoggingPeers());
    ASSERT_EQ(pair.Start(), "");
    PeerProcess& a = pair.First();
    const uint64_t bId = pair.SecondUserId();
    ConnectPair(pair);
    a.Command("send " + Id(bId) + " reliable hello");
    ASSERT_EQ(pair.Second().Expect("packet "),
              "packet " + Id(pair.FirstUserId()) + " reliable hello");

    pair.Second().Kill();
    ASSERT_FALSE(a.Expect("log baseconnection: Peer " + Id(bId) +
                              ":data: Internal state change from CONNECTED to CONNECTING",
                          90s)
                     .empty())
        << a.Transcript();
    a.Command("clock-ahead " + std::to_string(15001));
    EXPECT_EQ(a.Expect("clock-ahead "), "clock-ahead 15001");
    const std::string state = a.Expect("state " + Id(bId) + " ", 30s);
    EXPECT_EQ(state, "state " + Id(bId) + " TIMEOUT") << a.Transcript();
    EXPECT_TRUE(a.Saw("log baseconnection: Peer " + Id(bId) +
                      ":data: Internal state change from "
                      "CONNECTED to CONNECTING"));
    EXPECT_TRUE(a.Saw("log dataconnection: Pushing a state change message for peer " + Id(bId) +
                      ": qvnPeerState_Timeout"));
    // A connection that had been connected does not report its time-out as a platform event.
    for (const std::string& line : LogLines(a)) {
        EXPECT_FALSE(line.find("networking_connection_state_change") != std::string::npos &&
                     line.find("qvnPeerState_Timeout") != std::string::npos)
            << line;
    }
    a.Command("connected " + Id(bId));
    EXPECT_EQ(a.Expect("connected "), "connected " + Id(bId) + " 0");
    for (const Blob& blob : Blobs(pair)) {
        EXPECT_NE(blob.json["message_type"].asInt(), 3) << "a swept connection tells no one";
    }
    EXPECT_EQ(a.Stop(), 0);
}

// A ping marks its signals internal, but only a peer the receiver knows (a member of its room, a
// candidate of its matchmaking) is accepted without asking: a stranger's ping reaches the host as
// a connection request, and unanswered, the pinging host's request ends with a round trip of 0.
TEST(TwoProcessPeers, PingFromAStrangerIsNotAcceptedAutomatically) {
    TwoProcessFixture pair(LoggingPeers());
    ASSERT_EQ(pair.Start(), "");
    PeerProcess& a = pair.First();
    PeerProcess& b = pair.Second();
    const uint64_t aId = pair.FirstUserId();
    const uint64_t bId = pair.SecondUserId();

    b.Command("ping " + Id(aId));
    const std::string pinging = b.Expect("pinging ");
    ASSERT_FALSE(pinging.empty());
    EXPECT_EQ(a.Expect("request ", 30s), "request " + Id(bId));
    EXPECT_EQ(b.Expect("ping " + pinging.substr(8) + " ", 30s),
              "ping " + pinging.substr(8) + " " + Id(aId) + " 0");
    for (const std::string& line : LogLines(a)) {
        EXPECT_EQ(line.find("Accepting connection automatically"), std::string::npos) << line;
    }
    // The pinging side's host hears nothing of the connection made for the ping.
    for (const std::string& line : b.Lines()) {
        EXPECT_NE(line.rfind("state ", 0), 0u) << line;
        EXPECT_NE(line.rfind("request ", 0), 0u) << line;
    }
    bool internal = false;
    for (const Blob& blob : Blobs(pair)) {
        if (blob.from == bId && blob.json["message_type"].asInt() == 1) {
            internal = internal || blob.json["internal"].asBool();
        }
    }
    EXPECT_TRUE(internal) << "the ping's signals are marked internal";
}

}  // namespace
