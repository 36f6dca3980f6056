// Connecting to the stand-in service in a second process: a good handshake and each way one
// can go wrong, with the result it gives.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <string>

#include "ipc/ipcprotocol.h"
#include "ipc/standin.h"

using namespace IPC;
using QVNTest::IpcDirectory;
using QVNTest::StandinService;

namespace {

class CountingListener : public ClientListener {
public:
    void onDisconnected(Client&) override { count.fetch_add(1); }
    std::atomic<int> count{0};
};

PipeConnectOptions Options() {
    PipeConnectOptions options;
    options.serviceName = "WEX_IPC";
    return options;
}

}  // namespace

TEST(IpcHandshake, ConnectsToTheServiceAndCalls) {
    IpcDirectory dir;
    StandinService service(dir, "{}");
    ASSERT_TRUE(service.Start());
    CountingListener listener;
    auto client = std::make_unique<Client>(&listener);
    EXPECT_FALSE(client->isConnected());
    ASSERT_EQ(client->connect(Options()), kConnectOk);
    EXPECT_TRUE(client->isConnected());
    EXPECT_EQ(client->peerProcessId(), service.pid());
    EXPECT_TRUE(client->createdSharedMemory());
    // The socket lives in the private directory.
    struct stat st {};
    EXPECT_EQ(stat((dir.path() + "/QuivenIPCWEX_IPC").c_str(), &st), 0);
    CallStub toWex;
    toWex.bind(client.get(), "toWex", 0);
    EXPECT_EQ(toWex.call("{}"), kCallOk);
    CallStub unknown;
    unknown.bind(client.get(), "toNobody", 0);
    EXPECT_EQ(unknown.call("{}"), kCallNoMethod);
    client.reset();
    EXPECT_EQ(listener.count.load(), 1);
}

TEST(IpcHandshake, FailuresGiveTheirResults) {
    IpcDirectory dir;
    struct Case {
        const char* mode;
        ConnectResult result;
    };
    const Case cases[] = {
        {"refuse", kConnectRefused},         {"status3", kConnectLocalFailure},
        {"status7", kConnectBadReply},       {"bad-magic", kConnectBadReply},
        {"bad-ring-size", kConnectBadReply}, {"bad-sender", kConnectBadReply},
        {"both-memory", kConnectBadReply},   {"close", kConnectBadReply},
    };
    std::string script = "{\"handshakes\": [";
    for (const Case& c : cases) script += std::string("\"") + c.mode + "\",";
    script += "\"ok\"]}";
    StandinService service(dir, script);
    ASSERT_TRUE(service.Start());
    CountingListener listener;
    Client client(&listener);
    int failures = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(client.connect(Options()), c.result);
        EXPECT_FALSE(client.isConnected());
        ++failures;
        // The transport had made its shared memory: its listener hears of the end.
        EXPECT_TRUE(QVNTest::WaitUntil([&] { return listener.count.load() == failures; }));
    }
    // The service still serves the next connection.
    EXPECT_EQ(client.connect(Options()), kConnectOk);
    EXPECT_TRUE(client.isConnected());
}

TEST(IpcHandshake, NoServiceOrAnUnusableDirectoryFailsToOpen) {
    IpcDirectory dir;
    Client client(nullptr);
    EXPECT_EQ(client.connect(Options()), kConnectOpenFailed);
    EXPECT_FALSE(client.isConnected());
    // A directory others may enter is not used.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    EXPECT_EQ(makePipeName("WEX_IPC"), "");
    EXPECT_EQ(client.connect(Options()), kConnectOpenFailed);
    ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
    // Names that would leave the directory are refused.
    for (const char* name : {"../x", "a/b", ".hidden", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(makePipeName(name), "");
    }
    EXPECT_EQ(makePipeName("WEX_IPC"), dir.path() + "/QuivenIPCWEX_IPC");
}

TEST(IpcHandshake, ConnectionDroppedWithTheRequestUnreadFailsTheExchange) {
    // A listener that waits for the request and closes without reading it: the exchange
    // breaks (3). Closing after reading it leaves the reply missing instead (the stand-in's
    // "close" mode, 2).
    IpcDirectory dir;
    PipeListener listener;
    ASSERT_TRUE(listener.listen("WEX_IPC"));
    std::thread server([&] {
        const int socket = listener.accept(10000);
        if (socket < 0) return;
        pollfd p{socket, POLLIN, 0};
        poll(&p, 1, 10000);
        close(socket);
    });
    Client client(nullptr);
    const ConnectResult result = client.connect(Options());
    server.join();
    EXPECT_EQ(result, kConnectTimedOut);
    EXPECT_FALSE(client.isConnected());
}
