// A library callback in flight while the transport goes: the callback holds its own reference
// to the connection, so the connection outlives the transport; the transport frees the library
// connections first (which waits for the callback), so no callback reaches it once it is gone.
// Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../netfixture.h"
#include "networking/voipconnection.h"

using namespace NetTest;

namespace {

constexpr uint64_t kPeer = 100;

// A voice connection whose audio callback first runs `beforeAudio`.
class HeldVoiceConnection : public VoipConnection {
public:
    HeldVoiceConnection(uint64_t peerId, ConnectionId localId, P2PNetworkTransport* transport,
                        std::function<void()> beforeAudio)
        : VoipConnection(peerId, localId, transport), beforeAudio_(std::move(beforeAudio)) {}
    void OnAudioData(const void* samples, int32_t bitsPerSample, int32_t sampleRate,
                     size_t channels, size_t frames, uint32_t rtpTimestamp) override {
        beforeAudio_();
        VoipConnection::OnAudioData(samples, bitsPerSample, sampleRate, channels, frames,
                                    rtpTimestamp);
    }

private:
    std::function<void()> beforeAudio_;
};

TEST(TransportTeardown, AnAudioCallbackInFlightEndsBeforeTheTransportGoes) {
    setenv("QVN_STUN_HOST", "127.0.0.1", 1);
    SignalServer server;
    auto library = std::make_shared<FakeLibrary>();
    auto net = std::make_unique<NetContext>(5, server.BaseUrl(), library);
    std::atomic<bool> entered{false};
    // The callback, once running, goes on only when the library is asked to free its
    // connection (or, when nobody asks, after a while).
    net->transport->SetVoiceConnectionFactory(
        [&](uint64_t peer, ConnectionId id, P2PNetworkTransport* transport) {
            return std::make_shared<HeldVoiceConnection>(peer, id, transport, [&] {
                entered = true;
                library->WaitForFrees(1, 3s);
            });
        });
    net->transport->StartVoip(kPeer);
    FakePeerConnection* pc = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (pc = library->Last()) != nullptr; }, 10s));

    std::thread callbackThread([&] {
        library->Deliver([&] {
            int16_t samples[480] = {};
            pc->callbacks->OnAudioData("stream", samples, 16, 48000, 1, 480, 1);
        });
    });
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }, 10s));
    net.reset();  // the Context, and with it the transport, goes while the callback runs
    callbackThread.join();
    EXPECT_EQ(library->Live(), 0u);
}

}  // namespace
