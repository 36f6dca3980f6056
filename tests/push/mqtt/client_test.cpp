// The client wrapper's parts that need no network thread: random ids and the configuration.

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "push/mqtt/clientimpl.h"

using QVN::MQTT::ClientImpl;
using QVN::MQTT::ConfigurationImpl;

// Checks id generation and the configuration on a client that is never started, so nothing
// connects and its state stays kIdle. Settings go in through the configuration object that the
// client hands out, and a changed prefix shows in the next RandomClientId call.
TEST(MqttClient, RandomIdsFillThePrefixToTwentyThreeAlphanumerics) {
    ClientImpl client;
    auto& config = static_cast<ConfigurationImpl&>(client.GetConfiguration());
    config.SetClientIdPrefix("ZVNS");
    std::set<std::string> seen;
    for (int i = 0; i < 50; i++) {
        const std::string id = client.RandomClientId();
        // The prefix has 4 characters and 19 random ones follow: 4 + 19 = 23.
        ASSERT_EQ(id.size(), 23u);
        EXPECT_EQ(id.substr(0, 4), "ZVNS");
        for (char c : id.substr(4)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 50u);

    // A prefix of 30 characters is already past 23, so it comes back whole, neither cut nor
    // extended.
    const std::string longPrefix(30, 'p');
    config.SetClientIdPrefix(longPrefix);
    EXPECT_EQ(client.RandomClientId(), longPrefix);
}

TEST(MqttClient, ConfigurationDefaultsAndChainedSetters) {
    ClientImpl client;
    // The cast makes the fields reachable, so the values are read directly.
    auto& config = static_cast<ConfigurationImpl&>(client.GetConfiguration());
    EXPECT_EQ(config.port, 443);
    EXPECT_EQ(config.keepAliveSeconds, 30);
    EXPECT_EQ(config.tlsMode, 0);
    EXPECT_EQ(config.tlsInsecure, 0) << "peer and host are verified unless asked otherwise";
    EXPECT_EQ(config.backoffInitialMs, 1000);
    EXPECT_EQ(config.backoffMaxMs, 60000);
    EXPECT_FALSE(config.host.empty());

    // The setters can be chained because they return the configuration; all of them change the one
    // object.
    config.SetServer("127.0.0.1", 8883)
        .SetKeepAlive(5)
        .SetClientId("fixed")
        .SetTls(3, "pem", 1)
        .SetReconnectBackoff(10, 20);
    EXPECT_EQ(config.host, "127.0.0.1");
    EXPECT_EQ(config.port, 8883);
    EXPECT_EQ(config.keepAliveSeconds, 5);
    EXPECT_EQ(config.clientId, "fixed");
    EXPECT_EQ(config.tlsMode, 3);
    EXPECT_EQ(config.tlsValue, "pem");
    EXPECT_EQ(config.tlsInsecure, 1);
    EXPECT_EQ(config.backoffInitialMs, 10);
    EXPECT_EQ(config.backoffMaxMs, 20);
    EXPECT_EQ(client.GetState(), ClientImpl::kIdle);
}
