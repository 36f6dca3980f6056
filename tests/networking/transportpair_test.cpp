// Two transports in two Contexts of one process over the real peer-to-peer library: signalling
// through each user's local web API, which hands every blob to the other transport as the push
// handler would.
#include <gtest/gtest.h>

#include <string>

#include "capi/pingrequest.h"
#include "messages/message.h"
#include "models/networking.h"
#include "netfixture.h"

// Leak-checker suppressions for what the media engine allocates once per process and keeps:
// GLib's library constructor block and the sound-server client of the device probe (there is no
// sound server here). Both libraries are matched by name (they are built without frame
// pointers).
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\n"
           "leak:libpulse.so\n";
}

using namespace NetTest;

namespace {

constexpr uint64_t kA = 11;
constexpr uint64_t kB = 22;

std::string ReadOne(NetContext& net, std::chrono::milliseconds timeout = 10s) {
    std::unique_ptr<Packet> packet;
    WaitUntil([&] { return (packet = net.transport->ReadPacket()) != nullptr; }, timeout);
    return packet ? packet->bytes : std::string("<none>");
}

TEST(TransportPair, ConnectAcceptPacketsPingAndClose) {
    setenv("QVN_STUN_HOST", "127.0.0.1", 1);
    SignalServer serverA, serverB;
    {
        NetContext a(kA, serverA.BaseUrl());
        NetContext b(kB, serverB.BaseUrl());
        serverA.SetDeliver(Route(kA, kB, b));
        serverB.SetDeliver(Route(kB, kA, a));

        // A connects and sends before anything is open: the reliable packets wait.
        a.transport->Connect(kB);
        for (int i = 0; i < 3; ++i) {
            const std::string early = "early-" + std::to_string(i);
            EXPECT_TRUE(a.transport->SendPacket(kB, early.size(), early.data(), 1));
        }
        EXPECT_FALSE(a.transport->SendPacket(kB, 1, "u", 0));
        auto request = b.Next(qvnMessage_Notification_Networking_PeerConnectRequest, 20s);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->GetNetworkingPeer()->id_, kA);
        b.transport->Accept(kA);

        auto connectedA = a.Next(qvnMessage_Notification_Networking_ConnectionStateChange, 20s);
        auto connectedB = b.Next(qvnMessage_Notification_Networking_ConnectionStateChange, 20s);
        ASSERT_NE(connectedA, nullptr);
        ASSERT_NE(connectedB, nullptr);
        EXPECT_EQ(connectedA->GetNetworkingPeer()->state_, qvnPeerConnectionState_Connected);
        EXPECT_EQ(connectedB->GetNetworkingPeer()->id_, kA);
        EXPECT_TRUE(a.transport->IsConnected(kB));
        EXPECT_TRUE(b.transport->IsConnected(kA));

        // Reliable packets arrive in order, the early ones first.
        for (int i = 0; i < 50; ++i) {
            const std::string text = "r-" + std::to_string(i);
            ASSERT_TRUE(a.transport->SendPacket(kB, text.size(), text.data(), 1));
        }
        for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadOne(b), "early-" + std::to_string(i));
        for (int i = 0; i < 50; ++i) ASSERT_EQ(ReadOne(b), "r-" + std::to_string(i));

        // Unreliable once open, and the other way round.
        EXPECT_TRUE(a.transport->SendPacket(kB, 5, "u-pkt", 0));
        std::unique_ptr<Packet> unreliable;
        ASSERT_TRUE(WaitUntil([&] { return (unreliable = b.transport->ReadPacket()) != nullptr; }));
        EXPECT_EQ(unreliable->bytes, "u-pkt");
        EXPECT_EQ(unreliable->sendPolicy, 0);
        EXPECT_EQ(unreliable->senderId, kA);
        EXPECT_TRUE(b.transport->SendPacket(kA, 4, "back", 1));
        EXPECT_EQ(ReadOne(a), "back");

        // A ping through the host's request.
        const qvnRequest ping = a.context->ProcessRequest(std::make_unique<PingRequest>(kB));
        auto result = a.Next(qvnMessage_Notification_Networking_PingResult, 10s);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->GetRequestID(), ping);
        EXPECT_EQ(result->GetPingResult()->id_, kB);
        EXPECT_GT(result->GetPingResult()->ping_time_usec_, 0);

        // A closes: both hosts hear Closed.
        a.transport->Close(kB);
        auto closedA = a.Next(qvnMessage_Notification_Networking_ConnectionStateChange, 10s);
        auto closedB = b.Next(qvnMessage_Notification_Networking_ConnectionStateChange, 20s);
        ASSERT_NE(closedA, nullptr);
        ASSERT_NE(closedB, nullptr);
        EXPECT_EQ(closedA->GetNetworkingPeer()->state_, qvnPeerConnectionState_Closed);
        EXPECT_EQ(closedB->GetNetworkingPeer()->state_, qvnPeerConnectionState_Closed);
        EXPECT_FALSE(b.transport->IsConnected(kA));

        serverA.SetDeliver(nullptr);
        serverB.SetDeliver(nullptr);
    }
}

}  // namespace
