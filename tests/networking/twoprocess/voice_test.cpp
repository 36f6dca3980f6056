// Voice between two host processes: each starts voice with the other through the qvn_Voip_
// exports, signalling through the web-API stand-in and the push service, audio over the
// peer-to-peer library on loopback. Neither machine has a microphone: the library sends its test
// tone, and each host reads the other's voice at its output rate.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "support/twoprocess.h"

namespace {

using namespace std::chrono_literals;
using QVNTest::PeerProcess;
using QVNTest::TwoProcessFixture;

// The library's tone when no capture device exists.
constexpr double kToneHz = 440.0;

using QVNTest::Id;

struct Heard {
    uint64_t samples = 0;
    int rate = 0;
    int toneHz = 0;
};

// Asks `process` what it heard of `peer` until at least `samples` samples came (at most 20 s).
Heard WaitHeard(PeerProcess& process, uint64_t peer, uint64_t samples) {
    Heard heard;
    for (int i = 0; i < 100; ++i) {
        process.Command("voice-heard " + Id(peer));
        const std::string line = process.Expect("voice-heard " + Id(peer) + " ", 10s);
        if (line.empty()) break;
        std::istringstream words(line.substr(std::string("voice-heard ").size()));
        uint64_t who = 0;
        words >> who >> heard.samples >> heard.rate >> heard.toneHz;
        if (heard.samples >= samples) break;
        std::this_thread::sleep_for(200ms);
    }
    return heard;
}

TEST(TwoProcessVoice, BothStartAndEachHearsTheOtherAtEachOutputRate) {
    TwoProcessFixture pair;
    ASSERT_EQ(pair.Start(), "");
    PeerProcess& first = pair.First();
    PeerProcess& second = pair.Second();
    const uint64_t firstId = pair.FirstUserId();
    const uint64_t secondId = pair.SecondUserId();

    first.Command("voice-start " + Id(secondId));
    second.Command("voice-start " + Id(firstId));
    ASSERT_NE(first.Expect("voice-state " + Id(secondId) + " CONNECTED", 40s), "")
        << first.Transcript();
    ASSERT_NE(second.Expect("voice-state " + Id(firstId) + " CONNECTED", 40s), "")
        << second.Transcript();

    for (int rate : {48000, 44100, 24000}) {
        SCOPED_TRACE(rate);
        for (PeerProcess* process : {&first, &second}) {
            process->Command("voice-rate " + std::to_string(rate));
            ASSERT_NE(process->Expect("voice-rate " + std::to_string(rate)), "");
        }
        first.Command("voice-listen " + Id(secondId));
        second.Command("voice-listen " + Id(firstId));
        // Half a second of voice each way, and in it the tone at its own pitch: read at any
        // other rate than the one asked for, it would be off by that ratio.
        const Heard byFirst = WaitHeard(first, secondId, rate / 2);
        const Heard bySecond = WaitHeard(second, firstId, rate / 2);
        EXPECT_GE(byFirst.samples, static_cast<uint64_t>(rate / 2)) << first.Transcript();
        EXPECT_GE(bySecond.samples, static_cast<uint64_t>(rate / 2)) << second.Transcript();
        EXPECT_EQ(byFirst.rate, rate);
        EXPECT_NEAR(byFirst.toneHz, kToneHz, kToneHz * 0.05);
        EXPECT_NEAR(bySecond.toneHz, kToneHz, kToneHz * 0.05);
    }

    // A stop: the first hears Closed at once; the second hears it from the close message,
    // which is sent once and so is checked only when it reached the web API.
    first.Command("voice-stop " + Id(secondId));
    EXPECT_NE(first.Expect("voice-state " + Id(secondId) + " CLOSED", 20s), "");
    bool closeSent = false;
    for (int i = 0; i < 100 && !closeSent; ++i) {
        for (const auto& call : pair.CallsTo("networking_send_blob")) {
            const std::string& blob = call.call.query.at("blob");
            if (call.caller == firstId && blob.find("\"message_type\":3") != std::string::npos)
                closeSent = true;
        }
        if (!closeSent) std::this_thread::sleep_for(100ms);
    }
    if (closeSent) {
        EXPECT_NE(second.Expect("voice-state " + Id(firstId) + " CLOSED", 30s), "")
            << second.Transcript();
    }
}

}  // namespace
