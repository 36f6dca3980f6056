// The transport under threads: host calls, incoming signalling, library callbacks and sweeps at
// once, against a scripted library connection. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "../netfixture.h"
#include "networking/dataconnection.h"

using namespace NetTest;

namespace {

// Six threads share four peers, 100 to 103: three for host calls, one for signals, one for library
// callbacks and one for sweeps. Few peers make the threads meet on the same connections.
TEST(TransportThreads, HostCallsSignalsCallbacksAndSweepsAtOnce) {
    // Set before this test starts its threads, since changing the environment while another thread
    // reads it is a data race.
    setenv("QVN_STUN_HOST", "127.0.0.1", 1);
    SignalServer server;
    auto library = std::make_shared<FakeLibrary>();
    {
        // The inner scope destroys the context before the library's live connections are counted.
        NetContext net(5, server.BaseUrl(), library);
        P2PNetworkTransport* transport = net.transport;
        std::atomic<bool> stop{false};
        std::atomic<uint64_t> read{0};
        std::vector<std::thread> threads;

        // Host: connect, send, close, read, ping.
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 200; ++i) {
                    // At i = 0 the three threads use peers 100, 101 and 102, then each moves on by
                    // one.
                    const uint64_t peer = 100 + (i + t) % 4;
                    transport->Connect(peer);
                    transport->SendPacket(peer, 3, "abc", i % 2);
                    if (i % 17 == 0) transport->Close(peer);
                    if (i % 5 == 0) transport->Ping(peer, [](uint64_t, int64_t) {});
                    if (transport->ReadPacket()) ++read;
                    transport->IsConnected(peer);
                }
            });
        }
        // Push: signals for the same peers, with growing remote ids.
        threads.emplace_back([&] {
            for (uint64_t i = 0; i < 200; ++i) {
                const uint64_t peer = 100 + i % 4;
                // The remote seq is i / 50: 0 for the first 50 signals, 3 for the last 50. Each
                // step makes the peer's existing connection outdated.
                transport->OnSignalMessage(peer, WebRtcBlob(i + 1, 3, {1, i / 50}, "cand"));
            }
        });
        // Library: callbacks on whatever connection is current.
        threads.emplace_back([&] {
            for (int round = 0; round < 300 && !stop.load(); ++round) {
                for (uint64_t peer = 100; peer < 104; ++peer) {
                    // The shared pointer keeps the connection alive through these callbacks even
                    // if a host thread closes it meanwhile. The cast relies on the lookup asking
                    // for the data type.
                    auto connection = std::static_pointer_cast<DataConnection>(
                        transport->FindConnection(peer, kConnectionTypeData));
                    if (!connection) continue;
                    // State 5 reports ICE lost, 2 connected, so connections keep dropping and
                    // recovering.
                    connection->OnIceConnectionStateChange(round % 7 == 0 ? 5 : 2);
                    for (int channel : {1, 2, 3}) connection->OnChannelStateChange(channel, 1);
                    connection->OnChannelData(2, reinterpret_cast<const uint8_t*>("in"), 2);
                    if (round % 50 == 0) connection->OnLocalSignal(3, "candidate");
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        // The timer's work.
        threads.emplace_back([&] {
            while (!stop.load()) {
                transport->SweepStaleConnections();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        // The first four threads do a fixed amount of work. They are joined before stop is set, so
        // the sweep runs until they have finished.
        for (size_t i = 0; i < 4; ++i) threads[i].join();
        stop = true;
        for (size_t i = 4; i < threads.size(); ++i) threads[i].join();
        while (transport->ReadPacket()) ++read;
        // Guards against a run that passes without having made a connection.
        EXPECT_GT(library->Made(), 0u);
        for (uint64_t peer = 100; peer < 104; ++peer) transport->Close(peer);
    }
    // Every library connection went back to the library.
    EXPECT_EQ(library->Live(), 0u);
}

}  // namespace
