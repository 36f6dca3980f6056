// The protocol client against a real mosquitto broker: TLS with the CA from PEM text, host and
// CA refusals, publish/subscribe at every QoS between two of our clients, keep-alive and
// credentials.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "push/mqtt/mqttprotocol.h"
#include "support/mosquittobroker.h"
#include "support/testca.h"

namespace P = QVN::MQTT::Protocol;
using QVNTest::MosquittoBroker;
using namespace std::chrono_literals;

namespace {

// Drives the protocol client against a local mosquitto broker, with the tests running the network
// loops themselves. Each Peer owns one context, and its callbacks file what arrives into plain
// members without a lock. Pump runs the loops of the peers it is given until a condition holds,
// and ConnectAndWait builds on it; both leave the latest return code in lastRc. A Peer must stay
// at its address and must not be copied, because the context keeps a pointer to it and the
// destructor destroys the context.
struct Peer {
    P::Context* ctx = nullptr;
    std::vector<int> connacks;
    std::vector<std::pair<std::string, std::string>> messages;
    std::vector<int> qos;
    int published = 0;
    int subacks = 0;
    std::vector<std::string> logs;
    int lastRc = 0;

    explicit Peer(const std::string& id) {
        P::LibInit();
        ctx = P::Create(id.c_str(), true, this);
        P::SetConnectCallback(ctx, [](P::Context*, void* ud, int rc, const char*) {
            static_cast<Peer*>(ud)->connacks.push_back(rc);
        });
        P::SetMessageCallback(ctx, [](P::Context*, void* ud, const P::Message* m) {
            Peer* p = static_cast<Peer*>(ud);
            // The payload is taken by its length, so it needs no terminator and may hold zero
            // bytes.
            p->messages.emplace_back(
                m->topic,
                std::string(reinterpret_cast<const char*>(m->payload.data()), m->payloadLen));
            p->qos.push_back(m->qos);
        });
        // This counts at QoS 0 too: the publish test waits for one call per message at every
        // level.
        P::SetPublishCallback(
            ctx, [](P::Context*, void* ud, int) { static_cast<Peer*>(ud)->published++; });
        P::SetSubscribeCallback(ctx, [](P::Context*, void* ud, int, int, const int*) {
            static_cast<Peer*>(ud)->subacks++;
        });
        P::SetLogCallback(ctx, [](P::Context*, void* ud, int, const char* text) {
            static_cast<Peer*>(ud)->logs.push_back(text);
        });
    }
    ~Peer() { P::Destroy(ctx); }

    void Tls(const std::string& pem, bool insecure = false) {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(P::TlsSet(ctx, nullptr, nullptr, pem.c_str(), nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(P::TlsInsecureSet(ctx, insecure), 0);
        ASSERT_EQ(P::TlsOptsSet(ctx, true, nullptr, nullptr), 0);
    }

    bool Logged(const std::string& part) const {
        for (const auto& l : logs) {
            if (l.find(part) != std::string::npos) return true;
        }
        return false;
    }
};

// Runs every peer's loop until `done`, an error of a peer, or the time-out.
bool Pump(std::vector<Peer*> peers, const std::function<bool()>& done,
          std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is asked first, so one that already holds returns true without running a loop.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        for (Peer* p : peers) {
            p->lastRc = P::Loop(p->ctx, 10, 1);
            // An error can come together with the awaited event: a refused CONNACK fills connacks
            // and also ends the loop with kErrConnRefused. So the condition decides the result,
            // and lastRc keeps the code.
            if (p->lastRc != 0) return done();
        }
    }
    return true;
}

class BrokerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { broker_ = new MosquittoBroker(); }
    static void TearDownTestSuite() {
        delete broker_;
        broker_ = nullptr;
    }

    static bool ConnectAndWait(Peer& p, const char* host, int port, int keepalive = 60) {
        int rc = P::Connect(p.ctx, host, port, keepalive);
        // A failure inside Connect is stored like one from the loop, so tests look in one place
        // for both.
        if (rc != 0) {
            p.lastRc = rc;
            return false;
        }
        // connacks[0] is read only after Pump saw an entry. A refusal also satisfies Pump, and the
        // comparison with 0 turns it into false.
        return Pump({&p}, [&] { return !p.connacks.empty(); }) && p.connacks[0] == 0;
    }

    // One broker serves the whole suite, so the tests use different client ids: a broker drops the
    // older connection when an id comes twice.
    static MosquittoBroker* broker_;
};

MosquittoBroker* BrokerTest::broker_ = nullptr;

TEST_F(BrokerTest, ConnectsPlainAndOverTlsWithTheCaFromPemText) {
    Peer plain("plain");
    EXPECT_TRUE(ConnectAndWait(plain, "127.0.0.1", broker_->plainPort()));

    Peer tls("tls");
    tls.Tls(broker_->caPem());
    EXPECT_TRUE(ConnectAndWait(tls, "127.0.0.1", broker_->tlsPort()));
    // The return value alone would not show that the connection is encrypted.
    EXPECT_NE(tls.ctx->ssl, nullptr);

    Peer byName("by-name");
    byName.Tls(broker_->caPem());
    EXPECT_TRUE(ConnectAndWait(byName, "localhost", broker_->tlsPort()));
}

TEST_F(BrokerTest, PemTextWinsOverACaFile) {
    Peer p("pem-wins");
    // The file exists but holds no CA; with PEM text set it is not read.
    const std::string keyFile = broker_->dir() + "/server.key";
    ASSERT_EQ(P::TlsSet(p.ctx, keyFile.c_str(), nullptr, broker_->caPem().c_str(), nullptr, nullptr,
                        nullptr),
              0);
    EXPECT_TRUE(ConnectAndWait(p, "127.0.0.1", broker_->tlsPort()));

    Peer file("ca-file");
    const std::string caFile = broker_->dir() + "/ca.pem";
    // Without PEM text the CA comes from the file path.
    ASSERT_EQ(P::TlsSet(file.ctx, caFile.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(ConnectAndWait(file, "127.0.0.1", broker_->tlsPort()));
}

TEST_F(BrokerTest, RefusesAWrongHostAndAnUntrustedCa) {
    Peer wrongHost("wrong-host");
    wrongHost.Tls(broker_->caPem());
    EXPECT_FALSE(ConnectAndWait(wrongHost, "127.0.0.1", broker_->wrongHostTlsPort()));
    // The handshake may fail inside Connect or in a later loop; the code is the same.
    EXPECT_EQ(wrongHost.lastRc, P::kErrTls);
    EXPECT_TRUE(wrongHost.connacks.empty());
    EXPECT_EQ(wrongHost.ctx->sock, -1);
    EXPECT_TRUE(wrongHost.Logged("certificate verify failed")) << "OpenSSL's reason is logged";

    Peer otherCa("other-ca");
    otherCa.Tls(QVNTest::TestCa::Get().otherCa.certPem);
    EXPECT_FALSE(ConnectAndWait(otherCa, "127.0.0.1", broker_->tlsPort()));
    EXPECT_EQ(otherCa.lastRc, P::kErrTls);

    // Insecure: the CA still counts, the host name does not.
    Peer insecure("insecure");
    insecure.Tls(broker_->caPem(), true);
    EXPECT_TRUE(ConnectAndWait(insecure, "127.0.0.1", broker_->wrongHostTlsPort()));
}

TEST_F(BrokerTest, PublishAndSubscribeAtEveryQosBetweenTwoClients) {
    for (int qos = 0; qos <= 2; qos++) {
        SCOPED_TRACE(qos);
        Peer sub("sub" + std::to_string(qos)), pub("pub" + std::to_string(qos));
        sub.Tls(broker_->caPem());
        pub.Tls(broker_->caPem());
        ASSERT_TRUE(ConnectAndWait(sub, "127.0.0.1", broker_->tlsPort()));
        ASSERT_TRUE(ConnectAndWait(pub, "127.0.0.1", broker_->tlsPort()));
        const std::string topic = "qvn/pubsub/" + std::to_string(qos);
        // A delivery uses the lower of the publish and subscription levels. Subscribing at 2 keeps
        // the publisher's level, as min(1, 2) is 1, and the check on sub.qos relies on that.
        ASSERT_EQ(P::Subscribe(sub.ctx, nullptr, topic.c_str(), 2), 0);
        // The SUBACK has to be in before the first publish: the messages are not retained, so any
        // that came before the subscription would be lost.
        ASSERT_TRUE(Pump({&sub}, [&] { return sub.subacks == 1; }));

        const int count = 30;
        for (int i = 0; i < count; i++) {
            const std::string payload = "message " + std::to_string(i);
            ASSERT_EQ(P::Publish(pub.ctx, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                 payload.data(), qos, false),
                      0);
        }
        // Both loops must run, since the publisher needs its acknowledgements while the subscriber
        // receives.
        ASSERT_TRUE(Pump({&sub, &pub}, [&] {
            return static_cast<int>(sub.messages.size()) == count && pub.published == count;
        }));
        for (int i = 0; i < count; i++) {
            EXPECT_EQ(sub.messages[i].first, topic);
            EXPECT_EQ(sub.messages[i].second, "message " + std::to_string(i));
            EXPECT_EQ(sub.qos[i], qos);
        }
        // Every exchange is finished, so neither side may still hold a message.
        EXPECT_TRUE(pub.ctx->outMessages.empty());
        EXPECT_TRUE(sub.ctx->inMessages.empty());
    }
}

TEST_F(BrokerTest, KeepAliveHoldsAnIdleConnection) {
    Peer p("keepalive");
    p.Tls(broker_->caPem());
    ASSERT_TRUE(ConnectAndWait(p, "127.0.0.1", broker_->tlsPort(), 1));
    // The condition never holds, so false after 3.5 seconds is the good outcome, and lastRc tells
    // a time-out from a loop error. With a keep-alive of 1 second a broker may drop a silent
    // client after 1.5 seconds.
    EXPECT_FALSE(Pump(
        {&p}, [] { return false; }, 3500ms));
    EXPECT_EQ(p.lastRc, 0);
    EXPECT_TRUE(p.Logged("Client keepalive sending PINGREQ"));
    EXPECT_TRUE(p.Logged("Client keepalive received PINGRESP"));
    EXPECT_GE(p.ctx->sock, 0);
}

TEST(BrokerCredentials, BadCredentialsAreRefused) {
    MosquittoBroker broker(MosquittoBroker::Options{"device", "right-secret"});
    struct Case {
        const char* user;
        const char* password;
        bool accepted;
    };
    // Both passwords contain "secret", so one search of the log lines covers either.
    const Case cases[] = {
        {"device", "right-secret", true},
        {"device", "wrong-secret", false},
        {"nobody", "right-secret", false},
        {nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user ? c.user : "anonymous");
        Peer p("cred");
        ASSERT_EQ(P::SetCredentials(p.ctx, c.user, c.password), 0);
        ASSERT_EQ(P::Connect(p.ctx, "127.0.0.1", broker.plainPort(), 60), 0);
        // The result is not used, because the size check below judges the outcome for accepted and
        // refused cases alike.
        Pump({&p}, [&] { return !p.connacks.empty(); });
        ASSERT_EQ(p.connacks.size(), 1u);
        if (c.accepted) {
            EXPECT_EQ(p.connacks[0], 0);
        } else {
            // In MQTT 3.1.1, 4 means a bad user name or password and 5 means not authorized.
            EXPECT_TRUE(p.connacks[0] == 4 || p.connacks[0] == 5) << p.connacks[0];
            EXPECT_EQ(p.lastRc, P::kErrConnRefused);
        }
        // The password never reaches a log line.
        for (const auto& line : p.logs) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
}

}  // namespace
