// Two host processes whose peer-to-peer library gathers relay candidates only: the connection
// goes through a coturn TURN server on loopback, whose address and credentials reach both sides
// through the web API's "networking_discover_turn".
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <memory>
#include <string>

#include "support/turnserver.h"
#include "support/twoprocess.h"

namespace {

using namespace std::chrono_literals;
using QVNTest::PeerProcess;
using QVNTest::TwoProcessFixture;

using QVNTest::Id;

TEST(TwoProcessRelay, HostCandidatesSuppressedConnectThroughTurn) {
    QVNTest::TurnServer turn;
    QVNTest::TwoProcessOptions options;
    options.peerArgs = {"--log"};
    options.environment["QVNP2P_RELAY_ONLY"] = "1";
    options.configure = [&turn](WebApiStandin::Settings& settings) {
        settings.turn.ip = "127.0.0.1";
        settings.turn.udpPort = std::to_string(turn.port());
        settings.turn.tcpPort.clear();
        settings.turn.tlsPort.clear();
        settings.turn.username = turn.user();
        settings.turn.password = turn.password();
    };
    TwoProcessFixture pair(options);
    ASSERT_EQ(pair.Start(), "");
    PeerProcess& a = pair.First();
    PeerProcess& b = pair.Second();
    const uint64_t aId = pair.FirstUserId();
    const uint64_t bId = pair.SecondUserId();

    a.Command("connect " + Id(bId));
    ASSERT_EQ(b.Expect("request ", 30s), "request " + Id(aId));
    b.Command("accept " + Id(aId));
    ASSERT_FALSE(a.Expect("state " + Id(bId) + " CONNECTED", 45s).empty()) << turn.Log();
    ASSERT_FALSE(b.Expect("state " + Id(aId) + " CONNECTED", 45s).empty());
    for (int i = 0; i < 5; ++i) a.Command("send " + Id(bId) + " reliable relayed-" + Id(i));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(b.Expect("packet "), "packet " + Id(aId) + " reliable relayed-" + Id(i));
    b.Command("send " + Id(aId) + " reliable back");
    EXPECT_EQ(a.Expect("packet "), "packet " + Id(bId) + " reliable back");

    // Both asked the web API for the relay; every candidate either offered is a relayed one.
    size_t asked = 0;
    for (const auto& call : pair.CallsTo("networking_discover_turn")) asked += call.caller != 0;
    EXPECT_GE(asked, 2u);
    size_t candidates = 0;
    for (const auto& call : pair.CallsTo("networking_send_blob")) {
        Json::Value blob;
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        const std::string text = call.call.query.at("blob");
        ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &blob, nullptr));
        if (blob["message_type"].asInt() != 1 || blob["webrtc_type"].asInt() != 3) continue;
        const std::string payload = blob["payload"].asString();
        if (payload.find("candidate:") == std::string::npos) continue;  // end of candidates
        ++candidates;
        EXPECT_NE(payload.find(" typ relay"), std::string::npos) << payload;
        EXPECT_EQ(payload.find(" typ host"), std::string::npos) << payload;
    }
    EXPECT_GT(candidates, 0u);
    // The relay's credentials never show in a log line.
    for (PeerProcess* side : {&a, &b}) {
        for (const std::string& line : side->Lines()) {
            EXPECT_EQ(line.find(turn.password()), std::string::npos) << line;
        }
    }
    EXPECT_EQ(a.Stop(), 0);
    EXPECT_EQ(b.Stop(), 0);
}

}  // namespace
