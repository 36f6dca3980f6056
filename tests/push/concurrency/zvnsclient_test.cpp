// The push client on its real MQTT client and network thread: the exact bytes it exchanges with a
// scripted push server (identity, credentials from the CONNACK, registration, token,
// notifications, the identity of the next connection) and a verified TLS connection to a real
// mosquitto broker.

#include "push/zvnsclient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "push/mqtt/clientimpl.h"
#include "support/mosquittobroker.h"
#include "support/mqttscriptedserver.h"

namespace Z = QVN::ZVNS;
using QVN::MQTT::Status;
using QVNTest::MqttPacket;
using QVNTest::MqttScriptedServer;
using namespace std::chrono_literals;

namespace {

// Checks the push client from outside, by the packets it sends and the callbacks it makes.
// MakeClient wires the callbacks and the logger to a shared Seen, which turns each event into text
// under one mutex and wakes the waiting test. A test starts the client, plays the server's side or
// lets a broker do it, waits for a list to reach a size and then compares a copy of it. The
// callbacks hold their own reference to Seen, so it lives as long as they do.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> statuses;  // "<status> <key/secret/device or none>"
    std::vector<std::string> tokens;
    std::vector<std::string> notifications;
    std::vector<std::string> logs;

    void Add(std::vector<std::string>& list, std::string text) {
        std::lock_guard<std::mutex> lock(mutex);
        list.push_back(std::move(text));
        changed.notify_all();
    }
    // Returns false after 10 seconds. The list may already be longer than size, so tests that need
    // an exact count compare the whole copy afterwards.
    bool WaitForSize(std::vector<std::string>& list, size_t size) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return list.size() >= size; });
    }
    // Returns a copy so the test can walk the list without the lock while callbacks keep
    // appending.
    std::vector<std::string> Copy(const std::vector<std::string>& list) {
        std::lock_guard<std::mutex> lock(mutex);
        return list;
    }
};

class SeenLogger : public Z::Logger {
public:
    explicit SeenLogger(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}
    // Messages of level 0 are dropped, so the tests' log checks do not cover them.
    bool ShouldLog(int level) override { return level > 0; }
    void LogMessage(int, const char* text) override { seen_->Add(seen_->logs, text); }

private:
    std::shared_ptr<Seen> seen_;
};

std::shared_ptr<Z::Client> MakeClient(const std::shared_ptr<Seen>& seen) {
    auto client = Z::CreateClient();
    // The credentials are turned into text inside the callback, so the pointer is not kept. Key 5,
    // secret "sec" and device "dev" with status 0 become "0 5/sec/dev"; a null pointer gives "0
    // none".
    client->SetStatusCallback([seen](Status s, const Z::Credentials* c) {
        seen->Add(seen->statuses, std::to_string(static_cast<int>(s)) + " " +
                                      (c == nullptr ? "none"
                                                    : std::to_string(c->connectionKey) + "/" +
                                                          c->connectionSecret + "/" + c->deviceId));
    });
    client->SetPushTokenCallback(
        [seen](const Z::PushToken& t) { seen->Add(seen->tokens, t.packageName + " " + t.token); });
    client->SetMessageCallback([seen](const std::string& n) { seen->Add(seen->notifications, n); });
    client->SetLogger(std::make_unique<SeenLogger>(seen));
    return client;
}

// User name and password of a CONNECT packet (the client sends no will).
std::pair<std::string, std::string> ConnectCredentials(const MqttPacket& connect) {
    const std::vector<uint8_t>& b = connect.body;
    // Strings carry a two-byte length, high byte first: 00 04 means 4 characters and moves pos by
    // 6. On a truncated body pos stays where it is and the marker text makes the comparison fail.
    auto readString = [&b](size_t& pos) {
        if (b.size() < pos + 2) return std::string("<short>");
        const size_t length = (b[pos] << 8) | b[pos + 1];
        if (b.size() < pos + 2 + length) return std::string("<short>");
        std::string text(b.begin() + static_cast<long>(pos + 2),
                         b.begin() + static_cast<long>(pos + 2 + length));
        pos += 2 + length;
        return text;
    };
    size_t pos = 0;
    readString(pos);  // protocol name
    const uint8_t flags = b.size() > pos + 1 ? b[pos + 1] : 0;
    // Skips the protocol level, the flags and the two keep-alive bytes. With the name "MQTT" pos
    // is 6 here, the flags were read at 7 and the client id starts at 10.
    pos += 1 + 1 + 2;
    readString(pos);  // client id
    // The flag bits tell an absent field from an empty one, which the test of the empty password
    // depends on.
    std::string user = (flags & 0x80) ? readString(pos) : "<no user>";
    std::string password = (flags & 0x40) ? readString(pos) : "<no password>";
    return {user, password};
}

TEST(PushClientWire, SpeaksThePushProtocolWithAScriptedServer) {
    MqttScriptedServer server;
    auto seen = std::make_shared<Seen>();
    auto client = MakeClient(seen);
    client->SetPackageName("com.example.game");
    client->MqttConfiguration()
        .SetServer("127.0.0.1", server.port())
        .SetTls(0, "", 0)
        .SetReconnectBackoff(20, 20);
    client->SetCredentials(Z::Credentials::None());
    client->Start();

    ASSERT_TRUE(server.Accept());
    MqttPacket connect;
    ASSERT_TRUE(server.ReadPacket(connect));
    // The high four bits of the first byte hold the packet type, and 1 is CONNECT.
    ASSERT_EQ(connect.command & 0xF0, 0x10);
    EXPECT_EQ(MqttScriptedServer::ConnectClientId(connect).rfind("ZVNS", 0), 0u);
    EXPECT_EQ(MqttScriptedServer::ConnectClientId(connect).size(), 23u);
    auto credentials = ConnectCredentials(connect);
    EXPECT_EQ(credentials.first, Z::ConnectPayload(Z::Credentials::None()));
    EXPECT_EQ(credentials.second, "") << "an empty password is still sent";

    // These values come back twice: in the status callback below and as the identity of the second
    // connection.
    server.Write(MqttScriptedServer::ConnackWithText(0, R"({"ck":5,"cs":"sec","di":"dev"})"));
    MqttPacket registration;
    ASSERT_TRUE(server.ReadPacket(registration));
    // The client picks the message id, so it is copied from the received packet; all other bytes
    // are fixed by the test.
    std::vector<uint8_t> expected = MqttScriptedServer::Publish(
        1, registration.Mid(), "/zvns_reg_req", Z::RegistrationPayload("com.example.game"));
    // A QoS 1 PUBLISH starts with 0x32, so the retain bit makes it 0x33.
    expected[0] |= 0x01;  // retained
    EXPECT_EQ(registration.raw, expected);
    server.Write(MqttScriptedServer::WithMid(0x40, registration.Mid()));
    ASSERT_TRUE(seen->WaitForSize(seen->statuses, 1));
    EXPECT_EQ(seen->Copy(seen->statuses), std::vector<std::string>{"0 5/sec/dev"});

    server.Write(MqttScriptedServer::Publish(0, 0, "/zvns_reg_resp",
                                             R"({"pkg_name":"com.example.game","token":"T1"})"));
    // The key 6 differs from the 5 given in the CONNACK, so this one must be dropped. It is sent
    // before the matching one: once "ours" has arrived, the other has been handled too, and a list
    // of one entry proves the drop.
    server.Write(MqttScriptedServer::Publish(1, 9, "/zvns_msg",
                                             R"({"ck":"6","pn":"p","zvpushnotif":"not ours"})"));
    server.Write(MqttScriptedServer::Publish(1, 10, "/zvns_msg",
                                             R"({"ck":"5","pn":"p","zvpushnotif":"ours"})"));
    ASSERT_TRUE(seen->WaitForSize(seen->notifications, 1));
    ASSERT_TRUE(seen->WaitForSize(seen->tokens, 1));
    EXPECT_EQ(seen->Copy(seen->tokens), std::vector<std::string>{"com.example.game T1"});
    EXPECT_EQ(seen->Copy(seen->notifications), std::vector<std::string>{"ours"});
    // This is a substring search, so a log message with a word such as "second" would fail it as
    // well.
    for (const std::string& line : seen->Copy(seen->logs)) {
        EXPECT_EQ(line.find("sec"), std::string::npos) << "the secret is never logged: " << line;
    }

    // The next connection names the device and uses the secret as its password.
    server.CloseClient();
    // The client reconnects by itself after the close; Start is not called again.
    ASSERT_TRUE(server.Accept());
    MqttPacket again;
    ASSERT_TRUE(server.ReadPacket(again));
    ASSERT_EQ(again.command & 0xF0, 0x10);
    credentials = ConnectCredentials(again);
    EXPECT_EQ(credentials.first, Z::ConnectPayload(Z::Credentials(5, "sec", "dev")));
    EXPECT_EQ(credentials.second, "sec");
    client.reset();
}

TEST(PushClientWire, AnOutageLeavesOneRegistrationPending) {
    // The port refuses connections until the server listens: each failed attempt asks for a
    // registration, which cannot be sent.
    MqttScriptedServer server(false);
    auto seen = std::make_shared<Seen>();
    auto client = MakeClient(seen);
    client->MqttConfiguration()
        .SetServer("127.0.0.1", server.port())
        .SetTls(0, "", 0)
        .SetReconnectBackoff(10, 10);
    client->Start();
    {
        // The condition is about log contents, not list size, so the test waits on Seen directly.
        // The predicate runs with the mutex held and must read logs itself: Copy would lock the
        // same mutex again.
        std::unique_lock<std::mutex> lock(seen->mutex);
        ASSERT_TRUE(seen->changed.wait_for(lock, 10s, [&] {
            size_t failures = 0;
            for (const std::string& line : seen->logs) {
                failures += line.find("Failed to connect to the MQTT server") != std::string::npos;
            }
            return failures >= 5;
        }));
    }

    server.Listen();
    ASSERT_TRUE(server.Accept());
    MqttPacket packet;
    ASSERT_TRUE(server.ReadPacket(packet));
    ASSERT_EQ(packet.command & 0xF0, 0x10);
    server.Write(MqttScriptedServer::Connack(0));
    // What was still pending is resent (duplicate flag) before the new connection's own request;
    // a ping's answer closes what the client sent meanwhile.
    int resent = 0, fresh = 0;
    bool pinged = false;
    // The loop should end on the ping answer, 0xD0; the check after it catches an end by a failed
    // read.
    while (server.ReadPacket(packet) && packet.command != 0xD0) {
        // The mask keeps the type and QoS bits and ignores duplicate (0x08) and retain (0x01), so
        // both 0x33 and 0x3B give 0x32.
        ASSERT_EQ(packet.command & 0xF6, 0x32)
            << "a QoS 1 PUBLISH, not 0x" << std::hex << int(packet.command);
        (packet.command & 0x08 ? resent : fresh)++;
        // The ping goes out once, after the first new request, so any surplus request sent before
        // the answer is still counted.
        if (fresh == 1 && !pinged) {
            server.Write({0xC0, 0x00});
            pinged = true;
        }
    }
    EXPECT_EQ(packet.command, 0xD0);
    EXPECT_EQ(fresh, 1);
    EXPECT_EQ(resent, 1) << "one registration pending after the outage, not one per attempt";
    client.reset();
}

TEST(PushClientBroker, RegistersOverVerifiedTlsWithARealBroker) {
    QVNTest::MosquittoBroker broker;

    // A watcher of the registration topic.
    auto watcherSeen = std::make_shared<Seen>();
    QVN::MQTT::ClientImpl watcher;
    watcher.GetConfiguration().SetServer("127.0.0.1", broker.plainPort()).SetClientId("watcher");
    // Subscribing in the callback waits for an accepted connection and repeats after a reconnect.
    watcher.SetConnectCallback([&watcher](Status s, const char*) {
        if (s == Status::Connected) watcher.Subscribe("/zvns_reg_req", 1);
    });
    watcher.SetSubscribedCallback(
        [watcherSeen] { watcherSeen->Add(watcherSeen->statuses, "sub"); });
    watcher.SetMessageCallback([watcherSeen](const std::string& topic, const std::string& payload) {
        watcherSeen->Add(watcherSeen->notifications, topic + " " + payload);
    });
    watcher.Start();
    // The push client starts only after the subscription is confirmed, so its registration meets a
    // watcher already in place.
    ASSERT_TRUE(watcherSeen->WaitForSize(watcherSeen->statuses, 1));

    auto seen = std::make_shared<Seen>();
    auto client = MakeClient(seen);
    client->SetPackageName("com.example.game");
    // The client gets the broker's CA as PEM text and uses the TLS port, while the watcher listens
    // on the plain one.
    client->MqttConfiguration()
        .SetServer("127.0.0.1", broker.tlsPort())
        .SetTls(3, broker.caPem(), 0);
    client->Start();
    ASSERT_TRUE(seen->WaitForSize(seen->statuses, 1));
    EXPECT_EQ(seen->Copy(seen->statuses)[0], "0 none") << "a broker's CONNACK carries no text";
    ASSERT_TRUE(watcherSeen->WaitForSize(watcherSeen->notifications, 1));
    EXPECT_EQ(watcherSeen->Copy(watcherSeen->notifications)[0],
              "/zvns_reg_req " + Z::RegistrationPayload("com.example.game"));
    // There is no separate wait for this message: it must be logged by the time the registration
    // has reached the watcher.
    bool loggedMissing = false;
    for (const std::string& line : seen->Copy(seen->logs)) {
        loggedMissing |=
            line.find("Received a CONNACK without valid credentials") != std::string::npos;
    }
    EXPECT_TRUE(loggedMissing);
    client.reset();
}

}  // namespace
