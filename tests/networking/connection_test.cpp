// The connection state machine and the transport's bookkeeping against a scripted library
// connection: acceptance, acknowledgements, remote connection ids, offer collisions, time-outs,
// data channels and pings. Signalling goes to a local HTTPS server that records every blob.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <set>

#include "capi/pingrequest.h"
#include "features/rooms/roommanager.h"
#include "messages/message.h"
#include "models/networking.h"
#include "models/room.h"
#include "netfixture.h"
#include "networking/appchannelhandler.h"
#include "networking/dataconnection.h"
#include "support/logcapture.h"

using namespace NetTest;

namespace {

constexpr uint64_t kSelf = 5;
constexpr uint64_t kPeer = 100;
constexpr ConnectionId kRemote{7000, 3};

struct ConnectionTest : SingleTransportTest {
    ConnectionTest() : SingleTransportTest(kSelf) {}
    std::shared_ptr<BaseConnection> Data(uint64_t peer = kPeer) {
        return net->transport->FindConnection(peer, kConnectionTypeData);
    }
    // Acks sent to `peer` for message id `id`.
    size_t AcksFor(uint64_t id, uint64_t peer = kPeer) {
        size_t n = 0;
        for (auto& b : server.BlobsOfType(2))
            if (b.to == peer && b.json["ack"].asUInt64() == id) ++n;
        return n;
    }
    bool WaitForAcks(uint64_t id, size_t count, uint64_t peer = kPeer) {
        return WaitUntil([&] { return AcksFor(id, peer) >= count; }, 10s);
    }
    FakePeerConnection* WaitForLibraryConnection() {
        FakePeerConnection* made = nullptr;
        WaitUntil([&] { return (made = library->Last()) != nullptr; }, 10s);
        return made;
    }
};

TEST_F(ConnectionTest, IncomingOfferWaitsForAcceptAndEveryCopyIsAcknowledged) {
    const std::string offer = WebRtcBlob(1, 1, kRemote, "{\"sdp\":\"v=0\"}", kSelf);
    net->transport->OnSignalMessage(kPeer, offer);
    auto request = net->Next(qvnMessage_Notification_Networking_PeerConnectRequest);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->GetNetworkingPeer()->id_, kPeer);
    ASSERT_NE(Data(), nullptr);
    EXPECT_EQ(Data()->GetState(), kStateWaitAccept);
    ASSERT_TRUE(WaitForAcks(1, 1));

    // A copy: acknowledged again, no second request, nothing applied yet.
    net->transport->OnSignalMessage(kPeer, offer);
    ASSERT_TRUE(WaitForAcks(1, 2));
    EXPECT_EQ(net->Next(qvnMessage_Notification_Networking_PeerConnectRequest, 300ms), nullptr);
    EXPECT_EQ(library->Made(), 0u);

    // The ack names our connection and the one it answers.
    const Json::Value ack = server.BlobsOfType(2).front().json;
    EXPECT_EQ(ack["connection_seq"].asUInt64(), 0u);
    EXPECT_EQ(ack["connection_epoch"].asUInt64(), net->transport->GetCreatedMs());
    EXPECT_EQ(ack["expected_id_epoch"].asUInt64(), kRemote.epoch);
    EXPECT_EQ(ack["expected_id_seq"].asUInt64(), kRemote.seq);

    // Accepted: TURN, then the library connection answering the queued offer.
    net->transport->Accept(kPeer);
    FakePeerConnection* pc = WaitForLibraryConnection();
    ASSERT_NE(pc, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return pc->Applied().size() == 1; }, 10s));
    EXPECT_EQ(server.TurnCalls(), 1);
    {
        std::lock_guard<std::mutex> lock(pc->mutex);
        EXPECT_EQ(pc->iceServers,
                  (std::vector<std::string>{"stun:127.0.0.1:3478",
                                            "turn:127.0.0.1:3478?transport=udp u"}));
        EXPECT_TRUE(pc->channels.empty());  // the offerer opens the channels
    }
    EXPECT_EQ(pc->offers.load(), 0);
    EXPECT_EQ(pc->Applied()[0], std::make_pair(1, std::string("{\"sdp\":\"v=0\"}")));

    // A third copy after applying: acknowledged, not applied twice.
    net->transport->OnSignalMessage(kPeer, offer);
    ASSERT_TRUE(WaitForAcks(1, 3));
    EXPECT_EQ(pc->Applied().size(), 1u);

    // A second description is skipped; candidates still pass.
    net->transport->OnSignalMessage(kPeer, WebRtcBlob(2, 2, kRemote, "late answer"));
    net->transport->OnSignalMessage(kPeer, WebRtcBlob(3, 3, kRemote, "cand"));
    ASSERT_TRUE(WaitForAcks(3, 1));
    ASSERT_EQ(pc->Applied().size(), 2u);
    EXPECT_EQ(pc->Applied()[1].first, 3);

    // Our answer goes out with our ids, the peer named, and is resent until acknowledged.
    pc->callbacks->OnLocalSignal(2, "{\"sdp\":\"answer\"}");
    ASSERT_TRUE(WaitUntil([&] { return server.BlobsOfType(1).size() >= 1; }, 10s));
    const Json::Value answer = server.BlobsOfType(1).front().json;
    EXPECT_EQ(answer["webrtc_type"].asInt(), 2);
    EXPECT_EQ(answer["peer"].asUInt64(), kPeer);
    EXPECT_EQ(answer["expected_id_seq"].asUInt64(), kRemote.seq);
    EXPECT_FALSE(answer.isMember("internal"));

    // Connected, both app channels open: the host hears Connected (it accepted).
    pc->callbacks->OnIceConnectionStateChange(2);
    EXPECT_EQ(Data()->GetState(), kStateConnected);
    EXPECT_TRUE(net->transport->IsConnected(kPeer));
    pc->callbacks->OnChannelStateChange(1, 1);
    pc->callbacks->OnChannelStateChange(2, 1);
    auto connected = net->Next(qvnMessage_Notification_Networking_ConnectionStateChange);
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(connected->GetNetworkingPeer()->state_, qvnPeerConnectionState_Connected);

    // ICE lost: back to CONNECTING, same library connection.
    pc->callbacks->OnIceConnectionStateChange(5);
    EXPECT_EQ(Data()->GetState(), kStateConnecting);
    EXPECT_EQ(library->Live(), 1u);

    // The host closes: Closed for the host, one close message for the peer.
    net->transport->Close(kPeer);
    auto closed = net->Next(qvnMessage_Notification_Networking_ConnectionStateChange);
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(closed->GetNetworkingPeer()->state_, qvnPeerConnectionState_Closed);
    ASSERT_TRUE(WaitUntil([&] { return server.BlobsOfType(3).size() == 1; }, 10s));
    EXPECT_FALSE(server.BlobsOfType(3).front().json.isMember("expected_id_epoch"));
    EXPECT_TRUE(WaitUntil([&] { return library->Live() == 0; }, 10s));
}

TEST_F(ConnectionTest, OlderRemoteIdsAreIgnoredAndANewerOneReplacesTheConnection) {
    LogCapture log;
    net->transport->OnSignalMessage(kPeer, WebRtcBlob(1, 1, kRemote, "offer"));
    ASSERT_TRUE(WaitForAcks(1, 1));
    std::shared_ptr<BaseConnection> first = Data();
    ASSERT_NE(first, nullptr);

    // Older: ignored, not acknowledged.
    net->transport->OnSignalMessage(kPeer, WebRtcBlob(2, 1, {kRemote.epoch, 2}, "old"));
    EXPECT_TRUE(log.Contains("Peer 100:data: Mismatch action: 1"));
    // A close of an older connection is ignored too.
    CloseConnectionSignalMessage oldClose;
    oldClose.connectionId = ConnectionId{kRemote.epoch, 1};
    net->transport->OnSignalMessage(kPeer, WriteJsonCompact(oldClose.Write()));
    EXPECT_TRUE(
        log.Contains("Peer 100:data: Ignoring a close signal message due to connection version "
                     "mismatch"));
    EXPECT_EQ(Data(), first);

    // Newer, same epoch: the connection goes, nothing is sent to the peer.
    const std::string newer = WebRtcBlob(3, 1, {kRemote.epoch, 4}, "new");
    net->transport->OnSignalMessage(kPeer, newer);
    EXPECT_TRUE(log.Contains("Destroying the old connection"));
    EXPECT_EQ(Data(), nullptr);
    EXPECT_EQ(AcksFor(2), 0u);
    EXPECT_EQ(AcksFor(3), 0u);

    // The peer's resend makes a fresh connection with a higher seq.
    net->transport->OnSignalMessage(kPeer, newer);
    ASSERT_TRUE(WaitForAcks(3, 1));
    ASSERT_NE(Data(), nullptr);
    EXPECT_EQ(Data()->GetLocalId().seq, 1u);
    EXPECT_EQ(net->transport->GetRemoteConnectionId(kPeer, 1)->seq, 4u);

    // A peer that expects a newer local connection than ours replaces it as well.
    WebRtcSignalMessage expects;
    expects.connectionId = ConnectionId{9000, 0};
    expects.expectedId = ConnectionId{net->transport->GetCreatedMs(), 5};
    expects.id = 9;
    expects.webrtcType = 3;
    net->transport->OnSignalMessage(77, WriteJsonCompact(expects.Write()));
    EXPECT_TRUE(
        log.Contains("Peer 77:data: Local connection seqno is 2, but remote peer expects it to be "
                     "at least 5"));
    EXPECT_EQ(Data(77), nullptr);
}

TEST_F(ConnectionTest, AFirstMessageOfAnOldRemoteConnectionIsAcknowledgedAndDropped) {
    LogCapture log;
    net->transport->OnSignalMessage(kPeer, WebRtcBlob(1, 1, kRemote, "offer"));
    ASSERT_TRUE(WaitForAcks(1, 1));
    // The remote closes; its late resend reaches a fresh connection and is dropped there.
    CloseConnectionSignalMessage close;
    close.connectionId = kRemote;
    net->transport->OnSignalMessage(kPeer, WriteJsonCompact(close.Write()));
    EXPECT_EQ(Data(), nullptr);
    net->transport->OnSignalMessage(kPeer, WebRtcBlob(2, 3, kRemote, "late"));
    ASSERT_TRUE(WaitForAcks(2, 1));
    EXPECT_TRUE(
        log.Contains("Peer 100:data: Ignoring the first signal message because its connection "
                     "sequence number is old (3 vs 3)"));
    ASSERT_NE(Data(), nullptr);
    EXPECT_EQ(Data()->GetState(), kStateInitialized);
}

TEST_F(ConnectionTest, OfferCollisionTheLowerUserKeepsItsOffer) {
    LogCapture log;
    // We (5) are lower than the peer (100): our offer stands.
    net->transport->Connect(kPeer);
    FakePeerConnection* pc = WaitForLibraryConnection();
    ASSERT_NE(pc, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return pc->offers.load() == 1; }, 10s));
    {
        std::lock_guard<std::mutex> lock(pc->mutex);
        EXPECT_EQ(pc->channels, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {2, 2}, {3, 1}}));
    }
    net->transport->OnSignalMessage(kPeer, WebRtcBlob(1, 1, kRemote, "their offer", kSelf));
    ASSERT_TRUE(WaitForAcks(1, 1));
    EXPECT_TRUE(log.Contains("Peer 100:data: Offer collision: using local offer"));
    EXPECT_TRUE(pc->Applied().empty());
    EXPECT_EQ(pc->yields.load(), 0);

    // Against a lower peer (2) we yield: the peer's offer is answered.
    net->transport->Connect(2);
    FakePeerConnection* pc2 = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            pc2 = library->Last();
            return pc2 != pc && pc2 != nullptr && pc2->offers.load() == 1;
        },
        10s));
    pc2->callbacks->OnLocalSignal(1, "our offer");
    ASSERT_TRUE(WaitUntil([&] { return !server.BlobsOfType(1).empty(); }, 10s));
    net->transport->OnSignalMessage(2, WebRtcBlob(1, 1, kRemote, "their offer", kSelf));
    ASSERT_TRUE(WaitUntil([&] { return pc2->Applied().size() == 1; }, 10s));
    EXPECT_TRUE(log.Contains("Peer 2:data: Offer collision: using peer's offer"));
    EXPECT_EQ(pc2->yields.load(), 1);
    EXPECT_EQ(pc2->Applied()[0].second, "their offer");
}

TEST_F(ConnectionTest, UnacceptedAndUnconnectedConnectionsTimeOutOnTheClock) {
    net->transport->OnSignalMessage(kPeer, WebRtcBlob(1, 1, kRemote, "offer"));
    ASSERT_NE(net->Next(qvnMessage_Notification_Networking_PeerConnectRequest), nullptr);
    net->transport->Connect(200);  // used by the host, never connects
    FakeClockNow() += 15000;
    net->transport->SweepStaleConnections();
    EXPECT_NE(Data(), nullptr);  // not yet: exactly 15000 ms
    FakeClockNow() += 1;
    net->transport->SweepStaleConnections();
    EXPECT_EQ(Data(), nullptr);
    EXPECT_EQ(Data(200), nullptr);
    // Only the connection the host used is reported.
    auto timeout = net->Next(qvnMessage_Notification_Networking_ConnectionStateChange);
    ASSERT_NE(timeout, nullptr);
    EXPECT_EQ(timeout->GetNetworkingPeer()->id_, 200u);
    EXPECT_EQ(timeout->GetNetworkingPeer()->state_, qvnPeerConnectionState_Timeout);
    EXPECT_EQ(net->Next(qvnMessage_Notification_Networking_ConnectionStateChange, 200ms), nullptr);
    bool event = false;
    for (auto& e : net->platform->PlatformEvents()) {
        if (e.type != "networking_connection_state_change") continue;
        event = true;
        EXPECT_EQ(e.items,
                  (std::vector<std::pair<std::string, std::string>>{
                      {"peer", "200"}, {"type", "data"}, {"state", "qvnPeerState_Timeout"}}));
    }
    EXPECT_TRUE(event);
    EXPECT_TRUE(server.BlobsOfType(3).empty());  // the system's removals send nothing
}

TEST_F(ConnectionTest, InternalSignalsAreAutoAcceptedOnlyFromKnownPeers) {
    net->transport->OnSignalMessage(kPeer, WebRtcBlob(1, 1, kRemote, "ping offer", kSelf, true));
    ASSERT_NE(net->Next(qvnMessage_Notification_Networking_PeerConnectRequest), nullptr);
    EXPECT_EQ(Data()->GetState(), kStateWaitAccept);

    net->transport->SetKnownPeerCheck([](uint64_t peer) { return peer == 300; });
    net->transport->OnSignalMessage(300, WebRtcBlob(1, 1, kRemote, "ping offer", kSelf, true));
    ASSERT_TRUE(WaitUntil([&] { return library->Made() == 1; }, 10s));
    EXPECT_NE(Data(300)->GetState(), kStateWaitAccept);
    EXPECT_EQ(net->Next(qvnMessage_Notification_Networking_PeerConnectRequest, 300ms), nullptr);
}

TEST_F(ConnectionTest, TransportBookkeeping) {
    LogCapture log;
    EXPECT_EQ(net->transport->ReadPacket(), nullptr);
    net->transport->Close(kPeer);  // nothing to close
    EXPECT_EQ(Data(), nullptr);

    net->transport->Connect(kPeer);
    auto first = Data();
    net->transport->Connect(kPeer);
    EXPECT_EQ(Data(), first);
    net->transport->Close(kPeer);
    net->transport->Connect(kPeer);
    EXPECT_GT(Data()->GetLocalId().seq, first->GetLocalId().seq);

    // Blobs that do not parse (a close without a connection id among them) make no connection.
    net->transport->OnSignalMessage(400, "{\"message_type\":1}");
    net->transport->OnSignalMessage(400, "not json");
    CloseConnectionSignalMessage voice;
    voice.connectionType = kConnectionTypeVoice;
    net->transport->OnSignalMessage(400, WriteJsonCompact(voice.Write()));
    EXPECT_EQ(Data(400), nullptr);
    EXPECT_EQ(net->transport->FindConnection(400, kConnectionTypeVoice), nullptr);

    // Peer 0 is reported, and served all the same; the blob itself stays out of the event.
    net->transport->OnSignalMessage(0, WebRtcBlob(1, 1, kRemote, "secret sdp"));
    EXPECT_NE(Data(0), nullptr);
    bool event = false;
    for (auto& e : net->platform->PlatformEvents()) {
        if (e.type != "networking_invalid_peer") continue;
        event = true;
        ASSERT_EQ(e.items.size(), 4u);
        EXPECT_EQ(e.items[0], std::make_pair(std::string("peer_id"), std::string("0")));
        EXPECT_EQ(e.items[1].second, "data");
        EXPECT_EQ(e.items[2].second, "QVN::Platform::P2PNetworkTransport::OnSignalMessage");
        EXPECT_EQ(e.items[3].second.find("secret"), std::string::npos);
    }
    EXPECT_TRUE(event);
    // Room operations outside a room.
    EXPECT_FALSE(net->transport->AcceptForRoom());
    EXPECT_FALSE(net->transport->SendToRoom(1, "x", 1));
    net->transport->CloseForRoom();
    EXPECT_TRUE(log.Contains("AcceptForRoom() failed: not in a room"));
    EXPECT_TRUE(log.Contains("SendToRoom() failed: not in a room"));
    EXPECT_TRUE(log.Contains("CloseForRoom() failed: not in a room"));
    // No SDP text reaches the log.
    for (auto& line : log.Lines()) EXPECT_EQ(line.text.find("secret sdp"), std::string::npos);
}

// A connected data connection with both app channels and the ping channel open.
struct ChannelTest : ConnectionTest {
    void OpenAll(FakePeerConnection* pc) {
        pc->callbacks->OnIceConnectionStateChange(2);
        for (int channel : {1, 2, 3}) pc->callbacks->OnChannelStateChange(channel, 1);
    }
    // Returns once every send task posted before has run.
    void SyncRunner() {
        std::promise<void> done;
        net->transport->GetRunner()->Run([&] { done.set_value(); });
        done.get_future().wait();
    }
    // An offer the host has not answered, whose library connection a ping (system traffic)
    // made and opened without using the connection; null when none was made.
    FakePeerConnection* OpenedByAPingOnly() {
        net->transport->OnSignalMessage(kPeer, WebRtcBlob(1, 1, kRemote, "offer"));
        if (!net->Next(qvnMessage_Notification_Networking_PeerConnectRequest)) return nullptr;
        std::static_pointer_cast<DataConnection>(Data())->Ping([](uint64_t, int64_t) {});
        FakePeerConnection* pc = WaitForLibraryConnection();
        if (pc) OpenAll(pc);
        return pc;
    }
};

TEST_F(ChannelTest, ReliablePacketsWaitForTheChannelsUnreliableOnesAreRefused) {
    EXPECT_FALSE(net->transport->SendPacket(kPeer, 3, "u-0", 0));
    EXPECT_TRUE(net->transport->SendPacket(kPeer, 3, "r-1", 1));
    EXPECT_TRUE(net->transport->SendPacket(kPeer, 3, "r-2", 1));
    FakePeerConnection* pc = WaitForLibraryConnection();
    ASSERT_NE(pc, nullptr);
    SyncRunner();  // the early packets wait in the queue
    OpenAll(pc);
    // They go out when the channels open, without waiting for the host's next send.
    ASSERT_TRUE(WaitUntil([&] { return pc->Sent().size() == 2; }, 10s));
    EXPECT_TRUE(net->transport->SendPacket(kPeer, 3, "r-3", 1));
    EXPECT_TRUE(net->transport->SendPacket(kPeer, 3, "u-4", 0));
    ASSERT_TRUE(WaitUntil([&] { return pc->Sent().size() == 4; }, 10s));
    EXPECT_EQ(pc->Sent(), (std::vector<std::pair<int32_t, std::string>>{
                              {2, "r-1"}, {2, "r-2"}, {2, "r-3"}, {1, "u-4"}}));
    auto connected = net->Next(qvnMessage_Notification_Networking_ConnectionStateChange);
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(connected->GetNetworkingPeer()->state_, qvnPeerConnectionState_Connected);
}

TEST_F(ChannelTest, PacketsOfAnUnusedConnectionAreHeldUntilTheHostAccepts) {
    FakePeerConnection* pc = OpenedByAPingOnly();
    ASSERT_NE(pc, nullptr);
    pc->callbacks->OnChannelData(2, reinterpret_cast<const uint8_t*>("a"), 1);
    pc->callbacks->OnChannelData(1, reinterpret_cast<const uint8_t*>("b"), 1);
    EXPECT_EQ(net->transport->ReadPacket(), nullptr);
    // The first data announces the peer once more; later data does not.
    ASSERT_NE(net->Next(qvnMessage_Notification_Networking_PeerConnectRequest), nullptr);
    EXPECT_EQ(net->Next(qvnMessage_Notification_Networking_PeerConnectRequest, 200ms), nullptr);

    net->transport->Accept(kPeer);
    auto a = net->transport->ReadPacket();
    auto b = net->transport->ReadPacket();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->bytes, "a");
    EXPECT_EQ(a->sendPolicy, 1);
    EXPECT_EQ(a->senderId, kPeer);
    EXPECT_EQ(b->bytes, "b");
    EXPECT_EQ(b->sendPolicy, 0);
    EXPECT_EQ(net->transport->ReadPacket(), nullptr);
}

TEST_F(ChannelTest, PingPacketsRepliesAndMalformedOnes) {
    LogCapture log;
    std::atomic<int64_t> roundTrip{-1};
    std::atomic<int> calls{0};
    net->transport->Ping(kPeer, [&](uint64_t peer, int64_t us) {
        EXPECT_EQ(peer, kPeer);
        roundTrip = us;
        ++calls;
    });
    FakePeerConnection* pc = WaitForLibraryConnection();
    ASSERT_NE(pc, nullptr);
    EXPECT_TRUE(Data()->IsInternal());
    OpenAll(pc);
    // The queued ping went out when channel 3 opened.
    std::string request;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (auto& s : pc->Sent())
                if (s.first == 3) request = s.second;
            return !request.empty();
        },
        10s));
    ASSERT_EQ(request.size(), 17u);
    EXPECT_EQ(request[0], 'p');
    // Its reply, with a send time in the future: at least 1 microsecond is reported.
    std::string reply = request;
    reply[0] = 'P';
    const uint64_t future = 1ull << 62;
    for (int i = 0; i < 8; ++i) reply[9 + i] = static_cast<char>(future >> (8 * i));
    pc->callbacks->OnChannelData(3, reinterpret_cast<const uint8_t*>(reply.data()), 17);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(roundTrip.load(), 1);
    // The same reply again: unknown id now.
    pc->callbacks->OnChannelData(3, reinterpret_cast<const uint8_t*>(reply.data()), 17);
    EXPECT_TRUE(log.Contains("Got a reply for an unexpected packet with id=0"));
    EXPECT_EQ(calls.load(), 1);
    // Short and unknown packets.
    pc->callbacks->OnChannelData(3, reinterpret_cast<const uint8_t*>(reply.data()), 16);
    EXPECT_TRUE(log.Contains("Invalid ping packet received, expected at least 17 bytes"));
    std::string odd = reply;
    odd[0] = 'x';
    pc->callbacks->OnChannelData(3, reinterpret_cast<const uint8_t*>(odd.data()), 17);
    EXPECT_TRUE(log.Contains("Invalid ping packet type byte 0x78"));
    // A peer's request is echoed with 'P'.
    std::string theirs = request;
    theirs[1] = 9;
    pc->callbacks->OnChannelData(3, reinterpret_cast<const uint8_t*>(theirs.data()), 17);
    ASSERT_TRUE(WaitUntil([&] { return pc->Sent().back().second[0] == 'P'; }, 10s));
    EXPECT_EQ(pc->Sent().back().second.substr(1), theirs.substr(1));
    // Unknown channel.
    pc->callbacks->OnChannelData(9, reinterpret_cast<const uint8_t*>("z"), 1);
    EXPECT_TRUE(log.Contains("Ignoring unknown channel with id=9"));
    // A ping connection stays invisible to the host.
    EXPECT_EQ(net->Next(qvnMessage_Notification_Networking_ConnectionStateChange, 200ms), nullptr);
}

TEST_F(ChannelTest, StalePingsAreAnsweredWithZero) {
    std::atomic<int> zeros{0};
    net->transport->Ping(kPeer, [&](uint64_t, int64_t us) {
        if (us == 0) ++zeros;
    });
    FakePeerConnection* pc = WaitForLibraryConnection();
    ASSERT_NE(pc, nullptr);
    OpenAll(pc);
    auto data = std::static_pointer_cast<DataConnection>(Data());
    data->GetPingChannel().ExpireStale(FakeClock() + 30000);
    EXPECT_EQ(zeros.load(), 0);
    data->GetPingChannel().ExpireStale(FakeClock() + 30001);
    EXPECT_EQ(zeros.load(), 1);
}

TEST_F(ConnectionTest, PingRequestOfAnUnreachablePeerPostsOneZeroResult) {
    const qvnRequest id = net->context->ProcessRequest(std::make_unique<PingRequest>(kPeer));
    auto result = net->Next(qvnMessage_Notification_Networking_PingResult, 9s);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetRequestID(), id);
    EXPECT_EQ(result->GetPingResult()->id_, kPeer);
    EXPECT_EQ(result->GetPingResult()->ping_time_usec_, 0);
    EXPECT_EQ(net->Next(qvnMessage_Notification_Networking_PingResult, 300ms), nullptr);
}

// --- the peer's signals reaching the library --------------------------------------------------

TEST_F(ConnectionTest, ASignalTheLibraryRefusesDoesNotCostTheRestOfItsBatch) {
    LogCapture log;
    net->transport->OnSignalMessage(kPeer, WebRtcBlob(1, 1, kRemote, "offer"));
    net->transport->OnSignalMessage(kPeer,
                                    WebRtcBlob(2, 3, kRemote, FakePeerConnection::kThrowingSignal));
    net->transport->OnSignalMessage(kPeer, WebRtcBlob(3, 3, kRemote, "candidate"));
    ASSERT_TRUE(WaitForAcks(3, 1));
    // Accepted: the three queued signals go to the library in one batch.
    net->transport->Accept(kPeer);
    FakePeerConnection* pc = WaitForLibraryConnection();
    ASSERT_NE(pc, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return pc->Applied().size() == 3; }, 10s));
    EXPECT_EQ(pc->Applied()[2], std::make_pair(3, std::string("candidate")));
    EXPECT_TRUE(log.Contains(
        "Peer 100:data: Applying a WebRTC signal message of type 3 failed: a refused signal"));
    // And on a connection that exists: the refused one alone is lost.
    net->transport->OnSignalMessage(kPeer,
                                    WebRtcBlob(4, 3, kRemote, FakePeerConnection::kThrowingSignal));
    net->transport->OnSignalMessage(kPeer, WebRtcBlob(5, 3, kRemote, "another"));
    ASSERT_TRUE(WaitUntil([&] { return pc->Applied().size() == 5; }, 10s));
    EXPECT_EQ(pc->Applied()[4].second, "another");
}

// --- time-outs, idleness and ICE ----------------------------------------------------------------

TEST_F(ConnectionTest, EveryStateChangeRestartsTheTimeOutClock) {
    net->transport->OnSignalMessage(kPeer, WebRtcBlob(1, 1, kRemote, "offer"));
    ASSERT_NE(net->Next(qvnMessage_Notification_Networking_PeerConnectRequest), nullptr);
    // Accepted late: the clock starts again at the accept.
    FakeClockNow() += 10000;
    net->transport->Accept(kPeer);
    FakePeerConnection* pc = WaitForLibraryConnection();
    ASSERT_NE(pc, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Data()->GetState() == kStateConnecting; }, 10s));
    FakeClockNow() += 10000;
    net->transport->SweepStaleConnections();
    ASSERT_NE(Data(), nullptr);
    // Connected for a while, then back to CONNECTING: the clock starts at the drop.
    pc->callbacks->OnIceConnectionStateChange(2);
    FakeClockNow() += 30000;
    net->transport->SweepStaleConnections();
    ASSERT_NE(Data(), nullptr);
    pc->callbacks->OnIceConnectionStateChange(5);
    FakeClockNow() += 15000;
    net->transport->SweepStaleConnections();
    ASSERT_NE(Data(), nullptr);
    FakeClockNow() += 1;
    net->transport->SweepStaleConnections();
    EXPECT_EQ(Data(), nullptr);
}

TEST_F(ConnectionTest, IceFailedOrClosedEndsTheConnectionAtOnce) {
    LogCapture log;
    size_t made = 0;
    for (int32_t ice : {4, 6}) {
        SCOPED_TRACE(ice);
        const uint64_t peer = 300 + ice;
        net->transport->Connect(peer);
        ASSERT_TRUE(WaitUntil([&] { return library->Made() == made + 1; }, 10s));
        ++made;
        FakePeerConnection* pc = library->Last();
        pc->callbacks->OnIceConnectionStateChange(2);
        pc->callbacks->OnIceConnectionStateChange(ice);
        EXPECT_EQ(Data(peer), nullptr);
        auto closed = net->Next(qvnMessage_Notification_Networking_ConnectionStateChange);
        ASSERT_NE(closed, nullptr);
        EXPECT_EQ(closed->GetNetworkingPeer()->id_, peer);
        EXPECT_EQ(closed->GetNetworkingPeer()->state_, qvnPeerConnectionState_Closed);
    }
    EXPECT_TRUE(
        log.Contains("Peer 304:data: Destroying the underlying connection; ICE state: failed"));
    EXPECT_TRUE(
        log.Contains("Peer 306:data: Destroying the underlying connection; ICE state: closed"));
    EXPECT_TRUE(server.BlobsOfType(3).empty());  // the system's removals send nothing
}

TEST_F(ChannelTest, AConnectionWithoutTrafficIsClosedAsIdle) {
    net->transport->Connect(kPeer);
    FakePeerConnection* pc = WaitForLibraryConnection();
    ASSERT_NE(pc, nullptr);
    OpenAll(pc);
    const uint64_t connectedAt = FakeClock();
    // Traffic 30 s in keeps the app channels busy for their idle time from then on.
    FakeClockNow() += 30000;
    pc->callbacks->OnChannelData(2, reinterpret_cast<const uint8_t*>("x"), 1);
    FakeClockNow() = connectedAt + DataConnection::kIdleAfterMs + 1;
    net->transport->SweepStaleConnections();
    ASSERT_NE(Data(), nullptr);
    FakeClockNow() = connectedAt + 30000 + AppChannelHandler::kIdleTimeoutMs;
    net->transport->SweepStaleConnections();
    ASSERT_NE(Data(), nullptr);
    FakeClockNow() += 1;
    net->transport->SweepStaleConnections();
    EXPECT_EQ(Data(), nullptr);
    auto connected = net->Next(qvnMessage_Notification_Networking_ConnectionStateChange);
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(connected->GetNetworkingPeer()->state_, qvnPeerConnectionState_Connected);
    auto closed = net->Next(qvnMessage_Notification_Networking_ConnectionStateChange);
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(closed->GetNetworkingPeer()->state_, qvnPeerConnectionState_Closed);
}

// --- connection ids and offers ------------------------------------------------------------------

TEST_F(ConnectionTest, ARestartedPeerReplacesTheConnectionAtOnceOrOnceAConnectedOneDrops) {
    LogCapture log;
    // Not connected: a message of the peer's newer epoch (even with a lower seq) replaces it.
    net->transport->OnSignalMessage(kPeer, WebRtcBlob(1, 1, kRemote, "offer"));
    ASSERT_TRUE(WaitForAcks(1, 1));
    ASSERT_NE(Data(), nullptr);
    net->transport->OnSignalMessage(kPeer, WebRtcBlob(1, 1, {kRemote.epoch + 1, 0}, "offer"));
    EXPECT_TRUE(log.Contains("Peer 100:data: Mismatch action: 2"));
    EXPECT_EQ(Data(), nullptr);

    // Connected: the connection stays, and goes when it loses ICE instead of reconnecting.
    constexpr uint64_t kOther = 300;
    net->transport->Connect(kOther);
    FakePeerConnection* pc = WaitForLibraryConnection();
    ASSERT_NE(pc, nullptr);
    net->transport->OnSignalMessage(kOther, WebRtcBlob(1, 2, kRemote, "answer", kSelf));
    ASSERT_TRUE(WaitForAcks(1, 1, kOther));
    pc->callbacks->OnIceConnectionStateChange(2);
    ASSERT_EQ(Data(kOther)->GetState(), kStateConnected);
    net->transport->OnSignalMessage(kOther, WebRtcBlob(1, 1, {kRemote.epoch + 1, 0}, "offer"));
    EXPECT_TRUE(log.Contains("Peer 300:data: Mismatch action: 3"));
    ASSERT_NE(Data(kOther), nullptr);
    pc->callbacks->OnIceConnectionStateChange(5);
    EXPECT_EQ(Data(kOther), nullptr);
    EXPECT_TRUE(
        log.Contains("Peer 300:data: Destroying the underlying connection because it's no longer "
                     "connected and destroy on disconnect is set"));
}

TEST_F(ConnectionTest, AnAnswerEndsTheLocalOfferSoALaterOfferIsNoCollision) {
    LogCapture log;
    // Peer 2 is lower than us: in a collision this side would yield.
    constexpr uint64_t kLower = 2;
    net->transport->Connect(kLower);
    FakePeerConnection* pc = WaitForLibraryConnection();
    ASSERT_NE(pc, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return pc->offers.load() == 1; }, 10s));
    net->transport->OnSignalMessage(kLower, WebRtcBlob(1, 2, kRemote, "answer", kSelf));
    ASSERT_TRUE(WaitForAcks(1, 1, kLower));
    ASSERT_EQ(Data(kLower)->GetState(), kStateConnecting);
    // The peer renegotiates before ICE is up.
    net->transport->OnSignalMessage(kLower, WebRtcBlob(2, 1, kRemote, "new offer", kSelf));
    ASSERT_TRUE(WaitForAcks(2, 1, kLower));
    EXPECT_EQ(pc->yields.load(), 0);
    EXPECT_FALSE(log.Contains("Offer collision"));
}

// --- packets held for the host ------------------------------------------------------------------

TEST_F(ChannelTest, PacketsHeldBeforeTheHostTakesTheConnectionAreBoundedOldestFirst) {
    LogCapture log;
    FakePeerConnection* pc = OpenedByAPingOnly();
    ASSERT_NE(pc, nullptr);
    auto deliver = [&](const std::string& bytes) {
        pc->callbacks->OnChannelData(2, reinterpret_cast<const uint8_t*>(bytes.data()),
                                     bytes.size());
    };
    // Small packets: the count bound.
    const size_t small = AppChannelHandler::kMaxHeldPackets + 10;
    for (size_t i = 0; i < small; ++i) deliver("s" + std::to_string(i));
    EXPECT_TRUE(
        log.Contains("Peer 100: more than 4096 packets or 4194304 bytes arrived before "
                     "the host took the connection; dropping the oldest"));
    // Large ones: the byte bound (every small one goes first).
    const size_t largeSize = 16 * 1024;
    const size_t large = AppChannelHandler::kMaxHeldBytes / largeSize + 44;
    for (size_t i = 0; i < large; ++i) {
        std::string bytes(largeSize, 'L');
        bytes.replace(0, std::to_string(i).size(), std::to_string(i));
        deliver(bytes);
    }
    net->transport->Accept(kPeer);
    std::vector<std::unique_ptr<Packet>> read;
    while (auto packet = net->transport->ReadPacket()) read.push_back(std::move(packet));
    const size_t kept = AppChannelHandler::kMaxHeldBytes / largeSize;
    ASSERT_EQ(read.size(), kept);
    EXPECT_EQ(read.front()->bytes.substr(0, 2), "44");
    EXPECT_EQ(read.back()->bytes.substr(0, 3), std::to_string(large - 1));
    EXPECT_TRUE(log.Contains("Peer 100: " + std::to_string(small + large - kept) +
                             " packets that arrived before the host took the connection were "
                             "dropped"));
    // Once taken, packets are not held back.
    deliver("after");
    auto after = net->transport->ReadPacket();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->bytes, "after");
}

// --- the current room ---------------------------------------------------------------------------

struct RoomTest : ChannelTest {
    void JoinRoom(uint64_t roomId, std::initializer_list<uint64_t> members) {
        Room room;
        room.id_ = roomId;
        room.version_ = 1;
        room.has_users_ = true;
        for (uint64_t member : members) {
            User user;
            user.id_ = member;
            room.users_.data_.push_back(user);
        }
        net->context->GetRoomManager()->UpdateRoom(room, 1, qvnMessage_Room_Join);
        ASSERT_NE(net->context->GetRoomManager()->GetCurrentRoomState(), nullptr);
    }
};

TEST_F(RoomTest, AcceptSendAndCloseForTheCurrentRoom) {
    LogCapture log;
    JoinRoom(77, {kSelf, 100, 200, 400});
    // Before AcceptForRoom a member waits for the host like anyone.
    net->transport->OnSignalMessage(100, WebRtcBlob(1, 1, kRemote, "offer"));
    ASSERT_TRUE(WaitForAcks(1, 1, 100));
    EXPECT_EQ(Data(100)->GetState(), kStateWaitAccept);
    EXPECT_FALSE(net->transport->ShouldAutoAccept(100, kConnectionTypeData));

    // AcceptForRoom accepts the waiting member; later members are accepted automatically, for
    // data connections only; others still wait.
    EXPECT_TRUE(net->transport->AcceptForRoom());
    EXPECT_NE(Data(100)->GetState(), kStateWaitAccept);
    EXPECT_TRUE(net->transport->ShouldAutoAccept(200, kConnectionTypeData));
    EXPECT_FALSE(net->transport->ShouldAutoAccept(200, kConnectionTypeVoice));
    EXPECT_FALSE(net->transport->ShouldAutoAccept(300, kConnectionTypeData));
    net->transport->OnSignalMessage(200, WebRtcBlob(1, 1, kRemote, "offer"));
    ASSERT_TRUE(WaitForAcks(1, 1, 200));
    EXPECT_TRUE(log.Contains("Peer 200:data: Accepting connection automatically"));
    EXPECT_NE(Data(200)->GetState(), kStateWaitAccept);
    net->transport->OnSignalMessage(300, WebRtcBlob(1, 1, kRemote, "offer"));
    ASSERT_TRUE(WaitForAcks(1, 1, 300));
    EXPECT_EQ(Data(300)->GetState(), kStateWaitAccept);

    // SendToRoom: every member but this user, connecting those not yet connected.
    EXPECT_TRUE(net->transport->SendToRoom(3, "r-1", 1));
    EXPECT_EQ(Data(kSelf), nullptr);
    ASSERT_NE(Data(400), nullptr);
    EXPECT_NE(Data(400)->GetState(), kStateInitialized);

    // CloseForRoom: the members' data connections go (each told), voice and others stay.
    net->transport->StartVoip(100);
    net->transport->CloseForRoom();
    for (uint64_t member : {100, 200, 400}) EXPECT_EQ(Data(member), nullptr) << member;
    EXPECT_NE(Data(300), nullptr);
    EXPECT_NE(net->transport->FindConnection(100, kConnectionTypeVoice), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return server.BlobsOfType(3).size() == 3; }, 10s));
    std::set<uint64_t> told;
    for (auto& blob : server.BlobsOfType(3)) told.insert(blob.to);
    EXPECT_EQ(told, (std::set<uint64_t>{100, 200, 400}));
}

}  // namespace
