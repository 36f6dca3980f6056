// Media sessions with the real peer-to-peer library: against the web-API stand-in's
// real-time connection service (which answers with the library too), and against a scripted
// server for the failures.

#include "media/tandrelconnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/tandrelsender.h"
#include "p2p/rtcbase.h"
#include "runtime/threadpoolfunctioncallprocessor.h"
#include "support/httpsserver.h"
#include "support/logcapture.h"
#include "support/standinserver.h"
#include "support/testca.h"
#include "tandrel.h"

using namespace QVN::Platform;
using namespace std::chrono_literals;

// The media engine's libraries keep some allocations for the life of the process.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\n"
           "leak:libpulse.so\n";
}

namespace {

// Records what the hooks saw; sends audio on every peer connection.
class RecordingConnection : public TandrelConnection {
public:
    using TandrelConnection::OnIceState;
    using TandrelConnection::TandrelConnection;

    std::vector<int32_t> States() const {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return states_;
    }
    std::vector<bool> Refreshes() const {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return refreshes_;
    }
    template <class P>
    bool WaitFor(P predicate, std::chrono::milliseconds timeout = 20s) {
        std::unique_lock<std::recursive_mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return predicate(); });
    }
    bool WaitForState(int32_t state, std::chrono::milliseconds timeout = 20s) {
        return WaitFor([&] { return !states_.empty() && states_.back() == state; }, timeout);
    }

protected:
    void OnPeerConnectionCreated(quiven::p2p::PeerConnection* peerConnection) override {
        peerConnection->StartAudio();
    }
    void OnStateChanged(int32_t state) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        states_.push_back(state);
        changed_.notify_all();
    }
    void OnSessionRefreshed(bool updated) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        refreshes_.push_back(updated);
        changed_.notify_all();
    }

private:
    // Predicates of WaitFor read through the accessors with the lock held.
    mutable std::recursive_mutex mutex_;
    std::condition_variable_any changed_;
    std::vector<int32_t> states_;
    std::vector<bool> refreshes_;
};

QVNTest::HttpReply Reply(int status, std::string body) {
    QVNTest::HttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

template <class P>
bool Eventually(P predicate, std::chrono::milliseconds timeout = 20s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (predicate()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return predicate();
}

class TandrelConnectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Both sides gather on loopback only.
        setenv("QVNP2P_LOCAL_ADDRESSES", "127.0.0.1", 1);
    }

    TandrelConnectionTest() : executor_(2) { rtc_ = RtcBase::Create(nullptr, false, ""); }
    ~TandrelConnectionTest() override { executor_.Stop(); }

    std::shared_ptr<RecordingConnection> Make(const std::string& baseUrl,
                                              const std::string& token = RoomsTest::kToken) {
        auto sender =
            std::make_shared<CastingTandrelSender>(baseUrl, token, kTandrelUserAgent, &executor_);
        return std::make_shared<RecordingConnection>(rtc_, sender, "42");
    }

    ThreadPoolFunctionCallProcessor executor_;
    std::shared_ptr<RtcBase> rtc_;
};

TEST_F(TandrelConnectionTest, NegotiatesConnectsCarriesAudioRefreshesAndHangsUp) {
    ASSERT_NE(rtc_->GetFactory(), nullptr);
    RoomsTest::StandinServer service;
    WebApiStandin::Tandrel& remote = service.Api().Rtc();
    LogCapture log;
    auto connection = Make(service.BaseUrl() + "/cast/");
    connection->Connect();
    ASSERT_TRUE(connection->WaitForState(TandrelConnection::kConnected))
        << ::testing::PrintToString(connection->States());
    EXPECT_EQ(connection->States().front(), TandrelConnection::kNegotiating);
    EXPECT_TRUE(connection->IsActive());

    ASSERT_EQ(remote.ConnectionIds().size(), 1u);
    const std::string id = remote.ConnectionIds()[0];
    EXPECT_EQ(remote.Info(id).targetId, "42");
    // The library's microphone (or its synthetic source) reaches the service.
    EXPECT_TRUE(Eventually([&] { return remote.Info(id).audioFrames > 4800; }))
        << remote.Info(id).audioFrames;
    EXPECT_TRUE(log.Contains("Connection id: " + id));
    // Session descriptions are logged by size only.
    for (const auto& line : log.Texts()) EXPECT_EQ(line.find("a=ice-pwd"), std::string::npos);

    // The service's description has not changed: nothing is applied or reported.
    connection->RefreshSession();
    ASSERT_TRUE(Eventually([&] { return service.CallsTo("/cast/" + id).size() == 1; }));
    EXPECT_EQ(service.CallsTo("/cast/" + id)[0].method, "GET");
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(connection->Refreshes().empty());
    EXPECT_EQ(connection->GetState(), TandrelConnection::kConnected);

    // A new offer on the same peer connection goes out as a session update.
    connection->Renegotiate();
    ASSERT_TRUE(connection->WaitFor([&] {
        auto s = connection->States();
        return s.size() >= 2 && s[s.size() - 2] == TandrelConnection::kNegotiating &&
               s.back() >= TandrelConnection::kAnswered;
    }));
    const auto calls = service.CallsTo("/cast/" + id);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].method, "POST");
    EXPECT_FALSE(calls[1].query.at("offer_sdp").empty());
    EXPECT_EQ(calls[1].query.count("target_id"), 0u);

    connection->Close();
    ASSERT_TRUE(connection->WaitForState(TandrelConnection::kEnded));
    EXPECT_TRUE(remote.Info(id).hungUp);
    EXPECT_FALSE(connection->IsActive());
}

TEST_F(TandrelConnectionTest, JoinFailuresEndInFailedOrUnrecoverable) {
    struct Case {
        int status;
        const char* body;
        int32_t state;
    } cases[] = {
        {400, R"({"error":{"message":"refused","code":10}})", TandrelConnection::kUnrecoverable},
        {400, R"({"error":{"message":"bad","code":6}})", TandrelConnection::kFailed},
        {500, "down", TandrelConnection::kFailed},
        {200, "{}", TandrelConnection::kFailed},
        {200, R"({"answer_sdp":1,"rtc_connection_id":"c","rtc_session_id":"s"})",
         TandrelConnection::kFailed},
    };
    for (const auto& c : cases) {
        QVNTest::HttpsServer server(QVNTest::TestCa::Get().server);
        server.SetReply(Reply(c.status, c.body));
        auto connection = Make(server.Url("/cast/"));
        connection->Connect();
        ASSERT_TRUE(connection->WaitForState(c.state)) << c.body;
        // Negotiating first (the library's first ICE report may show in between).
        EXPECT_EQ(connection->States().front(), TandrelConnection::kNegotiating) << c.body;
        // Nothing retries, and a refresh or a new offer needs a working session.
        const auto states = connection->States();
        connection->RefreshSession();
        connection->Renegotiate();
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(connection->States(), states) << c.body;
        EXPECT_EQ(server.Requests().size(), 1u) << c.body;
    }
}

// The library's ICE reports, in the order a session meets them: a lost path that comes back
// leaves the session standing; one that the library gives up on (failed, after its grace) or a
// closed transport ends it, so that its owner connects again.
TEST_F(TandrelConnectionTest, IceReportsMoveTheSession) {
    const struct {
        std::vector<int32_t> ice;
        std::vector<int32_t> states;
    } cases[] = {
        {{0, 1, 2}, {TandrelConnection::kAnswered, TandrelConnection::kConnected}},
        {{1, 3, 5, 2},
         {TandrelConnection::kAnswered, TandrelConnection::kConnected, TandrelConnection::kAnswered,
          TandrelConnection::kConnected}},
        {{2, 5, 4},
         {TandrelConnection::kConnected, TandrelConnection::kAnswered, TandrelConnection::kEnded}},
        {{3, 6}, {TandrelConnection::kConnected, TandrelConnection::kEnded}},
        {{1, 4}, {TandrelConnection::kAnswered, TandrelConnection::kEnded}},
        {{2, 7, -1}, {TandrelConnection::kConnected}},
    };
    for (const auto& c : cases) {
        auto connection = Make("https://127.0.0.1:1/cast/");
        RunOnAndWait(rtc_->GetNetworkThread(), [&] {
            for (int32_t ice : c.ice) connection->OnIceState(ice);
        });
        EXPECT_EQ(connection->States(), c.states) << ::testing::PrintToString(c.ice);
    }
}

TEST_F(TandrelConnectionTest, FetchedSessionsAndHangupRepliesFromAScriptedService) {
    QVNTest::HttpsServer server(QVNTest::TestCa::Get().server);
    std::mutex mutex;
    std::string serverSdp = "v=0 answer";
    int fetchStatus = 200;
    server.SetHandler([&](const QVNTest::RecordedRequest& request) {
        std::lock_guard<std::mutex> lock(mutex);
        if (request.method == "POST")
            return Reply(
                200,
                R"({"answer_sdp":"v=0 answer","rtc_connection_id":"c9","rtc_session_id":"s"})");
        if (request.method == "GET")
            return Reply(fetchStatus, R"({"client_sdp":"x","server_sdp":")" + serverSdp +
                                          R"(","rtc_session_id":"s"})");
        return Reply(200, R"({"success":false})");
    });
    LogCapture log;
    auto connection = Make(server.Url("/cast/"));
    connection->Connect();
    // The library's first ICE report (new) alone also leads to state 2: wait for the answer.
    ASSERT_TRUE(Eventually([&] { return log.Contains("Connection id: c9"); }));

    // Same description: no hook. A changed one: applied and reported. A failed fetch: reported.
    connection->RefreshSession();
    ASSERT_TRUE(server.WaitForRequests(2));
    {
        std::lock_guard<std::mutex> lock(mutex);
        serverSdp = "v=0 changed";
    }
    connection->RefreshSession();
    ASSERT_TRUE(connection->WaitFor([&] { return connection->Refreshes().size() == 1; }));
    EXPECT_EQ(connection->Refreshes(), std::vector<bool>{true});
    {
        std::lock_guard<std::mutex> lock(mutex);
        fetchStatus = 503;
    }
    connection->RefreshSession();
    ASSERT_TRUE(connection->WaitFor([&] { return connection->Refreshes().size() == 2; }));
    EXPECT_EQ(connection->Refreshes(), (std::vector<bool>{true, false}));

    // A hangup the service did not confirm still ends the session.
    connection->Close();
    ASSERT_TRUE(connection->WaitForState(TandrelConnection::kEnded));
    EXPECT_TRUE(log.Contains("Failed to perform the hangup operation"));
    EXPECT_EQ(server.Requests().back().method, "DELETE");
    EXPECT_EQ(server.Requests().back().path, "/cast/c9");

    // A new Connect after the end keeps the connection id: its offer is a session update.
    connection->Connect();
    ASSERT_TRUE(server.WaitForRequests(6));
    EXPECT_EQ(server.Requests()[5].method, "POST");
    EXPECT_EQ(server.Requests()[5].path, "/cast/c9");
    if (HasFailure())
        for (const auto& line : log.Texts()) std::cerr << line << "\n";
}

TEST_F(TandrelConnectionTest, AStalledJoinNeitherBlocksCloseNorOutlivesTheConnection) {
    QVNTest::HttpsServer server(QVNTest::TestCa::Get().server);
    server.SetHandler([&](const QVNTest::RecordedRequest&) {
        server.HoldUntilReleased(20s);
        return Reply(500, "late");
    });
    auto connection = Make(server.Url("/cast/"));
    connection->Connect();
    ASSERT_TRUE(server.WaitForRequests(1));
    // Without a connection id there is nothing to hang up and nothing changes.
    const auto before = connection->States();
    connection->Close();
    EXPECT_EQ(connection->States(), before);
    std::weak_ptr<RecordingConnection> weak = connection;
    connection.reset();
    // Reports of the library already on their way may hold it a moment longer.
    EXPECT_TRUE(Eventually([&] { return weak.expired(); }));
    server.Release();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(server.Requests().size(), 1u);
}

}  // namespace
