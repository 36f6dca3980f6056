// Matchmaking candidate pings between two host processes: the second user's enqueue answer
// names the first as a candidate; the second pings it over a peer connection of its own and
// reports the round trip to the web API.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/twoprocess.h"

namespace {

using namespace std::chrono_literals;
using QVNTest::PeerProcess;
using QVNTest::TwoProcessFixture;

using QVNTest::Id;

TEST(TwoProcessMatchmaking, CandidatePingReported) {
    QVNTest::TwoProcessOptions options;
    options.peerArgs = {"--log"};
    // The first user's host accepts whatever asks (the candidate may ping before the match has
    // put the two in one room).
    options.firstArgs = {"--accept-requests"};
    TwoProcessFixture pair(options);
    ASSERT_EQ(pair.Start(), "");
    PeerProcess& a = pair.First();
    PeerProcess& b = pair.Second();
    const uint64_t aId = pair.FirstUserId();

    a.Command("enqueue duel");
    ASSERT_FALSE(a.Expect("message qvnMessage_Matchmaking_Enqueue ").empty());
    b.Command("enqueue duel");
    const std::string enqueued = b.Expect("message qvnMessage_Matchmaking_Enqueue ");
    ASSERT_FALSE(enqueued.empty());
    EXPECT_EQ(enqueued.find("error"), std::string::npos) << enqueued;

    // B reports one ping: the first user, under the trace id the pool gave the first user.
    Json::Value pings;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline && pings.empty()) {
        for (const auto& call : pair.CallsTo("matchmaking_report_pings")) {
            if (call.caller != pair.SecondUserId()) continue;
            EXPECT_EQ(call.call.query.at("pool"), "duel");
            Json::CharReaderBuilder builder;
            std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
            const std::string text = call.call.query.at("pings_data");
            ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &pings, nullptr));
        }
        if (pings.empty()) std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(pings.size(), 1u) << "no ping report within 30 s";
    EXPECT_EQ(pings[0]["user_id"].asUInt64(), aId);
    EXPECT_GE(pings[0]["ping_ms"].asInt64(), 1);
    EXPECT_FALSE(pings[0]["trace_id"].asString().empty());
    EXPECT_TRUE(b.Saw("log matchmaking: OnPingResult called for candidate: " + Id(aId)));

    // The pinging side's host never hears of the connection made for the ping.
    for (const std::string& line : b.Lines()) {
        EXPECT_NE(line.rfind("state " + Id(aId), 0), 0u) << line;
        EXPECT_NE(line.rfind("request " + Id(aId), 0), 0u) << line;
    }
    EXPECT_EQ(a.Stop(), 0);
    EXPECT_EQ(b.Stop(), 0);
}

}  // namespace
