// A service that takes the request and never answers: the connect gives up after 10 seconds.

#include <gtest/gtest.h>

#include <chrono>

#include "ipc/ipcprotocol.h"
#include "ipc/standin.h"

using namespace IPC;

TEST(IpcHandshakeSlow, SilentServiceTimesOut) {
    QVNTest::IpcDirectory dir;
    QVNTest::StandinService service(dir, R"({"handshakes": ["silence"]})");
    ASSERT_TRUE(service.Start());
    Client client(nullptr);
    PipeConnectOptions options;
    options.serviceName = "WEX_IPC";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.connect(options), kConnectTimedOut);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(9900));
    EXPECT_LT(waited, std::chrono::seconds(15));
    EXPECT_FALSE(client.isConnected());
}
