// A service whose queue of connections is full: the client waits up to 10 seconds for it, and
// anew each time the service takes a connection, however long that makes the whole wait.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "ipc/ipcpipe.h"
#include "ipc/ipcprotocol.h"
#include "ipc/standin.h"

using namespace IPC;

TEST(IpcHandshakeSlow, BusyServiceIsWaitedForAnewEachTimeItTakesAConnection) {
    QVNTest::IpcDirectory dir;
    PipeListener listener;
    ASSERT_TRUE(listener.listen("WEX_IPC"));
    const sockaddr_un address = QVNTest::UnixAddressOf(listener.path());
    // Fill the queue with connections of other clients.
    std::vector<int> others;
    QVNTest::FillListenQueue(listener.path(), &others);
    ASSERT_FALSE(others.empty());

    // Another client waits first in line, then the client.
    std::atomic<bool> aheadIn{false};
    const int aheadSocket = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    std::thread ahead([&] {
        timeval wait{60, 0};
        setsockopt(aheadSocket, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
        if (connect(aheadSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) ==
            0) {
            aheadIn.store(true);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Client client(nullptr);
    PipeConnectOptions options;
    options.serviceName = "WEX_IPC";
    const auto start = std::chrono::steady_clock::now();
    std::future<ConnectResult> result =
        std::async(std::launch::async, [&] { return client.connect(options); });

    // After 6 s the service takes one connection: the one ahead gets the place.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    const int first = listener.accept(1000);
    EXPECT_GE(first, 0);
    if (first >= 0) close(first);
    EXPECT_TRUE(QVNTest::WaitUntil([&] { return aheadIn.load(); }));
    ahead.join();

    // 12 s in (beyond one wait of 10 s) the service takes everything and serves the handshake
    // of the one connection that sends one.
    std::this_thread::sleep_until(start + std::chrono::seconds(12));
    ASSERT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the client gave up while the service was taking connections";
    // The other clients give up (their connections, taken, end at once).
    for (int s : others) close(s);
    close(aheadSocket);
    bool served = false;
    while (!served) {
        const int s = listener.accept(3000);
        if (s < 0) break;
        auto transport = std::make_shared<Transport>(nullptr);
        served = servePipeHandshake(s, *transport) == kConnectOk;
        transport->close();
        close(s);
    }
    EXPECT_TRUE(served);
    EXPECT_EQ(result.get(), kConnectOk);
}
