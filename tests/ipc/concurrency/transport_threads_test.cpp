// Rings and transports with a writer and a reader on different threads: messages of every size
// through a small ring in order, calls in both directions at once, and shutdown ending the
// waits of writers and callers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc/ipcprotocol.h"
#include "ipc/ipcring.h"
#include "ipc/transportpair.h"

using namespace IPC;

TEST(IpcRingThreads, MessagesOfEverySizeArriveInOrderThroughASmallRing) {
    // Messages reach almost 9000 characters, so many are longer than the whole ring and get
    // through only if the reader frees space while the writer is still inside one message.
    constexpr uint32_t kRingSize = 2048;  // 14 slots
    std::vector<uint8_t> memory(kRingSize, 0);
    RingWriter writer;
    RingReader reader;
    const int data = makeEvent();
    const int space = makeEvent();
    // The writer gets duplicates, so the two ends hold separate descriptors for the same pair of
    // events.
    ASSERT_TRUE(writer.setup(memory.data(), kRingSize, dup(data), dup(space)));
    ASSERT_TRUE(reader.setup(memory.data(), kRingSize, data, space));
    ShutdownSignal signal;
    ASSERT_TRUE(signal.reset());

    constexpr int kMessages = 600;
    auto textOf = [](int i) {
        // Sizes jump about instead of growing: i = 0 gives 0, i = 1 gives 7919 and i = 2 gives
        // 15838 - 9000 = 6838. No size repeats within the 600 messages.
        const size_t size = static_cast<size_t>((i * 7919) % 9000);
        std::string text(size, static_cast<char>('A' + i % 26));
        // Puts the message number in the middle, so a misplaced piece shows even between texts of
        // the same letter. Two bytes hold any number below 600; a size of 3 is the smallest where
        // both fit, at positions 1 and 2.
        if (size > 2) std::memcpy(&text[size / 2], &i, 2);
        return text;
    };
    std::thread producer([&] {
        for (int i = 0; i < kMessages; ++i) {
            Stream s;
            if (!writer.beginWrite(s, &signal)) return;
            s.writeText(textOf(i));
            if (!writer.commit(s, &signal)) return;
        }
    });
    int received = 0;
    while (received < kMessages) {
        const uint8_t* bytes = nullptr;
        uint32_t length = 0;
        if (reader.read(bytes, length)) {
            Stream r;
            r.initReader(bytes, static_cast<int32_t>(length));
            std::string text;
            ASSERT_TRUE(r.readText(text));
            ASSERT_EQ(text, textOf(received)) << received;
            ++received;
            continue;
        }
        // Comes before the wait: a writer held up by a full ring would otherwise wait for the
        // reader while the reader waits for it.
        reader.release();
        ASSERT_TRUE(waitEvent(&signal, reader.dataEvent(), 10000)) << "stalled at " << received;
    }
    reader.release();
    producer.join();
}

// Nothing reads this ring, so the producer fills it and then has to wait inside beginWrite or
// commit.
TEST(IpcRingThreads, ShutdownEndsAWriterWaitingForSpace) {
    constexpr uint32_t kRingSize = 1024;
    std::vector<uint8_t> memory(kRingSize, 0);
    RingWriter writer;
    ASSERT_TRUE(writer.setup(memory.data(), kRingSize, makeEvent(), makeEvent()));
    ShutdownSignal signal;
    ASSERT_TRUE(signal.reset());
    std::atomic<bool> failed{false};
    std::thread producer([&] {
        for (;;) {
            Stream s;
            if (!writer.beginWrite(s, &signal)) break;
            s.writeText("fill");
            if (!writer.commit(s, &signal)) break;
        }
        failed = true;
    });
    // Time for the ring to fill. The flag must still be false afterwards, because a full ring
    // makes the writer wait, not fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(failed.load());
    signal.set();
    // Returns only if the signal woke the writer, since no space is ever freed.
    producer.join();
    EXPECT_TRUE(failed.load());
}

TEST(IpcTransportThreads, CallsInBothDirectionsAtOnce) {
    QVNTest::TransportPair pair(16384);
    ASSERT_TRUE(pair.ok);
    CallStub aToB;
    aToB.bind(&pair.a, "toClient", 0);
    CallStub bToA;
    bToA.bind(&pair.b, "toClient", 0, true);
    // A method that itself calls the other side while its caller waits.
    pair.b.SetOnText([&](const std::string& text) {
        // Runs while the caller on side a is still waiting for its reply, so side a must serve
        // this call in the meantime or both sides would stall.
        if (text.rfind("nested", 0) == 0) {
            EXPECT_EQ(bToA.call("from-b-" + text), kCallOk);
        }
    });
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Even threads call from a to b and odd ones from b to a, so two threads share each
            // stub.
            CallStub& stub = t % 2 == 0 ? aToB : bToA;
            for (int i = 0; i < 150; ++i) {
                // Only the even threads send "nested", for i = 0, 10, ... 140: 15 calls each, 30
                // in all.
                const std::string text = (i % 10 == 0 && t % 2 == 0 ? "nested" : "plain") +
                                         std::string(static_cast<size_t>(i * 97 % 5000), 'x');
                if (stub.call(text) != kCallOk) failures.fetch_add(1);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(pair.b.Texts().size(), 300u);
    // Two threads of 150 calls, plus one call back from b for each of the 30 nested texts.
    EXPECT_EQ(pair.a.Texts().size(), 300u + 30u);
}

TEST(IpcTransportThreads, CallerWaitingForAReplyGetsStatus1OnShutdown) {
    QVNTest::TransportPair pair;
    ASSERT_TRUE(pair.ok);
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool release = false;
    // Holding this call open keeps its reply from being sent. The wait gives up the lock, which
    // lets the test thread see that the call has arrived.
    pair.b.SetOnText([&](const std::string&) {
        std::unique_lock<std::mutex> guard(lock);
        entered = true;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
    });
    CallStub toClient;
    toClient.bind(&pair.a, "toClient", 0);
    std::atomic<int> status{-1};
    std::thread caller([&] { status = toClient.call("blocks"); });
    {
        std::unique_lock<std::mutex> guard(lock);
        // Shutdown must come after the call has reached the other side; earlier, it would test a
        // call that had not yet been delivered.
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return entered; }));
    }
    pair.creator->shutdown();
    // The handler is still held here, so the call can only have ended through the shutdown, not
    // through a reply.
    caller.join();
    EXPECT_EQ(status.load(), kCallShutdown);
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
    }
    changed.notify_all();
}
