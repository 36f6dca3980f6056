// The TURN reply reader: tagged values to ICE servers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "networking/turnallocationrequest.h"

using namespace QVN::Platform;

// Turns TURN reply texts into ICE servers and checks the URLs with their order, then the
// credentials, then the reading of a single tagged value. A URL needs both an address and a port,
// so a reply that lacks a readable address gives an empty list, not an error.
TEST(TurnReply, TableOfReplies) {
    struct Case {
        const char* name;
        std::string reply;
        std::vector<std::string> urls;
    };
    const std::string creds = "<username>u</username><password>p</password>";
    // In the full reply two addresses and three ports make six URLs: the IPv4 address with UDP,
    // TCP and TLS, then the IPv6 one likewise. The unclosed address gives none, although its port
    // is readable.
    const Case cases[] = {
        {"only ip and udp port",
         "<ip>192.0.2.7</ip><udp_port>3478</udp_port>",
         {"turn:192.0.2.7:3478?transport=udp"}},
        {"ipv6 bracketed",
         "<ip_6>2001:db8::7</ip_6><udp_port>3478</udp_port>",
         {"turn:[2001:db8::7]:3478?transport=udp"}},
        {"full reply",
         "junk <ip>192.0.2.7</ip> <ip_6>2001:db8::7</ip_6><udp_port>3478</udp_port>"
         "<tcp_port>3479</tcp_port><ssl_tcp_port>5349</ssl_tcp_port>" +
             creds,
         {"turn:192.0.2.7:3478?transport=udp", "turn:192.0.2.7:3479?transport=tcp",
          "turns:192.0.2.7:5349?transport=tcp", "turn:[2001:db8::7]:3478?transport=udp",
          "turn:[2001:db8::7]:3479?transport=tcp", "turns:[2001:db8::7]:5349?transport=tcp"}},
        {"tls port only is TURN over TLS",
         "<ip>192.0.2.7</ip><ssl_tcp_port>443</ssl_tcp_port>",
         {"turns:192.0.2.7:443?transport=tcp"}},
        {"no address", "<udp_port>3478</udp_port>" + creds, {}},
        {"empty value", "<ip></ip><udp_port>3478</udp_port>", {}},
        {"unclosed value", "<ip>192.0.2.7<udp_port>3478</udp_port>", {}},
        {"no closing tag at all", "<ip>192.0.2.7", {}},
        {"empty reply", "", {}},
    };
    for (const Case& c : cases) {
        std::vector<IceServer> servers = ParseTurnReply(c.reply);
        std::vector<std::string> urls;
        for (const auto& s : servers) urls.push_back(s.url);
        // Compares whole lists, so a missing, extra or reordered URL fails the row.
        EXPECT_EQ(urls, c.urls) << c.name;
    }
    std::vector<IceServer> servers =
        ParseTurnReply("<ip>1.2.3.4</ip><udp_port>1</udp_port>" + creds);
    // Guards the indexing below; one address with one port makes one server.
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].username, "u");
    EXPECT_EQ(servers[0].password, "p");
}

TEST(TurnReply, ValueEndsAtTheNextClosingTagAfterItsStart) {
    // The closing tag at the front comes before the value starts, so a search for the end from the
    // beginning of the text would miss "a".
    EXPECT_EQ(ReadTurnReplyValue("</ip><ip>a</ip>", "ip"), "a");
    // The first value wins, and it stops at the nearest closing tag; stopping at the last would
    // give "a</ip><ip>b".
    EXPECT_EQ(ReadTurnReplyValue("<ip>a</ip><ip>b</ip>", "ip"), "a");
    // "<ip>" is not "<ip_6>".
    EXPECT_EQ(ReadTurnReplyValue("<ip_6>::1</ip_6>", "ip"), "");
    EXPECT_EQ(ReadTurnReplyValue("<ip_6>::1</ip_6>", "ip_6"), "::1");
}
