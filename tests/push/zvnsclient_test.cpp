// The push client on a scripted MQTT client: the wire texts it writes and reads, what it does
// with a CONNACK, and which notifications reach its owner.

#include "push/zvnsclient.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "push/mqtt/clientimpl.h"
#include "push/zvnsclientimpl.h"

namespace Z = QVN::ZVNS;
using QVN::MQTT::Status;

namespace {

// An MQTT client that records what the push client asks of it and lets the test play the
// network thread's callbacks.
class ScriptedMqtt : public QVN::MQTT::Client {
public:
    struct Published {
        std::string topic;
        int qos;
        std::string payload;
    };

    void Start() override { started++; }
    // Records the message before giving the answer, so a publish that is refused still counts as
    // an attempt in published.
    bool Publish(const std::string& topic, int qos, const std::string& payload) override {
        published.push_back({topic, qos, payload});
        return acceptPublish;
    }
    bool Subscribe(const std::string&, int) override {
        subscribes++;
        return true;
    }
    QVN::MQTT::Configuration& GetConfiguration() override { return config; }
    // The parameter hides the member of the same name, hence the this-> in the second assignment.
    void SetCredentials(const std::string& user, const std::string& password) override {
        username = user;
        this->password = password;
    }
    void SetConnectCallback(QVN::MQTT::ConnectCallback callback) override {
        connect = std::move(callback);
    }
    void SetMessageCallback(QVN::MQTT::MessageCallback callback) override {
        message = std::move(callback);
    }
    void SetSubscribedCallback(QVN::MQTT::SubscribedCallback) override {}
    void SetLogger(std::unique_ptr<QVN::MQTT::Logger> l) override { logger = std::move(l); }
    // Goes on through Publish, so one such call shows up in both lists. A test can tell from
    // latest that the replacing form was used and read the payload from published.
    bool PublishLatest(const std::string& topic, int qos, const std::string& payload) override {
        latest.push_back(topic);
        return Publish(topic, qos, payload);
    }

    QVN::MQTT::ConfigurationImpl config;
    std::vector<Published> published;
    std::vector<std::string> latest;  // topics published replacing what was pending
    // Set to false to play a client that does not take the message.
    bool acceptPublish = true;
    int started = 0;
    int subscribes = 0;
    // Not a value the push client sends, so a test can tell an empty password that was set from
    // one that was never set.
    std::string username = "<unset>";
    std::string password = "<unset>";
    QVN::MQTT::ConnectCallback connect;
    QVN::MQTT::MessageCallback message;
    std::unique_ptr<QVN::MQTT::Logger> logger;
};

// Writes into a vector it does not own, so that vector has to outlive every call made through the
// logger. It takes no lock, which fits ScriptedMqtt because the tests run its callbacks on their
// own thread.
class RecordingLogger : public Z::Logger {
public:
    explicit RecordingLogger(std::vector<std::pair<int, std::string>>* lines) : lines_(lines) {}
    bool ShouldLog(int level) override { return level >= minLevel; }
    void LogMessage(int level, const char* text) override { lines_->emplace_back(level, text); }
    int minLevel = 0;

private:
    std::vector<std::pair<int, std::string>>* lines_;
};

// Everything the push client reported to its owner, in order of arrival. Assigning a new Owner
// clears all lists at once while logs stays at the same address, which the installed logger points
// to.
struct Owner {
    std::vector<std::pair<Status, std::string>> statuses;  // credentials as "key/secret/device"
    std::vector<Z::PushToken> tokens;
    std::vector<std::string> notifications;
    std::vector<std::pair<int, std::string>> logs;
};

class PushClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto owned = std::make_unique<ScriptedMqtt>();
        // The raw pointer is taken before ownership moves into the push client. It stays valid
        // only as long as that client lives.
        mqtt = owned.get();
        client = Z::CreateClient(std::move(owned));
        // The credentials come as a pointer that may be null. They are flattened to text at once,
        // so nothing refers to them after the callback: key 5, secret "sec" and device "dev"
        // become "5/sec/dev".
        client->SetStatusCallback([this](Status s, const Z::Credentials* c) {
            owner.statuses.emplace_back(s, c == nullptr
                                               ? "<none>"
                                               : std::to_string(c->connectionKey) + "/" +
                                                     c->connectionSecret + "/" + c->deviceId);
        });
        client->SetPushTokenCallback([this](const Z::PushToken& t) { owner.tokens.push_back(t); });
        client->SetMessageCallback(
            [this](const std::string& n) { owner.notifications.push_back(n); });
        client->SetLogger(std::make_unique<RecordingLogger>(&owner.logs));
    }

    // Matches any part of a line, because the push client's own lines start with a source position
    // that the tests do not want to spell out.
    bool Logged(const std::string& part) const {
        for (const auto& line : owner.logs) {
            if (line.second.find(part) != std::string::npos) return true;
        }
        return false;
    }

    ScriptedMqtt* mqtt = nullptr;
    std::shared_ptr<Z::Client> client;
    Owner owner;
};

// Taken from the same function for every expected text, so the payload tests check the layout and
// do not depend on the id's value.
const std::string kAppId = std::to_string(Z::PushApplicationId());

// The payloads are compared byte for byte, so key order, quoting and the final newline all count.
// The secret "s3cret" appears nowhere in the connect payload; it travels as the MQTT password. The
// application id is a string under "aid" but a bare number under "app_id".
TEST(PushWireTexts, ConnectAndRegistrationPayloads) {
    EXPECT_EQ(Z::ConnectPayload(Z::Credentials::None()),
              "{\"a\":\"zvnsclient\",\"aid\":\"" + kAppId +
                  "\",\"cp\":1,\"ct\":\"device_auth\",\"d\":\"\",\"st\":[\"/zvns_reg_resp\","
                  "\"/zvns_msg\"],\"u\":\"\"}\n");
    EXPECT_EQ(Z::ConnectPayload(Z::Credentials(5, "s3cret", "dev-1")),
              "{\"a\":\"zvnsclient\",\"aid\":\"" + kAppId +
                  "\",\"cp\":1,\"ct\":\"device_auth\",\"d\":\"dev-1\",\"st\":[\"/zvns_reg_resp\","
                  "\"/zvns_msg\"],\"u\":\"5\"}\n");
    // Key 0 is a key; only a negative one is sent as "".
    EXPECT_NE(Z::ConnectPayload(Z::Credentials(0, "", "")).find("\"u\":\"0\""), std::string::npos);
    EXPECT_EQ(Z::RegistrationPayload("com.example.game"),
              "{\"app_id\":" + kAppId + ",\"pkg_name\":\"com.example.game\"}\n");
}

// The key must be a JSON number with a whole value that fits int64_t: 7.0 becomes 7, 1.5 is
// refused, -9223372036854775808 just fits and 9223372036854775808 is one too large. The secret
// must be a string, though it may be empty. The device id is optional, and one of the wrong type
// counts as absent.
TEST(PushWireTexts, CredentialsFromConnackText) {
    struct Case {
        const char* text;
        bool ok;
        int64_t key;
        const char* device;
    };
    const Case cases[] = {
        {R"({"ck":5,"cs":"sec","di":"dev"})", true, 5, "dev"},
        {R"({"ck":5,"cs":"sec"})", true, 5, ""},
        {R"({"ck":5,"cs":"sec","di":7})", true, 5, ""},
        {R"({"ck":7.0,"cs":"sec"})", true, 7, ""},
        {R"({"ck":-9223372036854775808,"cs":""})", true, INT64_MIN, ""},
        {R"({"ck":"5","cs":"sec"})", false, 0, ""},
        {R"({"ck":5})", false, 0, ""},
        {R"({"ck":5,"cs":1})", false, 0, ""},
        {R"({"ck":1.5,"cs":"sec"})", false, 0, ""},
        {R"({"ck":9223372036854775808,"cs":"sec"})", false, 0, ""},
        {R"({"ck":true,"cs":"sec"})", false, 0, ""},
        {R"([5,"sec"])", false, 0, ""},
        {"not json", false, 0, ""},
        {"", false, 0, ""},
    };
    for (const Case& c : cases) {
        // Starts from recognisable old values. A failed parse must leave all three as they were,
        // and a successful one must replace them all, so an absent "di" turns "old" into "".
        Z::Credentials out(42, "old", "old");
        EXPECT_EQ(Z::ParseCredentials(c.text, out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out.connectionKey, c.key) << c.text;
            // Derives the expected secret from the input: rows containing "sec" must yield it, and
            // the one accepted row without it carries an empty secret.
            EXPECT_EQ(out.connectionSecret,
                      std::string(c.text).find("\"sec\"") != std::string::npos ? "sec" : "")
                << c.text;
            EXPECT_EQ(out.deviceId, c.device) << c.text;
        } else {
            EXPECT_EQ(out, Z::Credentials(42, "old", "old")) << c.text;
        }
    }
}

TEST(PushWireTexts, EnvelopesAndPushTokens) {
    Z::Envelope e;
    // In an envelope the key is a decimal number inside a string, unlike the CONNACK text, where
    // it is a plain number. A numeric 3 is therefore among the bad inputs below, and so is "3x",
    // because the whole string has to be a number.
    ASSERT_TRUE(Z::ParseEnvelope(R"({"ck":"-12","pn":"p","zvpushnotif":"{}"})", e));
    EXPECT_EQ(e.connectionKey, -12);
    EXPECT_EQ(e.packageName, "p");
    EXPECT_EQ(e.notification, "{}");
    // Reuses the same envelope on purpose: the package name "p" from the parse before must not
    // survive when the text has none.
    ASSERT_TRUE(Z::ParseEnvelope(R"({"ck":"3","zvpushnotif":"x"})", e));
    EXPECT_EQ(e.packageName, "");
    for (const char* bad :
         {R"({"ck":"3"})", R"({"ck":3,"zvpushnotif":"x"})", R"({"ck":"3x","zvpushnotif":"x"})",
          R"({"zvpushnotif":"x"})", R"({"ck":"3","zvpushnotif":{}})", "[]"}) {
        EXPECT_FALSE(Z::ParseEnvelope(bad, e)) << bad;
    }

    Z::PushToken t;
    ASSERT_TRUE(Z::ParsePushToken(R"({"pkg_name":"p","token":"abc"})", t));
    EXPECT_EQ(t.packageName, "p");
    EXPECT_EQ(t.token, "abc");
    EXPECT_FALSE(Z::ParsePushToken(R"({"pkg_name":"p"})", t));
    EXPECT_FALSE(Z::ParsePushToken(R"({"pkg_name":"p","token":5})", t));
}

TEST_F(PushClientTest, ConfiguresTheMqttClientAndForwardsCredentials) {
    EXPECT_EQ(mqtt->config.clientIdPrefix, "ZVNS");
    // Creating the client already hands the payload for no credentials to the MQTT client, so a
    // connection can start before SetCredentials has been called.
    EXPECT_EQ(mqtt->username, Z::ConnectPayload(Z::Credentials::None()));
    EXPECT_EQ(mqtt->password, "");
    client->SetCredentials(Z::Credentials(8, "pw", "dev"));
    EXPECT_EQ(mqtt->username, Z::ConnectPayload(Z::Credentials(8, "pw", "dev")));
    EXPECT_EQ(mqtt->password, "pw");
    // Compares addresses: the caller edits the MQTT client's own configuration and not a copy of
    // it.
    EXPECT_EQ(&client->MqttConfiguration(), &mqtt->config);
    client->Start();
    EXPECT_EQ(mqtt->started, 1);
    EXPECT_EQ(mqtt->subscribes, 0) << "the service subscribes the client itself";
}

TEST_F(PushClientTest, ConnackWithCredentialsIsStoredAndRegistrationFollows) {
    client->SetPackageName("com.example.game");
    // Plays the network thread's report of an accepted connection whose CONNACK carried new
    // credentials. All the effects checked below happen inside this one call.
    mqtt->connect(Status::Connected, R"({"ck":5,"cs":"sec","di":"dev"})");

    // The new credentials also become the MQTT login, so a later connection would present them in
    // place of the empty ones.
    EXPECT_EQ(mqtt->username, Z::ConnectPayload(Z::Credentials(5, "sec", "dev")));
    EXPECT_EQ(mqtt->password, "sec");
    ASSERT_EQ(mqtt->published.size(), 1u);
    EXPECT_EQ(mqtt->published[0].topic, "/zvns_reg_req");
    EXPECT_EQ(mqtt->published[0].qos, 1);
    EXPECT_EQ(mqtt->published[0].payload, Z::RegistrationPayload("com.example.game"));
    EXPECT_EQ(mqtt->latest, std::vector<std::string>{"/zvns_reg_req"})
        << "a registration replaces the ones still pending";
    ASSERT_EQ(owner.statuses.size(), 1u);
    EXPECT_EQ(owner.statuses[0].first, Status::Connected);
    EXPECT_EQ(owner.statuses[0].second, "5/sec/dev");
    EXPECT_FALSE(Logged("without valid credentials"));
}

TEST_F(PushClientTest, ConnackWithoutCredentialsStillRegisters) {
    // The cast gives all three elements the type const char*; a bare nullptr beside string
    // literals would leave the list without a common type.
    for (const char* text : {static_cast<const char*>(nullptr), "", R"({"ck":"5","cs":"s"})"}) {
        owner = Owner();
        client->SetLogger(std::make_unique<RecordingLogger>(&owner.logs));
        // The same client serves all three rounds, so the list is emptied to count this round's
        // registration alone.
        mqtt->published.clear();
        mqtt->connect(Status::Connected, text);
        ASSERT_EQ(mqtt->published.size(), 1u);
        ASSERT_EQ(owner.statuses.size(), 1u);
        EXPECT_EQ(owner.statuses[0].second, "<none>");
        ASSERT_EQ(owner.logs.size(), 1u);
        EXPECT_EQ(owner.logs[0].first, 3);
        // rfind with position 0 tests for a prefix: the line has to begin with the source file
        // name, followed by the position and then the text.
        EXPECT_EQ(owner.logs[0].second.rfind("zvnsclientimpl.cpp:", 0), 0u) << owner.logs[0].second;
        EXPECT_TRUE(Logged(" Received a CONNACK without valid credentials"));
    }
}

// The registration is attempted, as the one recorded publish shows, but the MQTT client does not
// take it. The status callback is then not called at all, not even with the failure status.
TEST_F(PushClientTest, RefusedRegistrationTellsTheOwnerNothing) {
    mqtt->acceptPublish = false;
    mqtt->connect(Status::ConnectFailed, nullptr);
    EXPECT_EQ(mqtt->published.size(), 1u);
    EXPECT_TRUE(owner.statuses.empty());
}

// The line about missing credentials speaks of a CONNACK that came: a connection that failed
// before any came (refused, a name that did not resolve, a TLS failure) has none to speak of.
TEST_F(PushClientTest, OnlyAConnackThatCameIsSaidToLackCredentials) {
    struct Case {
        Status status;
        const char* text;
        bool logged;
    };
    // The status decides when the text is null: Refused and RefusedBadCredentials are answers from
    // a server, so they are logged like Connected, while ConnectFailed is not. The last row shows
    // that valid credentials silence the line.
    const Case cases[] = {
        {Status::ConnectFailed, nullptr, false},
        {Status::Connected, nullptr, true},
        {Status::Refused, nullptr, true},
        {Status::RefusedBadCredentials, nullptr, true},
        {Status::Connected, R"({"ck":5,"cs":"s"})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        owner.logs.clear();
        mqtt->connect(c.status, c.text);
        EXPECT_EQ(Logged("Received a CONNACK without valid credentials"), c.logged);
    }
}

TEST_F(PushClientTest, NotificationsAreFilteredByTheConnectionKey) {
    // Builds an envelope from raw string pieces: envelope("6", "first") gives
    // {"ck":"6","pn":"p","zvpushnotif":"first"}. The arguments are inserted without escaping, so
    // they must not contain quotes or backslashes.
    auto envelope = [](const char* key, const char* text) {
        return std::string(R"({"ck":")") + key + R"(","pn":"p","zvpushnotif":")" + text + "\"}";
    };
    // Before any credentials every envelope is delivered.
    mqtt->message("/zvns_msg", envelope("6", "first"));
    // From here on the client holds key 5, so the same key "6" that was delivered a moment ago is
    // now dropped.
    mqtt->connect(Status::Connected, R"({"ck":5,"cs":"sec"})");
    mqtt->message("/zvns_msg", envelope("6", "other key"));
    mqtt->message("/zvns_msg", envelope("5", "second"));
    // The package name is not needed for delivery; only the key and the notification text are.
    mqtt->message("/zvns_msg", R"({"ck":"5","zvpushnotif":"no package"})");
    mqtt->message("/other", envelope("5", "other topic"));
    EXPECT_EQ(owner.notifications, (std::vector<std::string>{"first", "second", "no package"}));

    mqtt->message("/zvns_msg", R"({"ck":"5","pn":"p"})");
    EXPECT_TRUE(Logged("Failed to parse notification payload: {\"ck\":\"5\",\"pn\":\"p\"}"));
    // An envelope that is not even JSON is logged masked as well.
    mqtt->message("/zvns_msg", R"({"ck":"5","token":"tok-e1f9","zvpushnotif":)");
    EXPECT_TRUE(Logged("Failed to parse notification payload: {\"ck\":\"5\",\"token\":\""));
    // Goes through every line logged so far, so the token may not appear in any other message
    // either.
    for (const auto& line : owner.logs) {
        EXPECT_EQ(line.second.find("tok-e1f9"), std::string::npos) << line.second;
    }
    // Neither of the two unreadable envelopes added a notification; the count is still the three
    // from above.
    EXPECT_EQ(owner.notifications.size(), 3u);
}

TEST_F(PushClientTest, PushTokensReachTheOwner) {
    mqtt->message("/zvns_reg_resp", R"({"pkg_name":"p","token":"tok"})");
    mqtt->message("/zvns_reg_resp", R"({"pkg_name":"p"})");
    ASSERT_EQ(owner.tokens.size(), 1u);
    EXPECT_EQ(owner.tokens[0].packageName, "p");
    EXPECT_EQ(owner.tokens[0].token, "tok");
    EXPECT_TRUE(owner.logs.empty()) << "an unreadable token is dropped silently";
}

TEST_F(PushClientTest, MqttLogLinesReachTheOwnerWithTheirLevels) {
    ASSERT_NE(mqtt->logger, nullptr);
    // Levels 0 to 3 pass through unchanged, and anything outside that range arrives as 0, as -1
    // and 4 show. The lines are not dropped.
    for (int level : {-1, 0, 1, 2, 3, 4}) mqtt->logger->LogMessage(level, "x");
    std::vector<int> levels;
    for (const auto& line : owner.logs) levels.push_back(line.first);
    EXPECT_EQ(levels, (std::vector<int>{0, 0, 1, 2, 3, 0}));
}

// The callback given to the MQTT client can outlive the push client, so it has to notice that its
// target is gone before using it.
TEST(PushClientLifetime, CallbacksAfterTheClientIsGoneDoNothing) {
    auto owned = std::make_unique<ScriptedMqtt>();
    ScriptedMqtt* mqtt = owned.get();
    // Keep the scripted client's callbacks past the push client's end.
    QVN::MQTT::ConnectCallback connect;
    {
        auto client = Z::CreateClient(std::move(owned));
        // Must be copied inside the block: the scripted client belongs to the push client and is
        // destroyed with it, which leaves mqtt dangling afterwards.
        connect = mqtt->connect;
    }
    connect(Status::Connected, R"({"ck":5,"cs":"s"})");  // must not touch the freed client
}

// The lines of the push client and its MQTT client, from the network thread; kept by the test
// beyond the client's end.
struct LockedLines {
    std::mutex mutex;
    std::vector<std::string> lines;
    // Called from the test thread while the network thread may be adding lines, so the whole
    // search runs under the lock.
    bool Contains(const std::string& part) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& line : lines) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    }
};

// Shares ownership of the lines with the test, because the logger goes away with the client while
// the test still has to read them.
class LockedLogger : public Z::Logger {
public:
    explicit LockedLogger(std::shared_ptr<LockedLines> lines) : lines_(std::move(lines)) {}
    bool ShouldLog(int) override { return true; }
    // The text is copied into a string under the lock, so the pointer is not kept after the call.
    void LogMessage(int, const char* text) override {
        std::lock_guard<std::mutex> lock(lines_->mutex);
        lines_->lines.emplace_back(text);
    }

private:
    std::shared_ptr<LockedLines> lines_;
};

// A loopback port where nothing listens (it was bound a moment ago and is free again).
int ClosedLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    // The number has to be read before this, since the socket's address is gone once it is closed.
    close(s);
    return port;
}

// Through the real MQTT client: a refused connection is logged as the failed connection it is,
// not as a CONNACK without credentials.
TEST(PushClientNetwork, ARefusedConnectionIsNoConnack) {
    const int port = ClosedLoopbackPort();
    ASSERT_NE(port, 0);
    auto client = Z::CreateClient();
    auto seen = std::make_shared<LockedLines>();
    // Installed before Start, so the lines of the very first connection attempt are captured.
    client->SetLogger(std::make_unique<LockedLogger>(seen));
    client->MqttConfiguration().SetServer("127.0.0.1", port).SetTls(0, "", 0);
    client->Start();
    bool failed = false;
    // Polls up to 1000 times with 10 ms between tries, about 10 seconds in all, and stops as soon
    // as the failure line appears.
    for (int i = 0; i < 1000 && !failed; ++i) {
        failed = seen->Contains("Failed to connect to the MQTT server");
        if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(failed);
    // The push client's line would follow the failure's on the same thread: the client is
    // stopped (its thread joined) before the lines are read.
    client.reset();
    EXPECT_FALSE(seen->Contains("Received a CONNACK without valid credentials"));
}

}  // namespace
