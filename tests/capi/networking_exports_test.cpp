// The peer-to-peer networking exports, the packet accessors and the launch details, against a
// transport that records what reaches it.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "models/launch.h"
#include "qvn_Launch.h"
#include "qvn_Message.h"
#include "qvn_MessageType.h"
#include "qvn_Networking.h"
#include "runtime/context.h"
#include "runtime/threadpoolrequestprocessor.h"
#include "support/fakeplatform.h"
#include "support/logcapture.h"
#include "support/runtimefakes.h"

using namespace QVN::Platform;

namespace {

// Records every call with its arguments, answers from fields the test sets, holds incoming
// packets and the callbacks of pings it is told not to answer.
class RecordingTransport : public FakeNetworkTransport {
public:
    // Returns a copy made under the lock, so a test can compare it while pool threads may still be
    // adding calls.
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    void Add(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }

    std::unique_ptr<Packet> ReadPacket() override {
        // Add takes the same non-recursive mutex, so it has to finish before this method locks.
        // Swapping the two lines would deadlock.
        Add("ReadPacket");
        std::lock_guard<std::mutex> lock(mutex);
        // An empty queue is the normal "nothing to read" answer, not an error.
        if (incoming.empty()) return nullptr;
        std::unique_ptr<Packet> packet = std::move(incoming.front());
        incoming.pop_front();
        return packet;
    }
    bool SendPacket(uint64_t peer, size_t size, const void* bytes, int policy) override {
        // The text is built from pointer and size, so the bytes need no terminator. Sending "abc"
        // to peer 11 with policy 1 is recorded as "SendPacket 11 abc 1".
        Add("SendPacket " + std::to_string(peer) + " " +
            std::string(static_cast<const char*>(bytes), size) + " " + std::to_string(policy));
        // Thrown after recording, so a failing send still shows up in Calls.
        if (throwOnSend) throw std::runtime_error("send broke");
        return answer;
    }
    void Connect(uint64_t peer) override { Add("Connect " + std::to_string(peer)); }
    void Accept(uint64_t peer) override { Add("Accept " + std::to_string(peer)); }
    void Close(uint64_t peer) override { Add("Close " + std::to_string(peer)); }
    bool IsConnected(uint64_t peer) override {
        Add("IsConnected " + std::to_string(peer));
        return answer;
    }
    bool AcceptForRoom() override {
        Add("AcceptForRoom");
        return answer;
    }
    bool SendToRoom(size_t size, const void* bytes, int policy) override {
        Add("SendToRoom " + std::string(static_cast<const char*>(bytes), size) + " " +
            std::to_string(policy));
        return answer;
    }
    void CloseForRoom() override { Add("CloseForRoom"); }
    // Looks the peer up in roundTrips and either answers at once or parks the callback in held.
    // The map is read without the lock, so a test has to fill it before it pings. The callbacks
    // run with the mutex free, which lets them call back into the transport.
    void Ping(uint64_t peer, PingCallback callback) override {
        Add("Ping " + std::to_string(peer));
        auto it = roundTrips.find(peer);
        if (it == roundTrips.end()) {
            std::lock_guard<std::mutex> lock(mutex);
            held.push_back(std::move(callback));
            return;
        }
        // Answered twice: the request must still post once.
        callback(peer, it->second);
        // The differing time makes a wrongly used second answer visible: for 1234 it would show as
        // 1235.
        callback(peer, it->second + 1);
    }

    // Builds the packet before locking and appends it at the back. ReadPacket takes from the
    // front, so packets come out in the order they were queued.
    void Queue(uint64_t sender, std::string bytes, uint8_t policy) {
        auto packet = std::make_unique<Packet>();
        packet->senderId = sender;
        packet->bytes = std::move(bytes);
        packet->sendPolicy = policy;
        std::lock_guard<std::mutex> lock(mutex);
        incoming.push_back(std::move(packet));
    }

    std::mutex mutex;
    std::vector<std::string> calls;
    std::deque<std::unique_ptr<Packet>> incoming;
    std::vector<PingCallback> held;
    std::map<uint64_t, int64_t> roundTrips;  // peers answered, with their round trip
    bool answer = true;
    bool throwOnSend = false;
};

// Publishes an initialized Context and keeps raw pointers to the fakes inside it. The Context owns
// both fakes, so the pointers are good only while it lives. Without a transport, the transport
// pointer stays null and must not be used.
struct NetFixture {
    GlobalContextScope scope;
    RecordingTransport* transport = nullptr;
    FakePlatform* platform = nullptr;

    explicit NetFixture(bool withTransport = true) {
        auto fake = std::make_unique<FakePlatform>();
        // Taken before the move below, after which fake is empty.
        platform = fake.get();
        ContextComponents components = BackendComponents(7, std::move(fake));
        if (withTransport) {
            auto owned = std::make_unique<RecordingTransport>();
            transport = owned.get();
            components.networking = std::move(owned);
        }
        Context::CreateAndInitialize(std::make_unique<ThreadPoolRequestProcessors>(2, 1),
                                     std::move(components));
    }
};

// Every direct export once, with its answer written as text.
std::vector<std::string> CallEveryDirectExport() {
    // Five of the eight exports return something, so the list has five entries: the packet read,
    // the send, the connection query, the room accept and the room send. The three void calls in
    // between show up only in the transport's record.
    std::vector<std::string> answers;
    auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
    qvnPacketHandle packet = qvn_Net_ReadPacket();
    answers.push_back(packet == nullptr ? "null" : "packet");
    // A packet that was read belongs to the caller and has to be freed, even when just its
    // presence matters.
    if (packet != nullptr) qvn_Packet_Free(packet);
    answers.push_back(flag(qvn_Net_SendPacket(11, 3, "abc", qvnSendPolicy_Reliable)));
    qvn_Net_Connect(12);
    qvn_Net_Accept(13);
    qvn_Net_Close(14);
    answers.push_back(flag(qvn_Net_IsConnected(15)));
    answers.push_back(flag(qvn_Net_AcceptForCurrentRoom()));
    answers.push_back(flag(qvn_Net_SendPacketToCurrentRoom(2, "xy", qvnSendPolicy_Unreliable)));
    qvn_Net_CloseForCurrentRoom();
    return answers;
}

// What CallEveryDirectExport gives when no call gets through: no packet, then false four times.
const std::vector<std::string> kZeroAnswers{"null", "false", "false", "false", "false"};

}  // namespace

// Walks one global scope through three stages, each building on the one before: no Context, a
// published but uninitialized one, and an initialized one without networking. The answers must be
// the same at each stage and nothing may be logged, unlike qvn_Net_Ping, which logs when there is
// no Context.
TEST(NetworkingExports, GateFailuresAreSilentZeroValues) {
    GlobalContextScope scope;
    {
        SCOPED_TRACE("no Context");
        LogCapture log;
        EXPECT_EQ(CallEveryDirectExport(), kZeroAnswers);
        EXPECT_TRUE(log.Lines().empty());
    }
    auto transport = std::make_unique<RecordingTransport>();
    RecordingTransport* seen = transport.get();
    {
        SCOPED_TRACE("Context not initialized");
        // Publishes the Context without initializing it. The next block initializes this same
        // object.
        Context::CreateGlobal(std::make_unique<ManualRequestProcessor>(), nullptr, 0);
        LogCapture log;
        EXPECT_EQ(CallEveryDirectExport(), kZeroAnswers);
        EXPECT_TRUE(log.Lines().empty());
    }
    {
        SCOPED_TRACE("initialized without a networking object");
        Context::GetPublished()->Initialize(BackendComponents(7, std::make_unique<FakePlatform>()));
        LogCapture log;
        EXPECT_EQ(CallEveryDirectExport(), kZeroAnswers);
        EXPECT_TRUE(log.Lines().empty());
    }
    EXPECT_TRUE(seen->Calls().empty());
}

TEST(NetworkingExports, ForwardArgumentsUnchangedAndReturnTheAnswer) {
    NetFixture f;
    // Both answers are tried, so an export that returned a fixed value would fail one of the
    // rounds.
    for (bool answer : {true, false}) {
        SCOPED_TRACE(answer);
        f.transport->answer = answer;
        // Without this the second round would compare against the calls of both rounds.
        f.transport->calls.clear();
        const std::string b = answer ? "true" : "false";
        // The first entry stays null in both rounds, because the incoming queue is empty and
        // answer does not affect ReadPacket.
        EXPECT_EQ(CallEveryDirectExport(), (std::vector<std::string>{"null", b, b, b, b}));
        EXPECT_EQ(f.transport->Calls(),
                  (std::vector<std::string>{"ReadPacket", "SendPacket 11 abc 1", "Connect 12",
                                            "Accept 13", "Close 14", "IsConnected 15",
                                            "AcceptForRoom", "SendToRoom xy 0", "CloseForRoom"}));
    }
}

// A C++ exception must not cross the C interface. The export catches it, logs its own name with
// the exception's text, and returns false even though answer is true here.
TEST(NetworkingExports, TransportExceptionIsLoggedAndAnsweredWithZero) {
    NetFixture f;
    f.transport->throwOnSend = true;
    LogCapture log;
    EXPECT_FALSE(qvn_Net_SendPacket(3, 1, "z", qvnSendPolicy_Reliable));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].tag, "capi");
    EXPECT_EQ(log.Lines()[0].text, "qvn_Net_SendPacket: caught an std::exception: send broke");
}

TEST(NetworkingExports, PacketsAreReadOnceOldestFirstAndOwnTheirBytes) {
    NetFixture f;
    // The length is given because the zero byte at index 3 would end the string after "one". All
    // five bytes have to survive the trip through the handle.
    f.transport->Queue(21, std::string("one\0x", 5), 1);
    f.transport->Queue(22, "", 0);

    qvnPacketHandle first = qvn_Net_ReadPacket();
    qvnPacketHandle second = qvn_Net_ReadPacket();
    // Two packets were queued, so the third read finds nothing. The handles are checked for null
    // before any accessor uses them.
    EXPECT_EQ(qvn_Net_ReadPacket(), nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    EXPECT_EQ(qvn_Packet_GetSenderID(first), 21u);
    ASSERT_EQ(qvn_Packet_GetSize(first), 5u);
    const char* bytes = static_cast<const char*>(qvn_Packet_GetBytes(first));
    EXPECT_EQ(std::string(bytes, 5), std::string("one\0x", 5));
    // Index 5 is one past the reported size. The terminator is readable but not counted, which
    // also makes index 0 of the empty packet below readable.
    EXPECT_EQ(bytes[5], '\0');  // a zero byte follows the data
    EXPECT_EQ(qvn_Packet_GetSendPolicy(first), qvnSendPolicy_Reliable);

    EXPECT_EQ(qvn_Packet_GetSenderID(second), 22u);
    EXPECT_EQ(qvn_Packet_GetSize(second), 0u);
    EXPECT_EQ(static_cast<const char*>(qvn_Packet_GetBytes(second))[0], '\0');
    EXPECT_EQ(qvn_Packet_GetSendPolicy(second), qvnSendPolicy_Unreliable);
    qvn_Packet_Free(first);
    qvn_Packet_Free(second);
}

// The accessors work on the handle alone, so no Context is set up here. A stored policy of 0 reads
// as Unreliable, so a null handle answers Unknown to keep the two cases apart.
TEST(NetworkingExports, PacketAccessorsWithANullHandleLogAndAnswerZero) {
    LogCapture log;
    EXPECT_EQ(qvn_Packet_GetSenderID(nullptr), 0u);
    EXPECT_EQ(qvn_Packet_GetBytes(nullptr), nullptr);
    EXPECT_EQ(qvn_Packet_GetSize(nullptr), 0u);
    EXPECT_EQ(qvn_Packet_GetSendPolicy(nullptr), qvnSendPolicy_Unknown);
    qvn_Packet_Free(nullptr);
    std::vector<std::string> texts;
    for (const auto& line : log.Lines()) texts.push_back(line.tag + ": " + line.text);
    const std::string suffix = ": got a null handle, returning a zero value";
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "qvn_packet: qvn_Packet_GetSenderID" + suffix,
                         "qvn_packet: qvn_Packet_GetBytes" + suffix,
                         "qvn_packet: qvn_Packet_GetSize" + suffix,
                         "qvn_packet: qvn_Packet_GetSendPolicy" + suffix,
                         "qvn_packet: qvn_Packet_Free" + suffix,
                     }));
}

TEST(NetworkingExports, PingBeforeInitializationAnswersZeroWithTheBarrierLine) {
    GlobalContextScope scope;
    LogCapture log;
    // A request ID of 0 means that no request was started, so no result message will follow.
    EXPECT_EQ(qvn_Net_Ping(5), 0u);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].tag, "capi");
    EXPECT_EQ(log.Lines()[0].text,
              "qvn_Net_Ping: caught an QVNPlatformException: Context::Get: Called before context "
              "was initialized");
}

// One ping answered (twice) and one never answered: each request posts
// exactly one result, the second with time 0 after the 5 s time-out; a late answer adds nothing.
TEST(NetworkingExports, EveryPingPostsExactlyOneResult) {
    NetFixture f;
    // Has to be set before the ping. Peer 32 gets no entry, so its callback is held and its
    // request runs into the time-out.
    f.transport->roundTrips[31] = 1234;
    // Taken before both pings, so the measured time covers the whole time-out of the silent one.
    const auto start = std::chrono::steady_clock::now();
    const qvnRequest answered = qvn_Net_Ping(31);
    const qvnRequest silent = qvn_Net_Ping(32);
    ASSERT_NE(answered, 0u);
    ASSERT_NE(silent, 0u);

    struct Seen {
        qvnRequest id;
        uint64_t peer;
        int64_t time;
        bool timeout;
    };
    std::vector<Seen> seen;
    ASSERT_TRUE(WaitUntil(
        [&] {
            // Drains whatever has arrived on each poll. A surplus message that arrives in time
            // lands in seen and breaks the exact count checked later.
            while (qvnMessageHandle m = qvn_PopMessage()) {
                EXPECT_EQ(qvn_Message_GetType(m), qvnMessage_Notification_Networking_PingResult);
                qvnPingResultHandle r = qvn_Message_GetPingResult(m);
                seen.push_back({qvn_Message_GetRequestID(m), qvn_PingResult_GetID(r),
                                qvn_PingResult_GetPingTimeUsec(r), qvn_PingResult_IsTimeout(r)});
                // The ping result is read through its message, so its values are copied into seen
                // before the message is freed.
                qvn_FreeMessage(m);
            }
            return seen.size() >= 2;
        },
        std::chrono::seconds(8)));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Allows 100 ms of tolerance below the 5 s time-out, while the 8 s wait above limits how late
    // it may come.
    EXPECT_GE(elapsed, std::chrono::milliseconds(4900));

    ASSERT_EQ(seen.size(), 2u);
    // The answered ping comes first because its callback ran at once, long before the other timed
    // out.
    EXPECT_EQ(seen[0].id, answered);
    EXPECT_EQ(seen[0].peer, 31u);
    EXPECT_EQ(seen[0].time, 1234);
    EXPECT_FALSE(seen[0].timeout);
    EXPECT_EQ(seen[1].id, silent);
    EXPECT_EQ(seen[1].peer, 32u);
    EXPECT_EQ(seen[1].time, 0);
    EXPECT_TRUE(seen[1].timeout);

    // The late answer of the timed-out ping posts nothing.
    std::vector<NetworkTransport::PingCallback> held;
    {
        std::lock_guard<std::mutex> lock(f.transport->mutex);
        // Copied under the lock and called after its release, as the transport itself does.
        held = f.transport->held;
    }
    ASSERT_EQ(held.size(), 1u);
    // The callback has to stay callable after its request has ended, as a real transport may
    // answer at any time.
    held[0](32, 999);
    // Gives a wrongly posted message time to reach the queue before the check that it is empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(qvn_PopMessage(), nullptr);
}

// Unlike the call before initialization, this one yields a request and a message. A host waiting
// for the result therefore gets its answer through the usual path, without sitting out the 5 s
// time-out.
TEST(NetworkingExports, PingWithoutATransportAnswersTimeoutAtOnce) {
    NetFixture f(false);
    const qvnRequest id = qvn_Net_Ping(41);
    qvnMessageHandle m = PopOneMessage();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(qvn_Message_GetRequestID(m), id);
    EXPECT_TRUE(qvn_PingResult_IsTimeout(qvn_Message_GetPingResult(m)));
    qvn_FreeMessage(m);
}

TEST(NetworkingExports, LaunchDetailsComeFromThePlatformAfterInitialization) {
    {
        GlobalContextScope scope;
        LogCapture log;
        EXPECT_EQ(qvn_ApplicationLifecycle_GetLaunchDetails(), nullptr);
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].text,
                  "qvn_ApplicationLifecycle_GetLaunchDetails: caught an QVNPlatformException: "
                  "Context::Get: Called before context was initialized");
    }
    NetFixture f;
    // After initialization a platform without launch details gives null too, but as a plain answer
    // and not through an exception.
    EXPECT_EQ(qvn_ApplicationLifecycle_GetLaunchDetails(), nullptr);
    LaunchDetails details;
    f.platform->settings.launchDetails = &details;
    // The handle is the platform's own pointer under an opaque type, so equal addresses show that
    // nothing was copied.
    EXPECT_EQ(reinterpret_cast<const void*>(qvn_ApplicationLifecycle_GetLaunchDetails()),
              static_cast<const void*>(&details));
}
