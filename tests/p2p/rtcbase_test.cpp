// The real-time base over the peer-to-peer library loaded at run time.

#include "p2p/rtcbase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "p2p/slow/p2pharness.h"
#include "runtime/functioncallprocessor.h"

namespace QVN {
namespace Platform {
namespace {

using namespace std::chrono_literals;

// Runs `f` on the base's network thread and waits (bounded) for it.
template <typename F>
bool OnNetworkThread(RtcBase& base, F f) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    base.GetNetworkThread()->Post(
        [f, done] {
            f();
            done->set_value();
        },
        0);
    return future.wait_for(10s) == std::future_status::ready;
}

TEST(RtcBaseTest, LoadsTheLibraryAndRunsItsNetworkThread) {
    auto base = RtcBase::Create(nullptr, false, "");
    ASSERT_NE(base->GetFactory(), nullptr) << "libqvnp2p.so was not loaded";
    EXPECT_EQ(CurrentProcessor(), nullptr);
    FunctionCallProcessor* seen = nullptr;
    ASSERT_TRUE(OnNetworkThread(*base, [&] { seen = CurrentProcessor(); }));
    EXPECT_EQ(seen, base->GetNetworkThread());

    // One base per Context: each has its own factory and thread.
    auto other = RtcBase::Create(nullptr, true, "");
    ASSERT_NE(other->GetFactory(), nullptr);
    EXPECT_NE(other->GetFactory(), base->GetFactory());
    EXPECT_NE(other->GetNetworkThread(), base->GetNetworkThread());
}

// The library is loaded on the network thread after Create returns: callers on other threads
// wait for the factory, and a base dropped at once still frees what the load made.
TEST(RtcBaseTest, FactoryMadeOnTheNetworkThreadIsSeenByEveryCaller) {
    auto base = RtcBase::Create(nullptr, false, "");
    std::vector<std::thread> callers;
    std::atomic<int> seen{0};
    for (int i = 0; i < 4; ++i) {
        callers.emplace_back([&] {
            if (base->GetFactory() != nullptr) seen.fetch_add(1);
        });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(seen.load(), 4);

    for (int i = 0; i < 3; ++i) RtcBase::Create(nullptr, false, "").reset();
}

TEST(RtcBaseTest, DestroyedFromItsOwnNetworkThreadWithoutWaitingForItself) {
    auto base = RtcBase::Create(nullptr, false, "");
    ASSERT_NE(base->GetFactory(), nullptr);
    auto destroyed = std::make_shared<std::promise<void>>();
    auto future = destroyed->get_future();
    RtcBase* raw = base.get();
    // The task holds the last reference; dropping it there runs the destructor on the thread.
    raw->GetNetworkThread()->Post(
        [held = std::move(base), destroyed]() mutable {
            held.reset();
            destroyed->set_value();
        },
        0);
    EXPECT_EQ(future.wait_for(20s), std::future_status::ready);
}

TEST(RtcBaseTest, ReleasesTheAudioRecordWithTheFactory) {
    std::atomic<int> destroyed{0};
    auto* record = new p2ptest::ToneRecord(&destroyed);
    auto base = RtcBase::Create(record, true, "");
    ASSERT_NE(base->GetFactory(), nullptr);
    EXPECT_EQ(destroyed.load(), 0) << "the library holds the record";
    base.reset();
    EXPECT_EQ(destroyed.load(), 1);
}

// Microphone blocks of a connection with audio (the synthetic source: this machine has no
// capture device) reach the registered processor, and only while it is registered.
TEST(RtcBaseTest, ForwardsMicrophoneBlocksToTheRegisteredProcessor) {
    auto base = RtcBase::Create(nullptr, false, "");
    ASSERT_NE(base->GetFactory(), nullptr);
    p2ptest::Events events(nullptr);
    quiven::p2p::PeerConnection* connection =
        base->GetFactory()->CreateConnection(quiven::p2p::PeerConnectionOptions(), &events);
    ASSERT_NE(connection, nullptr);
    connection->StartAudio();
    std::this_thread::sleep_for(200ms);  // captured, dropped: nobody registered

    p2ptest::CountingProcessor processor;
    base->SetMicrophoneProcessor(&processor);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (processor.blocks.load() < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_GE(processor.blocks.load(), 5);

    base->SetMicrophoneProcessor(nullptr);
    int after = processor.blocks.load();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(processor.blocks.load(), after);
    base->FreeConnection(connection);
    EXPECT_EQ(events.references.load(), 0);
}

}  // namespace
}  // namespace Platform
}  // namespace QVN
