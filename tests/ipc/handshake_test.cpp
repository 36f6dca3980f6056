// Connecting to the stand-in service in a second process: a good handshake and each way one
// can go wrong, with the result it gives.

#include <errno.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

int RefuseWatchEperm(pid_t) {
    errno = EPERM;
    return -1;
}

int RefuseWatchEnosys(pid_t) {
    errno = ENOSYS;
    return -1;
}

// Process watches refused in this process while the object lives.
class RefusedProcessWatches {
public:
    explicit RefusedProcessWatches(ProcessWatchOpener opener) {
        setProcessWatchOpenerForTesting(opener);
    }
    ~RefusedProcessWatches() { setProcessWatchOpenerForTesting(nullptr); }
};

// The texts of the service's "toClient" calls.
class ToClientTexts {
public:
    explicit ToClientTexts(Client& client) {
        client.registerMethod(std::make_shared<CallDeserializer<ToClientTexts>>(
            "toClient", this, &ToClientTexts::OnText));
    }
    int count() const { return count_.load(); }

private:
    void OnText(std::string&) { count_.fetch_add(1); }
    std::atomic<int> count_{0};
};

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

TEST(IpcHandshake, ConnectsWhereWatchingTheOtherProcessIsRefused) {
    struct Case {
        const char* name;
        ProcessWatchOpener client;  // null: allowed
        bool serviceRefused;
    };
    const Case cases[] = {
        {"client refused (not allowed)", &RefuseWatchEperm, false},
        {"client refused (no pidfd)", &RefuseWatchEnosys, false},
        {"service refused", nullptr, true},
        {"both refused", &RefuseWatchEperm, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IpcDirectory dir;
        StandinService service(dir, "{}");
        if (c.serviceRefused) service.RefuseProcessWatches();
        ASSERT_TRUE(service.Start());
        std::unique_ptr<RefusedProcessWatches> refused;
        if (c.client != nullptr) refused = std::make_unique<RefusedProcessWatches>(c.client);
        CountingListener listener;
        Client client(&listener);
        ToClientTexts texts(client);
        const ConnectResult connected = client.connect(Options());
        if (connected != kConnectOk) {
            ADD_FAILURE() << "connect: " << connected;
            continue;
        }
        // A client that may not watch the service attaches to the memory the service provides.
        EXPECT_EQ(client.createdSharedMemory(), c.client == nullptr);
        CallStub toWex;
        toWex.bind(&client, "toWex", 0);

        // The service serves one connection at a time: once a second client is in, it has
        // closed its end of the first one's handshake connection. The first connection holds:
        // a request is answered through it (the answer is delivered where a hang-up would be
        // seen first).
        Client second(nullptr);
        ASSERT_EQ(second.connect(Options()), kConnectOk);
        EXPECT_EQ(toWex.call(R"({"requestName":"/x","sequenceId":"1","requestData":{}})"), kCallOk);
        EXPECT_TRUE(QVNTest::WaitUntil([&] { return texts.count() == 1; }));
        EXPECT_TRUE(client.isConnected());
        EXPECT_EQ(listener.count.load(), 0);

        // The service's end is still noticed.
        service.Kill();
        EXPECT_TRUE(QVNTest::WaitUntil([&] { return listener.count.load() == 1; }));
        EXPECT_FALSE(client.isConnected());
    }
}

TEST(IpcHandshake, MemoryTheServiceProvidesMustBeItsOwn) {
    // The client may not watch the service, so the service provides the memory: the first time
    // it says another process made it.
    IpcDirectory dir;
    StandinService service(dir, R"({"handshakes": ["bad-creator", "ok"]})");
    ASSERT_TRUE(service.Start());
    RefusedProcessWatches refused(&RefuseWatchEperm);
    Client client(nullptr);
    EXPECT_EQ(client.connect(Options()), kConnectBadReply);
    EXPECT_FALSE(client.isConnected());
    ASSERT_EQ(client.connect(Options()), kConnectOk);
    EXPECT_FALSE(client.createdSharedMemory());
}

TEST(IpcHandshake, ServiceRefusesRequestsThatMisnameTheProcesses) {
    // The client end of a connection in this process: the service checks the request against
    // the process at the other end (this one).
    struct Case {
        const char* name;
        std::function<void(Hello&)> forge;
        ConnectResult result;
    };
    const Case cases[] = {
        {"as it is", [](Hello&) {}, kConnectOk},
        {"another sender", [](Hello& h) { h.senderProcessId += 1; }, kConnectBadReply},
        {"another receiver", [](Hello& h) { h.receiverProcessId += 1; }, kConnectBadReply},
        {"memory of another process", [](Hello& h) { h.description.creatorProcessId += 1; },
         kConnectBadReply},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        auto clientSide = std::make_shared<Transport>(nullptr);
        auto serviceSide = std::make_shared<Transport>(nullptr);
        Hello request =
            Hello::make(static_cast<uint32_t>(getpid()), static_cast<uint32_t>(getpid()));
        ASSERT_TRUE(clientSide->createSharedMemory(kHandshakeChannels, kHandshakeRingSize, getpid(),
                                                   request.description));
        request.sharedMemory = 1;
        c.forge(request);
        uint8_t buffer[kHandshakeBufferSize];
        Stream out;
        out.initWriter(buffer, sizeof(buffer));
        std::vector<int> fds;
        ASSERT_TRUE(request.write(out, fds, false));
        ASSERT_TRUE(sendPacket(ends[0], buffer, static_cast<size_t>(out.position()), fds));

        EXPECT_EQ(servePipeHandshake(ends[1], *serviceSide), c.result);
        uint8_t replyBytes[kHandshakeBufferSize];
        std::vector<int> replyFds;
        const ssize_t n = receivePacket(ends[0], replyBytes, sizeof(replyBytes), replyFds);
        ASSERT_GT(n, 0);
        Stream in;
        in.initReader(replyBytes, static_cast<int32_t>(n));
        Hello reply;
        ASSERT_TRUE(reply.read(in, replyFds, true));
        EXPECT_EQ(reply.status, c.result == kConnectOk ? kHelloAccepted : kHelloRefused);
        closeAll(replyFds);
        serviceSide->close();
        clientSide->close();
        close(ends[0]);
        close(ends[1]);
    }
}

TEST(IpcHandshake, PeersOfAnotherUserAreRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "running a process as another user needs root";
    constexpr uid_t kOther = 65534;
    IpcDirectory dir;
    const std::string path = makePipeName("WEX_IPC");
    ASSERT_FALSE(path.empty());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // A child that runs `body`, says on `ready` that it is set up and lives until the parent
    // closes `hold`; `setUp` is -1 once it is, else (it ended) its exit status, 2 when it could
    // not change user. Nothing in the child allocates: it is the child of a process with threads.
    struct Child {
        pid_t pid = -1;
        int ready = -1, hold = -1;
        int setUp = 255;
    };
    auto startChild = [](auto body) {
        Child c;
        int ready[2], hold[2];
        if (pipe(ready) != 0) return c;
        if (pipe(hold) != 0) {
            close(ready[0]);
            close(ready[1]);
            return c;
        }
        c.pid = fork();
        if (c.pid == 0) {
            close(ready[0]);
            close(hold[1]);
            body();
            char byte = 1;
            if (write(ready[1], &byte, 1) != 1) _exit(1);
            if (read(hold[0], &byte, 1) < 0) _exit(1);
            _exit(0);
        }
        close(ready[1]);
        close(hold[0]);
        c.ready = ready[0];
        c.hold = hold[1];
        char byte = 0;
        if (c.pid > 0 && read(c.ready, &byte, 1) == 1) {
            c.setUp = -1;
            return c;
        }
        int status = 0;
        if (c.pid > 0) waitpid(c.pid, &status, 0);
        close(c.ready);
        close(c.hold);
        c.pid = -1;
        if (WIFEXITED(status)) c.setUp = WEXITSTATUS(status);
        return c;
    };
    // Lets the child end; it must end well.
    auto endChild = [](const Child& c) {
        close(c.hold);
        int status = 0;
        waitpid(c.pid, &status, 0);
        close(c.ready);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    auto becomeOther = [] {
        // Raw calls: the child of a process with threads.
        if (syscall(SYS_setresgid, kOther, kOther, kOther) != 0 ||
            syscall(SYS_setresuid, kOther, kOther, kOther) != 0) {
            _exit(2);
        }
    };

    // A service of another user in the client's own directory (bound before the child changed
    // user; a socket takes its credentials when it starts listening): refused before any
    // handshake.
    {
        const Child child = startChild([&] {
            const int s = socket(AF_UNIX, SOCK_SEQPACKET, 0);
            if (s < 0 || bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
                _exit(3);
            becomeOther();
            if (listen(s, 4) != 0) _exit(4);
        });
        // A system that maps no other user (some containers) cannot run this test.
        if (child.setUp == 2)
            GTEST_SKIP() << "this system does not let a process change to user " << kOther;
        ASSERT_EQ(child.setUp, -1) << "the child could not set up";
        Client client(nullptr);
        EXPECT_EQ(client.connect(Options()), kConnectRefused);
        EXPECT_FALSE(client.isConnected());
        EXPECT_TRUE(endChild(child));
        unlink(path.c_str());
    }

    // A client of another user: the service refuses it; one of this user is let through to the
    // handshake. The other user cannot enter the private directory, so the service end here
    // listens on an abstract address (no file, no permissions).
    for (const bool other : {true, false}) {
        SCOPED_TRACE(other ? "another user" : "this user");
        sockaddr_un abstract{};
        abstract.sun_family = AF_UNIX;
        const std::string name = "qvn-ipc-test-" + std::to_string(getpid());
        std::memcpy(abstract.sun_path + 1, name.data(), name.size());
        const socklen_t length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        const int listening = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        ASSERT_GE(listening, 0);
        ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&abstract), length), 0);
        ASSERT_EQ(listen(listening, 4), 0);
        const Child child = startChild([&] {
            const int s = socket(AF_UNIX, SOCK_SEQPACKET, 0);
            if (s < 0) _exit(3);
            // A connection takes the credentials of the moment it is made.
            if (other) becomeOther();
            if (connect(s, reinterpret_cast<const sockaddr*>(&abstract), length) != 0) _exit(4);
        });
        // A system that maps no other user (some containers) cannot run this test.
        if (child.setUp == 2)
            GTEST_SKIP() << "this system does not let a process change to user " << kOther;
        ASSERT_EQ(child.setUp, -1) << "the child could not set up";
        const int socket = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(socket, 0);
        if (other) {
            EXPECT_EQ(peerProcessOfSameUser(socket), 0);
            auto transport = std::make_shared<Transport>(nullptr);
            EXPECT_EQ(servePipeHandshake(socket, *transport), kConnectRefused);
            transport->close();
        } else {
            EXPECT_EQ(peerProcessOfSameUser(socket), child.pid);
        }
        close(socket);
        close(listening);
        EXPECT_TRUE(endChild(child));
    }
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
        {"bad-receiver", kConnectBadReply},  {"both-memory", kConnectBadReply},
        {"close", kConnectBadReply},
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
