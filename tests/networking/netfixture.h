#pragma once

// Shared by the networking tests: Contexts with a peer-to-peer transport, a local HTTPS server
// that records the signalling blobs and answers the TURN discovery, and a scripted library
// connection.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/json.h"
#include "http/curlhttpclient.h"
#include "networking/baseconnection.h"
#include "networking/p2pnetworktransport.h"
#include "networking/signalmessage.h"
#include "quiven/p2p.h"
#include "runtime/context.h"
#include "runtime/threadpoolrequestprocessor.h"
#include "services/contextservices.h"
#include "support/fakeplatform.h"
#include "support/httpsserver.h"
#include "support/querytext.h"
#include "support/runtimefakes.h"
#include "support/testca.h"

namespace NetTest {

using namespace QVN::Platform;
using namespace std::chrono_literals;

using QVNTest::QueryOf;

// One blob posted to "/networking_send_blob".
struct SentBlob {
    uint64_t to = 0;
    std::string blob;
    Json::Value json;
};

// The web API of one user: records blobs, answers the TURN discovery, and hands each blob to
// `deliver` when set.
class SignalServer {
public:
    using Deliver = std::function<void(uint64_t to, const std::string& blob)>;
    SignalServer() : server_(QVNTest::TestCa::Get().server) {
        server_.SetHandler([this](const QVNTest::RecordedRequest& request) {
            QVNTest::HttpReply reply;
            if (request.path.find("networking_discover_turn") != std::string::npos) {
                std::lock_guard<std::mutex> lock(mutex_);
                reply.status = turnStatus;
                reply.body = turnReply;
                reply.contentType = "text/plain";
                ++turnCalls_;
                return reply;
            }
            if (request.path.find("networking_send_blob") != std::string::npos) {
                auto query = QueryOf(request.query);
                SentBlob sent;
                sent.to = std::stoull(query["user_id"]);
                sent.blob = query["blob"];
                ParseJson(sent.blob, sent.json);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    blobs_.push_back(sent);
                }
                std::lock_guard<std::mutex> lock(deliverMutex_);
                if (deliver_) deliver_(sent.to, sent.blob);
            }
            reply.body = "{}";
            return reply;
        });
    }
    std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(server_.Port()); }
    // Once this returns, an earlier function is no longer running or called.
    void SetDeliver(Deliver deliver) {
        std::lock_guard<std::mutex> lock(deliverMutex_);
        deliver_ = std::move(deliver);
    }
    std::vector<SentBlob> Blobs() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return blobs_;
    }
    // The blobs whose "message_type" is `type`.
    std::vector<SentBlob> BlobsOfType(int type) const {
        std::vector<SentBlob> out;
        for (auto& b : Blobs())
            if (b.json["message_type"].asInt() == type) out.push_back(b);
        return out;
    }
    int TurnCalls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return turnCalls_;
    }
    void SetTurn(int status, std::string body) {
        std::lock_guard<std::mutex> lock(mutex_);
        turnStatus = status;
        turnReply = std::move(body);
    }

private:
    mutable std::mutex mutex_;
    std::mutex deliverMutex_;
    std::vector<SentBlob> blobs_;
    Deliver deliver_;
    int turnStatus = 200;
    std::string turnReply;
    int turnCalls_ = 0;
    QVNTest::HttpsServer server_;
};

// A library connection that records what it is asked and lets the test play the library.
class FakePeerConnection : public quiven::p2p::PeerConnection {
public:
    explicit FakePeerConnection(quiven::p2p::PeerConnectionCallbacks* callbacks)
        : callbacks(callbacks) {
        callbacks->AddRef();
    }
    ~FakePeerConnection() override { callbacks->Release(); }

    void AddIceServer(const char* url, const char* user, const char*) override {
        std::lock_guard<std::mutex> lock(mutex);
        iceServers.push_back(std::string(url) + (user ? std::string(" ") + user : ""));
    }
    void CreateOffer() override { ++offers; }
    void CreateDataChannel(int32_t id, int32_t kind) override {
        std::lock_guard<std::mutex> lock(mutex);
        channels.emplace_back(id, kind);
    }
    void StartAudio() override { ++audioStarts; }
    void StartVideo() override {}
    void StopVideo() override {}
    void StartLiveVideo() override {}
    int64_t GetVideoStreamHandle() override { return 0; }
    bool SendData(int32_t channel, const uint8_t* bytes, size_t length) override {
        std::lock_guard<std::mutex> lock(mutex);
        sent.emplace_back(channel, std::string(reinterpret_cast<const char*>(bytes), length));
        return true;
    }
    void ResolveOfferCollision(bool yield) override {
        if (yield) ++yields;
    }
    // A text the library refuses by throwing, as a library that trusted the peer's text would.
    static constexpr const char* kThrowingSignal = "throws";
    void ApplyRemoteSignal(int32_t type, const char* text) override {
        std::lock_guard<std::mutex> lock(mutex);
        applied.emplace_back(type, text);
        if (std::string(text) == kThrowingSignal) throw std::logic_error("a refused signal");
    }
    void SetPlaybackMode(int32_t) override {}
    void SetVolume(double) override {}
    void SetMuted(bool value) override { muted = value; }
    bool GetAudioRtpTimestamp(uint32_t* out) override {
        if (rtpTimestamp.load() == 0) return false;
        *out = rtpTimestamp.load();
        return true;
    }
    bool IsUsingDtx() override { return false; }
    int64_t GetLocalBitrate() override { return 0; }
    int64_t GetRemoteBitrate() override { return 0; }
    void UpdateRemoteDescription(const char*) override {}
    void SetMicrophoneProcessor(quiven::p2p::MicrophoneProcessor*) override {}

    std::vector<std::pair<int32_t, std::string>> Sent() {
        std::lock_guard<std::mutex> lock(mutex);
        return sent;
    }
    std::vector<std::pair<int32_t, std::string>> Applied() {
        std::lock_guard<std::mutex> lock(mutex);
        return applied;
    }

    quiven::p2p::PeerConnectionCallbacks* const callbacks;
    std::mutex mutex;
    std::vector<std::string> iceServers;
    std::vector<std::pair<int32_t, int32_t>> channels;
    std::vector<std::pair<int32_t, std::string>> sent;
    std::vector<std::pair<int32_t, std::string>> applied;
    std::atomic<int> offers{0};
    std::atomic<int> yields{0};
    std::atomic<int> audioStarts{0};
    std::atomic<bool> muted{false};
    // What GetAudioRtpTimestamp reports; 0: the query fails.
    std::atomic<uint32_t> rtpTimestamp{0};
};

class FakeLibrary : public PeerConnectionSource {
public:
    quiven::p2p::PeerConnection* Create(const quiven::p2p::PeerConnectionOptions& options,
                                        quiven::p2p::PeerConnectionCallbacks* callbacks) override {
        lastAudioBitrate = options.audioBitrate;
        auto* connection = new FakePeerConnection(callbacks);
        std::lock_guard<std::mutex> lock(mutex_);
        made_.push_back(connection);
        live_.push_back(connection);
        return connection;
    }
    // As the library promises: once Free returns, no callback runs; one in flight (delivered
    // through Deliver) is waited for, unless Free is called from inside it.
    void Free(quiven::p2p::PeerConnection* connection) override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++frees_;
            changed_.notify_all();
            changed_.wait(lock, [this] {
                return inFlight_ == 0 || callbackThread_ == std::this_thread::get_id();
            });
            for (auto it = live_.begin(); it != live_.end(); ++it)
                if (*it == connection) {
                    live_.erase(it);
                    break;
                }
        }
        delete static_cast<FakePeerConnection*>(connection);
    }
    // Runs `callback` as the library's callback thread would (one at a time).
    template <typename F>
    void Deliver(F callback) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++inFlight_;
            callbackThread_ = std::this_thread::get_id();
        }
        callback();
        std::lock_guard<std::mutex> lock(mutex_);
        --inFlight_;
        callbackThread_ = std::thread::id();
        changed_.notify_all();
    }
    // Whether Free has been called `count` times within `timeout`.
    bool WaitForFrees(size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return frees_ >= count; });
    }
    // The last connection made (still alive), or null.
    FakePeerConnection* Last() {
        std::lock_guard<std::mutex> lock(mutex_);
        return live_.empty() ? nullptr : live_.back();
    }
    size_t Made() {
        std::lock_guard<std::mutex> lock(mutex_);
        return made_.size();
    }
    size_t Live() {
        std::lock_guard<std::mutex> lock(mutex_);
        return live_.size();
    }

    // The audio bitrate the last connection was made with.
    std::atomic<int64_t> lastAudioBitrate{0};

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FakePeerConnection*> made_;
    std::vector<FakePeerConnection*> live_;
    size_t frees_ = 0;
    int inFlight_ = 0;
    std::thread::id callbackThread_;
};

// A settable monotonic clock for the connections' time-outs.
inline std::atomic<uint64_t>& FakeClockNow() {
    static std::atomic<uint64_t> now{1000000};
    return now;
}
inline uint64_t FakeClock() {
    return FakeClockNow().load();
}

// An initialized Context (not published) of user `userId` whose networking object is a
// P2PNetworkTransport and whose web API is `baseUrl`.
struct NetContext {
    // `audioRecord`, when set, makes the audio source that replaces the microphone.
    NetContext(uint64_t userId, const std::string& baseUrl,
               std::shared_ptr<FakeLibrary> library = nullptr, bool fakeClock = false,
               std::function<quiven::p2p::AudioRecord*()> audioRecord = nullptr) {
        auto fake = std::make_unique<FakePlatform>();
        fake->settings.apiBaseUrl = baseUrl;
        fake->settings.audioRecordFactory = std::move(audioRecord);
        platform = fake.get();
        auto owned = std::make_unique<P2PNetworkTransport>();
        transport = owned.get();
        if (library) transport->SetConnectionSource(library);
        if (fakeClock) transport->SetClock(&FakeClock);
        ContextComponents components = BackendComponents(
            userId, std::move(fake),
            std::make_unique<CurlHttpClient>("QVNPlatform/1.42.0.0 [ZVAN/;PLATFORM/TEST;]"));
        components.networking = std::move(owned);
        components.makeServices = &MakeContextServices;
        context = std::make_unique<Context>(std::make_unique<ThreadPoolRequestProcessors>(4, 1),
                                            nullptr, 0);
        context->Initialize(std::move(components));
    }

    // The next message of type `type` (others are dropped), waiting at most `timeout`.
    std::unique_ptr<qvnMessage> Next(qvnMessageType type, std::chrono::milliseconds timeout = 10s) {
        std::unique_ptr<qvnMessage> found;
        WaitUntil(
            [&] {
                while (auto message = context->GetMessageQueue().Pop()) {
                    if (message->GetType() == type) {
                        found = std::move(message);
                        return true;
                    }
                }
                return false;
            },
            timeout);
        return found;
    }

    FakePlatform* platform = nullptr;
    P2PNetworkTransport* transport = nullptr;
    std::unique_ptr<Context> context;
};

// A WebRTC blob as a peer writes it.
inline std::string WebRtcBlob(uint64_t id, int webrtcType, ConnectionId from,
                              const std::string& payload, std::optional<uint64_t> peer = {},
                              bool internal = false) {
    WebRtcSignalMessage message;
    message.connectionId = from;
    message.id = id;
    message.webrtcType = webrtcType;
    message.payload = payload;
    message.peer = peer;
    message.internal = internal;
    return WriteJsonCompact(message.Write());
}

// One user's transport (user `self`) against a signalling stand-in that also answers the TURN
// discovery, with a scripted peer-to-peer library and STUN aimed at loopback.
struct SingleTransportTest : ::testing::Test {
    explicit SingleTransportTest(uint64_t self) {
        setenv("QVN_STUN_HOST", "127.0.0.1", 1);
        library = std::make_shared<FakeLibrary>();
        server.SetTurn(200,
                       "<ip>127.0.0.1</ip><udp_port>3478</udp_port>"
                       "<username>u</username><password>p</password>");
        net = std::make_unique<NetContext>(self, server.BaseUrl(), library, true);
    }

    SignalServer server;
    std::shared_ptr<FakeLibrary> library;
    std::unique_ptr<NetContext> net;
};

// Hands what `from` posts for `to` to the transport of `to`, on a worker of its Context.
inline SignalServer::Deliver Route(uint64_t from, uint64_t to, NetContext& receiver) {
    QVN::Platform::Context* context = receiver.context.get();
    return [from, to, context](uint64_t target, const std::string& blob) {
        if (target != to) return;
        QVN::Platform::PostFunctionCall(context,
                                        [from, blob](QVN::Platform::Context* c, qvnRequest) {
                                            c->GetNetworking()->OnSignalMessage(from, blob);
                                        });
    };
}

}  // namespace NetTest
