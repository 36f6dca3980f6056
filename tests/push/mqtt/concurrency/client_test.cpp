// The client wrapper with its network thread: connection statuses, back-off, reconnects across a
// broker restart, identifier refusals and teardown.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "push/mqtt/clientimpl.h"
#include "push/mqtt/mqttprotocol.h"
#include "support/mosquittobroker.h"
#include "support/mqttscriptedserver.h"
#include "support/testca.h"

using QVN::MQTT::BackoffTimer;
using QVN::MQTT::ClientImpl;
using QVN::MQTT::Status;
using QVNTest::MosquittoBroker;
using QVNTest::MqttPacket;
using QVNTest::MqttScriptedServer;
using namespace std::chrono_literals;

namespace {

// What the client told us, shared with its network thread.
struct Events {
    // Guards the members below, which the network thread writes and the test thread reads. Reading
    // them without it is possible only while no network thread runs.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Status> statuses;
    std::vector<std::string> texts;  // CONNACK texts of the connect callback ("<none>")
    std::vector<std::pair<std::string, std::string>> messages;
    std::vector<std::string> logs;
    std::vector<int64_t> delays;  // back-off delays, as the timer saw them
    int subscribed = 0;

    // The predicate runs with mutex held, so it reads the members directly. It must not call
    // Logged or Harness::Delays, which lock the same non-recursive mutex. The result is the
    // predicate's last value.
    template <typename Pred>
    bool WaitFor(Pred pred, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return pred(); });
    }
    // Takes the lock itself, so the caller must not hold it.
    bool Logged(const std::string& part) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& l : logs) {
            if (l.find(part) != std::string::npos) return true;
        }
        return false;
    }
    // Takes no lock, so that it works in WaitFor predicates and under a lock the caller already
    // holds.
    size_t CountStatus(Status s) {
        size_t n = 0;
        for (Status x : statuses) n += x == s ? 1 : 0;
        return n;
    }
};

class RecordingLogger : public QVN::MQTT::Logger {
public:
    explicit RecordingLogger(std::shared_ptr<Events> events) : events_(std::move(events)) {}
    // Every level is accepted, so the tests can also search for text that must not be logged.
    bool ShouldLog(int) override { return true; }
    // Runs on the thread that logs. The notification lets WaitFor wait for a log line.
    void LogMessage(int, const char* text) override {
        std::lock_guard<std::mutex> lock(events_->mutex);
        events_->logs.push_back(text);
        events_->changed.notify_all();
    }

private:
    std::shared_ptr<Events> events_;
};

// Records every back-off delay and waits one hundredth of it for real; after `limit` delays it
// waits until the client stops.
class RecordingTimer : public BackoffTimer {
public:
    RecordingTimer(std::shared_ptr<Events> events, size_t limit)
        : events_(std::move(events)), limit_(limit) {}
    // The caller holds lock, and both waits release it while they sleep. True means the client is
    // stopping, false that the delay ran out.
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, int64_t delayMs,
                 const std::function<bool()>& stopped) override {
        size_t count;
        {
            // The events mutex is held only for the record; kept during the wait below, it would
            // lock the test out of the delays.
            std::lock_guard<std::mutex> guard(events_->mutex);
            events_->delays.push_back(delayMs);
            count = events_->delays.size();
        }
        events_->changed.notify_all();
        // With a limit of 8 the eighth delay is still recorded, then the client rests here, so no
        // ninth can disturb an exact comparison.
        if (count >= limit_) {
            wake.wait(lock, stopped);
            return true;
        }
        // A delay of 1000 takes 10 ms and one of 30000 takes 300 ms.
        return wake.wait_for(lock, std::chrono::milliseconds(delayMs / 100), stopped);
    }

private:
    std::shared_ptr<Events> events_;
    size_t limit_;
};

// Joins one client to one Events record. The connect callback keeps this, so a Harness must stay
// where it was built.
struct Harness {
    std::shared_ptr<Events> events = std::make_shared<Events>();
    std::unique_ptr<ClientImpl> client;
    // Runs on the network thread after the status is recorded.
    std::function<void(ClientImpl&, Status)> onStatus;

    // With realTimer the client gets a null timer and events->delays stays empty. Otherwise
    // timerLimit is the number of delays after which the client rests.
    explicit Harness(bool realTimer = false, size_t timerLimit = 1000) {
        std::unique_ptr<BackoffTimer> timer;
        if (!realTimer) timer = std::make_unique<RecordingTimer>(events, timerLimit);
        client = std::make_unique<ClientImpl>(std::move(timer));
        client->SetLogger(std::make_unique<RecordingLogger>(events));
        ClientImpl* raw = client.get();
        auto ev = events;
        client->SetConnectCallback([this, raw, ev](Status status, const char* text) {
            {
                // The lock ends before onStatus runs: that hook calls into the client, which may
                // log, and RecordingLogger takes the same mutex.
                std::lock_guard<std::mutex> lock(ev->mutex);
                ev->statuses.push_back(status);
                // A null text is kept as a marker, so texts and statuses match index by index.
                ev->texts.push_back(text ? text : "<none>");
            }
            // The hook has to be set before Start, because the network thread reads it without a
            // lock.
            if (onStatus) onStatus(*raw, status);
            ev->changed.notify_all();
        });
        client->SetMessageCallback([ev](const std::string& topic, const std::string& payload) {
            std::lock_guard<std::mutex> lock(ev->mutex);
            ev->messages.emplace_back(topic, payload);
            ev->changed.notify_all();
        });
        client->SetSubscribedCallback([ev] {
            std::lock_guard<std::mutex> lock(ev->mutex);
            ev->subscribed++;
            ev->changed.notify_all();
        });
    }
    QVN::MQTT::Configuration& Config() { return client->GetConfiguration(); }
    // Returns a copy, which can be compared while the client goes on adding delays.
    std::vector<int64_t> Delays() {
        std::lock_guard<std::mutex> lock(events->mutex);
        return events->delays;
    }
};

// One broker serves the tests of this fixture; tests that stop a broker or need credentials start
// their own.
class MqttClientBroker : public ::testing::Test {
protected:
    static void SetUpTestSuite() { broker_ = new MosquittoBroker(); }
    static void TearDownTestSuite() {
        delete broker_;
        broker_ = nullptr;
    }
    static MosquittoBroker* broker_;
};

MosquittoBroker* MqttClientBroker::broker_ = nullptr;

TEST_F(MqttClientBroker, ConnectsOverVerifiedTlsAndRoundTripsAMessage) {
    Harness h;
    h.Config().SetServer("127.0.0.1", broker_->tlsPort()).SetTls(3, broker_->caPem(), 0);
    // Replaces the harness's callback. The chain is: connected, subscribe, SUBACK, publish, and
    // the broker sends the message back to the same client. A publish before the SUBACK could find
    // no subscriber.
    h.client->SetSubscribedCallback([&h] {
        // On the network thread, as every publish must be.
        EXPECT_TRUE(h.client->Publish("qvn/self", 1, "{\"pkg_name\":\"p\",\"token\":\"tok-123\"}"));
    });
    h.onStatus = [](ClientImpl& c, Status s) {
        if (s == Status::Connected) {
            EXPECT_TRUE(c.Subscribe("qvn/self", 1));
        }
    };
    h.client->Start();
    ASSERT_TRUE(h.events->WaitFor([&] { return !h.events->messages.empty(); }));
    {
        std::lock_guard<std::mutex> lock(h.events->mutex);
        // Exactly one status: the round trip must work on the first connection.
        EXPECT_EQ(h.events->statuses, std::vector<Status>{Status::Connected});
        EXPECT_EQ(h.events->texts, std::vector<std::string>{"<none>"});
        EXPECT_EQ(h.events->messages[0].first, "qvn/self");
        EXPECT_EQ(h.events->messages[0].second, "{\"pkg_name\":\"p\",\"token\":\"tok-123\"}");
        // The topic may be logged but the payload may not, since it carries the token.
        for (const auto& line : h.events->logs) {
            EXPECT_EQ(line.find("tok-123"), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(h.events->Logged("clientimpl.cpp:"));
    EXPECT_TRUE(h.events->Logged("Received a message on qvn/self"));
    EXPECT_EQ(h.client->GetState(), ClientImpl::kConnected);
}

TEST_F(MqttClientBroker, WrongHostAndUntrustedCaNeverConnect) {
    struct Case {
        const char* what;
        int port;
        std::string pem;
    };
    // Each case breaks one check alone: first the CA is right and the host is not, then the
    // reverse.
    const Case cases[] = {
        {"wrong host", broker_->wrongHostTlsPort(), broker_->caPem()},
        {"untrusted CA", broker_->tlsPort(), QVNTest::TestCa::Get().otherCa.certPem},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.Config().SetServer("127.0.0.1", c.port).SetTls(3, c.pem, 0);
        h.client->Start();
        // A second delay shows that the client kept trying after the first refusal and failed
        // again.
        ASSERT_TRUE(h.events->WaitFor([&] { return h.events->delays.size() >= 2; }));
        {
            // The refusal comes in the loop's handshake (no status) or, when the broker's answer
            // is already there, in the connection attempt itself (connect failed).
            std::lock_guard<std::mutex> lock(h.events->mutex);
            // Equal counts mean that no status other than ConnectFailed came; an empty list passes
            // too.
            EXPECT_EQ(h.events->CountStatus(Status::ConnectFailed), h.events->statuses.size());
        }
        EXPECT_TRUE(h.events->Logged("certificate verify failed"));
        EXPECT_TRUE(h.events->Logged("Reconnecting in 1000 ms"));
    }
}

TEST(MqttClientCredentials, BadCredentialsGiveTheirOwnStatus) {
    MosquittoBroker broker(MosquittoBroker::Options{"device", "right-secret"});
    struct Case {
        std::string password;
        Status status;
    };
    const Case cases[] = {{"wrong-secret", Status::RefusedBadCredentials},
                          {"right-secret", Status::Connected}};
    for (const Case& c : cases) {
        Harness h;
        h.Config().SetServer("127.0.0.1", broker.tlsPort()).SetTls(3, broker.caPem(), 0);
        h.client->SetCredentials("device", c.password);
        h.client->Start();
        // Only the first status counts, because after a refusal the client goes on retrying and
        // adds more.
        ASSERT_TRUE(h.events->WaitFor([&] { return !h.events->statuses.empty(); }));
        // Declared after h, so it is released before the client is destroyed. Held longer, it
        // could block a network thread that the teardown waits for.
        std::lock_guard<std::mutex> lock(h.events->mutex);
        EXPECT_EQ(h.events->statuses[0], c.status);
        for (const auto& line : h.events->logs) {
            EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        }
    }
}

TEST(MqttClientBackoff, DelaysDoubleUpToTheCeiling) {
    // The limit equals the eight delays expected, so the list cannot grow before it is compared.
    Harness h(false, 8);
    h.Config().SetServer("127.0.0.1", MosquittoBroker::FreePort()).SetReconnectBackoff(1000, 30000);
    h.client->Start();
    ASSERT_TRUE(h.events->WaitFor([&] { return h.events->delays.size() >= 8; }, 10s));
    // Each delay is twice the last up to the ceiling: 16000 would give 32000, which is cut to
    // 30000. In hundredths the first seven waits take 910 ms together.
    EXPECT_EQ(h.Delays(),
              (std::vector<int64_t>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    std::lock_guard<std::mutex> lock(h.events->mutex);
    EXPECT_GE(h.events->CountStatus(Status::ConnectFailed), 8u);
}

TEST(MqttClientBackoff, PublishWhileDisconnectedIsRefusedAndLogged) {
    Harness h(false, 3);
    h.Config().SetServer("127.0.0.1", MosquittoBroker::FreePort());
    std::atomic<int> refused{0};
    h.onStatus = [&refused](ClientImpl& c, Status s) {
        // Publish is called from inside the status callback, just after the attempt failed, so no
        // connection exists.
        if (s == Status::ConnectFailed && !c.Publish("t", 1, "x")) refused++;
    };
    h.client->Start();
    ASSERT_TRUE(h.events->WaitFor([&] { return h.events->delays.size() >= 3; }));
    EXPECT_GE(refused.load(), 1);
    // This 4 is the protocol client's own error code, not the CONNACK code 4 for bad credentials.
    EXPECT_TRUE(h.events->Logged(
        "Failed to publish a message: 4 (The client is not currently connected.)"));
    EXPECT_TRUE(h.events->Logged("Failed to connect to the MQTT server (127.0.0.1:"));
}

TEST(MqttClientBackoff, DestroyingDuringTheDelayDoesNotWaitForIt) {
    Harness h(true);
    // Equal limits make the very first delay a full minute, and the real timer does not shorten
    // it.
    h.Config()
        .SetServer("127.0.0.1", MosquittoBroker::FreePort())
        .SetReconnectBackoff(60000, 60000);
    h.client->Start();
    h.client->Start();
    // The logs are searched by hand because the predicate already runs under the mutex that Logged
    // would take.
    ASSERT_TRUE(h.events->WaitFor([&] {
        for (const auto& l : h.events->logs) {
            if (l.find("Reconnecting in 60000 ms") != std::string::npos) return true;
        }
        return false;
    }));
    const auto start = std::chrono::steady_clock::now();
    // The destructor has to break off the delay; waiting it out would take 60 seconds against a
    // limit of 2.
    h.client.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(MqttClientScripted, StartingTwiceMakesOneConnection) {
    MqttScriptedServer server;
    Harness h;
    h.Config().SetServer("127.0.0.1", server.port());
    h.client->Start();
    h.client->Start();
    ASSERT_TRUE(server.Accept());
    MqttPacket connect;
    ASSERT_TRUE(server.ReadPacket(connect));
    // The scripted answer carries a text, which must arrive unchanged in the connect callback.
    server.Write(MqttScriptedServer::ConnackWithText(0, "{\"ck\":1}"));
    ASSERT_TRUE(h.events->WaitFor([&] { return !h.events->statuses.empty(); }));
    {
        std::lock_guard<std::mutex> lock(h.events->mutex);
        EXPECT_EQ(h.events->texts[0], "{\"ck\":1}");
    }
    // A second thread would have connected as well.
    EXPECT_FALSE(server.ClientWaiting(300ms));
}

TEST(MqttClientScripted, IdentifierRejectedRenewsOnlyARandomId) {
    for (bool fixed : {false, true}) {
        SCOPED_TRACE(fixed ? "fixed id" : "random id");
        MqttScriptedServer server;
        Harness h;
        h.Config().SetServer("127.0.0.1", server.port()).SetClientIdPrefix("ZVNS");
        if (fixed) h.Config().SetClientId("fixed-id");
        h.client->Start();
        std::vector<std::string> ids;
        // Two refusals are needed: the second CONNECT shows whether the id was renewed after the
        // first.
        for (int attempt = 0; attempt < 2; attempt++) {
            ASSERT_TRUE(server.Accept());
            MqttPacket connect;
            ASSERT_TRUE(server.ReadPacket(connect));
            ids.push_back(MqttScriptedServer::ConnectClientId(connect));
            server.Write(MqttScriptedServer::Connack(2));
        }
        // The last answer may still be on its way, so both statuses are waited for.
        ASSERT_TRUE(h.events->WaitFor([&] { return h.events->statuses.size() >= 2; }));
        EXPECT_EQ(h.events->statuses[0], Status::Refused);
        if (fixed) {
            EXPECT_EQ(ids[0], "fixed-id");
            EXPECT_EQ(ids[1], "fixed-id");
        } else {
            EXPECT_EQ(ids[0].substr(0, 4), "ZVNS");
            EXPECT_EQ(ids[0].size(), 23u);
            EXPECT_NE(ids[0], ids[1]);
        }
        EXPECT_TRUE(
            h.events->Logged("Connection rejected: 2 Connection Refused: identifier rejected."));
    }
}

TEST(MqttClientScripted, RefusalsMapToStatusesAndASuccessResetsTheBackoff) {
    MqttScriptedServer server;
    Harness h;
    h.Config().SetServer("127.0.0.1", server.port()).SetReconnectBackoff(1000, 30000);
    h.client->Start();
    // Codes 4 and 5 map to RefusedBadCredentials, 3 and 1 to Refused. The 0 comes last, so four
    // failures have raised the delay before the success.
    const uint8_t answers[] = {3, 4, 5, 1, 0};
    for (uint8_t code : answers) {
        ASSERT_TRUE(server.Accept());
        MqttPacket connect;
        ASSERT_TRUE(server.ReadPacket(connect));
        server.Write(MqttScriptedServer::Connack(code));
    }
    // The success has to be processed before the connection is dropped, or the back-off would not
    // yet be reset.
    ASSERT_TRUE(h.events->WaitFor([&] { return h.events->statuses.size() == 5; }));
    server.CloseClient();
    ASSERT_TRUE(server.Accept());
    {
        std::lock_guard<std::mutex> lock(h.events->mutex);
        EXPECT_EQ(h.events->statuses,
                  (std::vector<Status>{Status::Refused, Status::RefusedBadCredentials,
                                       Status::RefusedBadCredentials, Status::Refused,
                                       Status::Connected}));
    }
    // Four refusals give 1000, 2000, 4000 and 8000. The drop after the success starts again at
    // 1000, where a back-off without the reset would give 16000.
    EXPECT_EQ(h.Delays(), (std::vector<int64_t>{1000, 2000, 4000, 8000, 1000}));
}

TEST(MqttClientRestart, ReconnectsAfterABrokerRestartWithoutLosingQos1Or2Messages) {
    MosquittoBroker broker;
    Harness h;
    h.Config()
        .SetServer("127.0.0.1", broker.tlsPort())
        .SetTls(3, broker.caPem(), 0)
        .SetKeepAlive(2)
        .SetReconnectBackoff(1000, 4000);
    constexpr int kCount = 10;
    std::atomic<bool> published{false};
    // While the broker is down, messages are published from the network thread: the protocol
    // client keeps them and sends them after the next connection.
    h.onStatus = [&published](ClientImpl& c, Status s) {
        // The status is tested first, so the initial Connected does not use up the flag. The
        // exchange lets only the first failure publish; later ones find true and return.
        if (s != Status::ConnectFailed || published.exchange(true)) return;
        for (int i = 0; i < kCount; i++) {
            // Publish answers false for lack of a connection, yet the message is kept. The levels
            // alternate: i = 0 goes to qvn/restart/q1/0 at QoS 1, i = 1 to qvn/restart/q2/1 at QoS
            // 2, five of each.
            EXPECT_FALSE(
                c.Publish("qvn/restart/q" + std::to_string(1 + i % 2) + "/" + std::to_string(i),
                          1 + i % 2, "payload " + std::to_string(i)));
        }
    };
    h.client->Start();
    ASSERT_TRUE(h.events->WaitFor([&] { return h.events->CountStatus(Status::Connected) == 1; }));

    broker.Stop();
    // The broker stays down until an attempt has failed; started earlier, it could take the client
    // back before anything was published.
    ASSERT_TRUE(h.events->WaitFor([&] { return published.load(); }, 10s));
    broker.Start();
    ASSERT_TRUE(
        h.events->WaitFor([&] { return h.events->CountStatus(Status::Connected) == 2; }, 10s));

    // Published with retain: a subscriber that comes later still gets every message.
    QVN::MQTT::Protocol::LibInit();
    struct Got {
        // A set, because QoS 1 may deliver a message twice and a repeat must not stand in for a
        // missing one.
        std::set<std::string> topics;
    } got;
    QVN::MQTT::Protocol::Context* sub = QVN::MQTT::Protocol::Create("restart-sub", true, &got);
    QVN::MQTT::Protocol::SetMessageCallback(
        sub, [](QVN::MQTT::Protocol::Context*, void* ud, const QVN::MQTT::Protocol::Message* m) {
            static_cast<Got*>(ud)->topics.insert(m->topic);
        });
    ASSERT_EQ(QVN::MQTT::Protocol::Connect(sub, "127.0.0.1", broker.plainPort(), 60), 0);
    bool subscribed = false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Ends when all ten topics are in or after ten seconds; the size check after the loop tells
    // the two apart.
    while (got.topics.size() < kCount && std::chrono::steady_clock::now() < deadline) {
        // Connect returns before the CONNACK is in, so the subscription waits for the Connected
        // state and is made once.
        if (!subscribed && sub->state == QVN::MQTT::Protocol::ConnState::Connected) {
            ASSERT_EQ(QVN::MQTT::Protocol::Subscribe(sub, nullptr, "qvn/restart/#", 2), 0);
            subscribed = true;
        }
        ASSERT_EQ(QVN::MQTT::Protocol::Loop(sub, 20, 1), 0);
    }
    QVN::MQTT::Protocol::Destroy(sub);
    EXPECT_EQ(got.topics.size(), static_cast<size_t>(kCount));
    const auto delays = h.Delays();
    // The first delay follows the lost connection, the second the failed attempt. More may come
    // while the broker starts, so only these two are compared.
    ASSERT_GE(delays.size(), 2u);
    EXPECT_EQ(delays[0], 1000);
    EXPECT_EQ(delays[1], 2000);
}

// A loopback listener whose accept queue is full: the kernel drops further handshakes, so a
// connection to it stays in progress for the kernel's whole SYN retry time (over two minutes).
class FullListener {
public:
    // A failure returns early with full_ still false, which the test checks before it relies on
    // the listener.
    FullListener() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(addr);
        // The address has port 0, so the kernel picks a free one, and getsockname writes it back
        // into addr for the connects below. These calls answer 0 on success, so the first failure
        // ends the chain.
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) ||
            listen(listener_, 0) ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length)) {
            return;
        }
        port_ = ntohs(addr.sin_port);
        // Connections that nobody accepts fill the queue; the first that stays in progress
        // shows it is full.
        for (int i = 0; i < 16 && !full_; i++) {
            // Non-blocking, so a connect without an answer returns at once instead of holding up
            // the test.
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) return;
            fillers_.push_back(fd);
            if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) continue;
            pollfd p{fd, POLLOUT, 0};
            // poll gives 0 when 300 ms pass with the handshake unfinished, which means the queue
            // is full. Otherwise the loop adds another connection.
            full_ = poll(&p, 1, 300) == 0;
        }
    }
    ~FullListener() {
        for (int fd : fillers_) close(fd);
        if (listener_ >= 0) close(listener_);
    }
    bool full() const { return full_; }
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    bool full_ = false;
    // These stay open as long as the listener, because they are what fills its queue.
    std::vector<int> fillers_;
};

// The grace that a teardown of the push connection has, whatever the server does.
constexpr auto kTeardownGrace = 3s;

// Destroys the client and answers how long that took (also kept in the test's report).
std::chrono::steady_clock::duration DestroyTimed(Harness& h) {
    const auto start = std::chrono::steady_clock::now();
    // The reset returns only when the destructor is done; h.client is null afterwards and must not
    // be used.
    h.client.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    ::testing::Test::RecordProperty(
        "teardown_ms",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    return took;
}

// Looks every 5 ms, so it suits a state that lasts; a shorter one could pass between two looks.
bool WaitForState(ClientImpl& client, int state) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (client.GetState() != state) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(MqttClientTeardown, EndsWithinTheGraceWhileTheServerLeavesTheHandshakeUnanswered) {
    FullListener listener;
    ASSERT_TRUE(listener.full()) << "the accept queue could not be filled";
    Harness h(true);
    h.Config().SetServer("127.0.0.1", listener.port());
    h.client->Start();
    // Destroying the client earlier could end it before it tried to connect, which would prove
    // nothing.
    ASSERT_TRUE(WaitForState(*h.client, ClientImpl::kConnecting));
    const auto took = DestroyTimed(h);
    EXPECT_LT(took, kTeardownGrace)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    // Given up, not failed: nothing is reported for the abandoned attempt.
    EXPECT_FALSE(h.events->Logged("Failed to connect"));
    // No lock is needed here: the client is destroyed, so nothing writes the statuses any more.
    EXPECT_TRUE(h.events->statuses.empty());
}

// A name look-up that answers only when the test lets it.
struct HeldLookup {
    std::mutex mutex;
    std::condition_variable changed;
    // The resolver sets entered and finished, the test sets released, all under mutex.
    bool entered = false;
    bool released = false;
    bool finished = false;
};
// A global, because the resolver's signature has no place for user data. It must be set before the
// resolver is installed.
HeldLookup* g_heldLookup = nullptr;

int HeldResolver(const char*, const char* service, const addrinfo* hints, addrinfo** result) {
    HeldLookup* held = g_heldLookup;
    {
        std::unique_lock<std::mutex> lock(held->mutex);
        held->entered = true;
        held->changed.notify_all();
        held->changed.wait(lock, [held] { return held->released; });
    }
    // The name asked for is ignored: a numeric loopback address needs no name server, so the
    // result does not depend on the network.
    const int rc = getaddrinfo("127.0.0.1", service, hints, result);
    // Notifying under the lock keeps held alive: the test cannot return from its wait, and so
    // cannot end its scope, before notify_all is done.
    std::lock_guard<std::mutex> lock(held->mutex);
    held->finished = true;
    held->changed.notify_all();
    return rc;
}

TEST(MqttClientTeardown, EndsWithinTheGraceWhileTheNameIsLookedUp) {
    HeldLookup held;
    g_heldLookup = &held;
    QVN::MQTT::Protocol::SetResolver(HeldResolver);
    {
        Harness h(true);
        h.Config().SetServer("push.invalid", 1883);
        h.client->Start();
        {
            std::unique_lock<std::mutex> lock(held.mutex);
            // From here on the look-up is known to be running and blocked.
            ASSERT_TRUE(held.changed.wait_for(lock, 5s, [&] { return held.entered; }));
        }
        // released is still false, so a teardown that waited for the look-up would never end.
        const auto took = DestroyTimed(h);
        EXPECT_LT(took, kTeardownGrace)
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }
    // The look-up ends on its own later; its result goes nowhere.
    std::unique_lock<std::mutex> lock(held.mutex);
    held.released = true;
    held.changed.notify_all();
    // held lives on this stack, so the test stays until the resolver has set finished.
    EXPECT_TRUE(held.changed.wait_for(lock, 5s, [&] { return held.finished; }));
    lock.unlock();
    // The held resolver must not stay installed, because g_heldLookup points to a dead object once
    // this test ends.
    QVN::MQTT::Protocol::SetResolver(nullptr);
}

TEST(MqttClientScripted, ARefusedPublishAsksForANewConnection) {
    MqttScriptedServer server;
    Harness h;
    h.Config().SetServer("127.0.0.1", server.port()).SetReconnectBackoff(1000, 30000);
    std::atomic<int> refused{0};
    h.onStatus = [&refused](ClientImpl& c, Status s) {
        // An invalid topic is refused on a working connection too.
        if (s == Status::Connected && !c.Publish("bad/+", 1, "x")) refused++;
    };
    h.client->Start();
    ASSERT_TRUE(server.Accept());
    MqttPacket connect;
    ASSERT_TRUE(server.ReadPacket(connect));
    server.Write(MqttScriptedServer::Connack(0));
    // The client leaves this connection and makes a new one after the back-off delay.
    EXPECT_TRUE(server.ClientClosed());
    ASSERT_TRUE(server.Accept());
    ASSERT_TRUE(server.ReadPacket(connect));
    // 0x10 is the first byte of a CONNECT packet.
    EXPECT_EQ(connect.command, 0x10);
    // The second CONNECT gets no answer, so no second Connected status can raise the count.
    EXPECT_EQ(refused.load(), 1);
    EXPECT_EQ(h.Delays(), std::vector<int64_t>{1000});
    EXPECT_TRUE(
        h.events->Logged("Failed to publish a message: 3 (Invalid function arguments provided.)"));
}

}  // namespace
