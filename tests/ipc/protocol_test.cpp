// Calls between two transports over one shared mapping: the bytes of replies and error
// replies, argument decoding, the status codes, and messages that wrap around the rings or
// travel in chunks.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc/ipcprotocol.h"
#include "ipc/standin.h"
#include "ipc/transportpair.h"

using namespace IPC;
using QVNTest::TransportPair;

namespace {

// Sends one message of `kind` on channel 1 from the creator; the reply's bytes.
std::vector<uint8_t> RawCall(TransportPair& pair, uint8_t kind,
                             const std::function<void(Stream&)>& body) {
    CallStream stream(kind);
    // A call that cannot begin or finish gives an empty vector. No case expects an empty reply, so
    // such a failure shows up as a mismatch.
    if (pair.creator->beginCall(1, stream) != kCallOk) return {};
    body(stream);
    if (pair.creator->finishCall(stream) != kCallOk) return {};
    // After finishCall the stream holds the reply instead of the arguments, and capacity() is its
    // length. The bytes are copied because the stream ends with this function.
    return std::vector<uint8_t>(stream.data(), stream.data() + stream.capacity());
}

}  // namespace

TEST(IpcProtocol, RepliesAndErrorRepliesByTheByte) {
    TransportPair pair;
    ASSERT_TRUE(pair.ok);
    struct Case {
        const char* name;
        uint8_t kind;
        std::function<void(Stream&)> body;
        std::vector<uint8_t> reply;
    };
    // The whole reply is compared: 18 bytes, a 0 and a 1 followed by sixteen zeros, so a missing
    // or additional byte fails the case too.
    const std::vector<uint8_t> success = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {"success", kKindCall,
         [](Stream& s) {
             s.writeName(Name("toClient"));
             s.writeText("hello");
         },
         success},
        {"unregistered name",
         kKindCall,
         [](Stream& s) {
             s.writeName(Name("nobody"));
             s.writeText("x");
         },
         {0, 3, 3}},
        {"a value after the text",
         kKindCall,
         [](Stream& s) {
             s.writeName(Name("toClient"));
             s.writeText("extra");
             s.writeByte(1);
         },
         {0, 3, 2}},
        {"name of 63 characters",
         kKindCall,
         [](Stream& s) {
             s.writeName(Name(std::string(63, 'n')));
             s.writeText("x");
         },
         {0, 3, 2}},
        {"a reply arriving as a call", kKindReply, [](Stream&) {}, {0, 1}},
        {"an error reply arriving as a call",
         kKindErrorReply,
         [](Stream& s) { s.writeByte(2); },
         {0, 1}},
    };
    // The cases share one connection and run in order, so a refused message must leave it usable.
    // If a case shut it down, the later ones would get an empty vector instead of their reply.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RawCall(pair, c.kind, c.body), c.reply);
    }
    // Only the well-formed call reached the method.
    EXPECT_EQ(pair.b.Texts(), std::vector<std::string>{"hello"});
}

TEST(IpcProtocol, StubStatuses) {
    TransportPair pair;
    ASSERT_TRUE(pair.ok);
    CallStub toClient;
    // A stub bound to the creator's peer without the fourth argument calls on channel 1, and its
    // texts arrive at pair.b. The stub below that passes true uses channel 0 in the other
    // direction, and its text arrives at pair.a.
    toClient.bind(&pair.a, "toClient", 0);
    EXPECT_EQ(toClient.channel(), 1);
    EXPECT_EQ(toClient.call("one"), kCallOk);
    CallStub missing;
    missing.bind(&pair.a, "missing", 0);
    EXPECT_EQ(missing.call("two"), kCallNoMethod);
    CallStub serverSide;
    serverSide.bind(&pair.b, "toClient", 0, true);
    EXPECT_EQ(serverSide.channel(), 0);
    EXPECT_EQ(serverSide.call("back"), kCallOk);
    EXPECT_EQ(pair.a.Texts(), std::vector<std::string>{"back"});

    // A stub that was never bound and one bound to a peer without a transport report the same
    // status, so callers cannot tell the two apart by it.
    CallStub unbound;
    EXPECT_EQ(unbound.call("x"), kCallNoTransport);
    QVNTest::IpcPeer lonely;
    CallStub noTransport;
    noTransport.bind(&lonely, "toClient", 0);
    EXPECT_EQ(noTransport.call("x"), kCallNoTransport);

    // The channel number is checked by beginCall itself, so the refusal comes before any argument
    // is written and finishCall is not reached.
    CallStream badChannel(kKindCall);
    EXPECT_EQ(pair.creator->beginCall(3, badChannel), kCallBadChannel);

    // This has to stay the last step: once the creator is closed, the stub that worked above gets
    // kCallShutdown.
    pair.creator->close();
    EXPECT_EQ(toClient.call("late"), kCallShutdown);
}

TEST(IpcProtocol, CallWithoutReplyRunsTheMethodAndLeavesTheReplyRingEmpty) {
    TransportPair pair;
    ASSERT_TRUE(pair.ok);
    {
        CallStream stream(kKindCallNoReply);
        ASSERT_EQ(pair.creator->beginCall(1, stream), kCallOk);
        stream.writeName(Name("toClient"));
        stream.writeText("fire");
        // Success here does not show that the method has run, since no reply is awaited. The
        // ordinary call below does wait for one, and the order of the texts then proves that
        // "fire" was handled before "then".
        ASSERT_EQ(pair.creator->finishCall(stream), kCallOk);
    }
    CallStub toClient;
    toClient.bind(&pair.a, "toClient", 0);
    EXPECT_EQ(toClient.call("then"), kCallOk);
    EXPECT_EQ(pair.b.Texts(), (std::vector<std::string>{"fire", "then"}));
}

// A call's wait for its reply watches the caller's cancel event: once it fires, a reply that
// comes within half a second still counts (a working peer keeps its connection), one that does
// not come shuts the connection down and fails the call.
TEST(IpcProtocol, CancelEventBoundsTheWaitForAReply) {
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "the peer answers after the cancel" : "the peer never answers");
        // Each round needs its own pair, because the round without an answer leaves the connection
        // shut down.
        TransportPair pair;
        ASSERT_TRUE(pair.ok);
        const int cancel = makeEvent();
        ASSERT_GE(cancel, 0);
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool release = false;
        // The peer's method runs, and the reply is written, only once the test lets it.
        pair.b.SetOnText([&](const std::string&) {
            std::unique_lock<std::mutex> lock(mutex);
            entered = true;
            changed.notify_all();
            // Waiting gives up the mutex, so the test can take it to see `entered` and later to
            // set `release`. The predicate also covers a release that was set before the wait
            // began.
            changed.wait(lock, [&] { return release; });
        });
        CallStub toClient;
        toClient.bind(&pair.a, "toClient", 0);
        uint8_t status = 0xff;
        std::chrono::steady_clock::time_point cancelledAt;
        std::chrono::steady_clock::time_point returnedAt;
        // The thread writes status and returnedAt without a lock; the test reads them only after
        // join(), which makes those writes visible.
        std::thread caller([&] {
            status = toClient.call("wait", cancel);
            returnedAt = std::chrono::steady_clock::now();
        });
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Once the method has been entered, the request has been delivered, so the cancel
            // below hits a call that still lacks its reply and not one that has yet to send.
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
        }
        // The time is taken before the signal, so the measured span covers the whole wait after
        // the cancel and cannot come out too short.
        cancelledAt = std::chrono::steady_clock::now();
        signalEvent(cancel);
        if (answers) {
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
            changed.notify_all();
        }
        caller.join();
        const double seconds = std::chrono::duration<double>(returnedAt - cancelledAt).count();
        if (answers) {
            EXPECT_EQ(status, kCallOk);
            EXPECT_FALSE(pair.creator->isShuttingDown());
            // The test does not reset the cancel event after signalling it, and `release` is still
            // true, so the method returns at once. A reply left over from the first call would put
            // this one out of step.
            EXPECT_EQ(toClient.call("next", cancel), kCallOk) << "the calls stay in step";
        } else {
            EXPECT_EQ(status, kCallShutdown);
            EXPECT_TRUE(pair.creator->isShuttingDown());
            // The method is still held at this point, so no reply can have ended the call. Giving
            // up at once would take about 0 s and fail the lower bound; the half second of grace
            // lies between the two limits.
            EXPECT_GE(seconds, 0.4);
            EXPECT_LT(seconds, 3.0);
            std::lock_guard<std::mutex> lock(mutex);
            // The peer's method is still blocked in its wait although the call has failed; without
            // this it would never return.
            release = true;
            changed.notify_all();
        }
        // The handler refers to the mutex, the condition variable and the flags, which are
        // declared after pair and so destroyed before it. It is removed while they still exist.
        pair.b.SetOnText(nullptr);
        close(cancel);
    }
}

// A connect that waits for the handshake's reply, or for a busy service to take the
// connection, ends when the cancel event fires.
TEST(IpcProtocol, CancelEventEndsAConnectThatWaits) {
    for (const bool busy : {true, false}) {
        SCOPED_TRACE(busy ? "busy service" : "silent service");
        QVNTest::IpcDirectory dir;
        PipeListener listener;
        ASSERT_TRUE(listener.listen("WEX_IPC"));
        std::vector<int> held;
        if (busy) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The added 1 copies the terminating null as well. The path must fit into sun_path, as
            // nothing here checks its length.
            std::memcpy(address.sun_path, listener.path().c_str(), listener.path().size() + 1);
            for (;;) {
                const int s = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                // On a non-blocking socket, connecting to a full queue fails at once instead of
                // waiting. The first failure therefore means there is no room left for the client,
                // and ends the loop.
                if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
                    close(s);
                    break;
                }
                held.push_back(s);
            }
        }
        const int cancel = makeEvent();
        ASSERT_GE(cancel, 0);
        PipeConnectOptions options;
        options.serviceName = "WEX_IPC";
        options.cancelEvent = cancel;
        Client client(nullptr);
        std::atomic<bool> entered{false};
        ConnectResult result = kConnectOk;
        std::chrono::steady_clock::time_point returnedAt;
        std::thread connecting([&] {
            entered.store(true);
            result = client.connect(options);
            returnedAt = std::chrono::steady_clock::now();
        });
        if (busy) {
            // The flag is set just before connect(), so the cancel may fire shortly before the
            // client starts to wait or while it waits. Both must end as cancelled.
            ASSERT_TRUE(QVNTest::WaitUntil([&] { return entered.load(); }));
        } else {
            const int taken = listener.accept(10000);  // the request is never answered
            ASSERT_GE(taken, 0);
            // The accepted socket stays open until the client has returned; closing it now would
            // show the client an ended connection instead of a silent service.
            held.push_back(taken);
        }
        const auto cancelledAt = std::chrono::steady_clock::now();
        signalEvent(cancel);
        connecting.join();
        EXPECT_EQ(result, kConnectCancelled);
        // The limit is far below the 10 seconds after which an unanswered connect times out by
        // itself, so only the cancel can meet it.
        EXPECT_LT(std::chrono::duration<double>(returnedAt - cancelledAt).count(), 2.0);
        EXPECT_FALSE(client.isConnected());
        for (int s : held) close(s);
        close(cancel);
    }
}

TEST(IpcProtocol, MessagesWrapAroundAndTravelInChunks) {
    TransportPair pair(16384);  // 126 slots: the rings wrap often
    ASSERT_TRUE(pair.ok);
    CallStub toClient;
    toClient.bind(&pair.a, "toClient", 0);
    std::vector<std::string> sent;
    for (int i = 0; i < 400; ++i) {
        // Sizes from one slot to several times the ring.
        const size_t size = i % 50 == 7 ? 70000 : static_cast<size_t>((i * 211) % 3000);
        std::string text(size, static_cast<char>('a' + i % 26));
        // Only i = 0 gives an empty text, which has no first character to replace. The digit
        // repeats every 10 messages and the letter every 26, so a lost or swapped neighbour is
        // noticed.
        if (!text.empty()) text[0] = static_cast<char>('0' + i % 10);
        ASSERT_EQ(toClient.call(text), kCallOk) << i;
        sent.push_back(std::move(text));
    }
    EXPECT_EQ(pair.b.Texts(), sent);
}

TEST(IpcProtocol, EitherSideEndingTellsBothListenersOnce) {
    TransportPair pair;
    ASSERT_TRUE(pair.ok);
    pair.attacher->close();
    pair.creator->close();  // waits for the creator's own disconnect work
    // The creator could hear of the end twice, from the attacher's close and from its own, yet its
    // listener must be told once. The later shutdown() of the closed attacher must not add a
    // second notice either.
    EXPECT_EQ(pair.a.disconnects.load(), 1);
    EXPECT_EQ(pair.b.disconnects.load(), 1);
    pair.attacher->shutdown();
    EXPECT_EQ(pair.b.disconnects.load(), 1);
}

TEST(IpcProtocol, ClosingOneSideTellsTheOtherThroughTheDisconnectEvent) {
    // Both sides run in this process, so neither can see the other's process end: only the
    // disconnect event that the closing side signals tells the other one.
    for (const bool closeCreator : {true, false}) {
        SCOPED_TRACE(closeCreator ? "creator closes" : "attacher closes");
        TransportPair pair;
        ASSERT_TRUE(pair.ok);
        std::shared_ptr<Transport>& closing = closeCreator ? pair.creator : pair.attacher;
        std::shared_ptr<Transport>& other = closeCreator ? pair.attacher : pair.creator;
        QVNTest::IpcPeer& otherPeer = closeCreator ? pair.b : pair.a;
        closing->close();
        // The other side handles the event in its own time, so the test polls for the count before
        // it checks the state.
        ASSERT_TRUE(QVNTest::WaitUntil([&] { return otherPeer.disconnects.load() == 1; }));
        EXPECT_TRUE(other->isShuttingDown());
        CallStub toClient;
        toClient.bind(&otherPeer, "toClient", 0);
        EXPECT_EQ(toClient.call("late"), kCallShutdown);
    }
}

TEST(IpcProtocol, AttachingRefusesMemoryThatCouldShrinkOrIsTooSmall) {
    // Touching a mapping beyond the end of its file ends the process: the attaching side takes
    // only memory that is large enough and sealed against shrinking.
    QVNTest::IpcPeer a;
    QVNTest::IpcPeer b;
    auto creator = std::make_shared<Transport>(&a);
    SharedMemoryDescription description;
    ASSERT_TRUE(creator->createSharedMemory(3, 262144, getpid(), description));
    // This is 3145728 bytes for the 3 channels and ring size given above; half of it serves as the
    // mapping that is too small.
    const off_t size = 3 * 4 * 262144;
    auto memory = [](off_t bytes, unsigned seals) {
        const int fd = memfd_create("qvn-test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        // The size is set before the seals, since F_SEAL_GROW would refuse to enlarge the empty
        // file. Sealing works only because the file was created with MFD_ALLOW_SEALING. A failed
        // step gives -1, which the loop below rejects.
        if (fd < 0 || ftruncate(fd, bytes) != 0) return -1;
        if (seals != 0 && fcntl(fd, F_ADD_SEALS, seals) != 0) return -1;
        return fd;
    };
    struct Case {
        const char* name;
        int mapping;
        bool attaches;
    };
    const Case cases[] = {
        {"not sealed", memory(size, 0), false},
        {"sealed against growing only", memory(size, F_SEAL_GROW), false},
        {"sealed but too small", memory(size / 2, F_SEAL_SHRINK | F_SEAL_GROW), false},
        {"sealed against shrinking", memory(size, F_SEAL_SHRINK), true},
        {"the creator's", description.mapping, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(c.mapping, 0);
        SharedMemoryDescription given = description;
        // Everything but the mapping stays as the creator described it, so the result depends on
        // the descriptor alone.
        given.mapping = c.mapping;
        auto attacher = std::make_shared<Transport>(&b);
        EXPECT_EQ(attacher->attachSharedMemory(given), c.attaches);
        attacher->close();
        // The test closes only the descriptors it made itself; the last case uses the one from the
        // creator's description.
        if (c.mapping != description.mapping) close(c.mapping);
    }
    creator->close();
}

TEST(IpcProtocol, CreatingWithARingBelow512BytesFails) {
    QVNTest::IpcPeer peer;
    auto transport = std::make_shared<Transport>(&peer);
    SharedMemoryDescription description;
    // The indices take the first 256 bytes of a ring, so this size leaves no slot at all. 512
    // bytes give two slots of 128, one of which is always kept free.
    EXPECT_FALSE(transport->createSharedMemory(3, 256, getpid(), description));
    transport->close();
    // A failed transport was prepared: its listener hears of the end.
    EXPECT_EQ(peer.disconnects.load(), 1);
}
