// The matchmaking context against the web-API stand-in: candidates of each enqueue answer are
// pinged over the transport and their round trips reported, a batch ends with its last answer
// or its time-out, the context re-enqueues on every timer firing until it is stopped or let go,
// and a browse fetches the pool's rooms for the host.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "features/matchmaking/matchmakingcontext.h"
#include "features/matchmaking/standinhost.h"
#include "qvn_Matchmaking.h"
#include "qvn_Message.h"
#include "qvn_Rooms.h"
#include "runtime/context.h"
#include "runtime/networktransport.h"
#include "support/logcapture.h"
#include "support/runtimefakes.h"

using namespace QVN::Platform;
using MatchmakingTest::HandFiredFactory;
using MatchmakingTest::HandFiredTimers;
using MatchmakingTest::Host;
using MatchmakingTest::Params;
using MatchmakingTest::Without;

namespace {

// The stand-in's "crowded" pool holds these two players.
constexpr uint64_t kFirst = RoomsTest::kSelf + 101;
constexpr uint64_t kSecond = RoomsTest::kSelf + 102;

// Answers pings of the peers it knows at once, holds the others' callbacks.
class PingingTransport : public FakeNetworkTransport {
public:
    void Ping(uint64_t peer, PingCallback callback) override {
        int64_t roundTrip = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pinged_.push_back(peer);
            auto it = roundTrips_.find(peer);
            if (it == roundTrips_.end()) {
                held_.push_back(std::move(callback));
                return;
            }
            roundTrip = it->second;
        }
        callback(peer, roundTrip);
    }
    void Answer(uint64_t peer, int64_t roundTripUs) {
        std::lock_guard<std::mutex> lock(mutex_);
        roundTrips_[peer] = roundTripUs;
    }
    std::vector<uint64_t> Pinged() {
        std::lock_guard<std::mutex> lock(mutex_);
        return pinged_;
    }
    std::vector<PingCallback> Held() {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_;
    }

private:
    std::mutex mutex_;
    std::map<uint64_t, int64_t> roundTrips_;
    std::vector<uint64_t> pinged_;
    std::vector<PingCallback> held_;
};

struct PingFixture {
    RoomsTest::StandinServer server;
    PingingTransport* transport = nullptr;
    std::unique_ptr<QVNHttpTest::WebApiContext> context;
    Host host;

    PingFixture() {
        auto owned = std::make_unique<PingingTransport>();
        transport = owned.get();
        context = std::make_unique<QVNHttpTest::WebApiContext>(server.BaseUrl(), nullptr,
                                                               std::move(owned));
    }
    Matchmaking& Service() { return *context->context->GetMatchmaking(); }

    // The calls that reported pings (their path keeps the leading slash after the version).
    std::vector<Params> Reports() const {
        std::vector<Params> out;
        for (const auto& call : server.Calls()) {
            const std::string& path = call.path;
            const std::string tail = "//matchmaking_report_pings";
            if (path.size() > tail.size() &&
                path.compare(path.size() - tail.size(), tail.size(), tail) == 0) {
                out.push_back(Without(call));
            }
        }
        return out;
    }
    size_t CallsEndingWith(const std::string& tail) const {
        size_t n = 0;
        for (const auto& call : server.Calls()) {
            if (call.path.size() >= tail.size() &&
                call.path.compare(call.path.size() - tail.size(), tail.size(), tail) == 0) {
                ++n;
            }
        }
        return n;
    }
    // The trace id the enqueue answer gave each candidate.
    std::map<uint64_t, std::string> CandidateTraces() {
        std::map<uint64_t, std::string> out;
        auto current = Service().GetCurrentContext();
        if (current == nullptr) return out;
        for (const auto& c : current->GetEnqueueResult().candidates_.data_) {
            out[c.user_id_] = c.trace_id_;
        }
        return out;
    }
    std::string EnqueueCrowded() {
        const qvnRequest id = qvn_Matchmaking_Enqueue2("crowded", nullptr);
        std::unique_ptr<qvnMessage> answer = host.Wait(id);
        EXPECT_NE(answer, nullptr);
        if (answer == nullptr || qvn_Message_IsError(answer.get())) return std::string();
        return qvn_MatchmakingEnqueueResult_GetRequestHash(
            qvn_Message_GetMatchmakingEnqueueResult(answer.get()));
    }
};

std::string PingsData(const std::vector<std::pair<uint64_t, std::string>>& entries,
                      const std::vector<int64_t>& ms) {
    std::string out = "[";
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i != 0) out += ",";
        out += "{\"ping_ms\":" + std::to_string(ms[i]) + ",\"trace_id\":\"" + entries[i].second +
               "\",\"user_id\":" + std::to_string(entries[i].first) + "}";
    }
    return out + "]";
}

}  // namespace

TEST(MatchmakingCandidatePings, EveryCandidateIsPingedAndTheBatchReportedOnce) {
    PingFixture f;
    f.transport->Answer(kFirst, 1500);   // 1.5 ms: rounded up to 2
    f.transport->Answer(kSecond, 2001);  // 3
    LogCapture log;
    const std::string trace = f.EnqueueCrowded();
    ASSERT_FALSE(trace.empty());

    ASSERT_TRUE(WaitUntil([&] { return !f.Reports().empty(); }));
    EXPECT_EQ(f.transport->Pinged(), (std::vector<uint64_t>{kFirst, kSecond}));
    std::map<uint64_t, std::string> traces = f.CandidateTraces();
    const Params report = f.Reports()[0];
    EXPECT_EQ(report.at("pool"), "crowded");
    EXPECT_EQ(report.at("trace_id"), trace);
    EXPECT_EQ(report.at("pings_data"),
              PingsData({{kFirst, traces[kFirst]}, {kSecond, traces[kSecond]}}, {2, 3}));

    // The peers of the answer are our candidates; others are not.
    EXPECT_TRUE(f.Service().IsCurrentCandidate(kFirst));
    EXPECT_TRUE(f.Service().IsCurrentCandidate(kSecond));
    EXPECT_FALSE(f.Service().IsCurrentCandidate(RoomsTest::kSelf + 1));

    // The batch's time-out finds it reported: one report, and no "OnPingTimeout" line.
    std::this_thread::sleep_for(std::chrono::milliseconds(5300));
    EXPECT_EQ(f.Reports().size(), 1u);
    EXPECT_FALSE(log.Contains("OnPingTimeout called."));
}

TEST(MatchmakingCandidatePings, TimeOutReportsWhatAnsweredAndLateAnswersAreDropped) {
    PingFixture f;
    f.transport->Answer(kFirst, 800);  // the second never answers
    LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    const std::string trace = f.EnqueueCrowded();
    ASSERT_FALSE(trace.empty());
    ASSERT_TRUE(WaitUntil([&] { return !f.Reports().empty(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));
    EXPECT_TRUE(log.Contains("OnPingTimeout called."));
    std::map<uint64_t, std::string> traces = f.CandidateTraces();
    EXPECT_EQ(f.Reports()[0].at("pings_data"), PingsData({{kFirst, traces[kFirst]}}, {1}));

    // The silent candidate answers after all: dropped, nothing more is reported.
    std::vector<NetworkTransport::PingCallback> held = f.transport->Held();
    ASSERT_EQ(held.size(), 1u);
    held[0](kSecond, 4000);
    EXPECT_TRUE(
        log.Contains("Remaining candidates to ping does not contain this candidate, return."));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(f.Reports().size(), 1u);
}

TEST(MatchmakingCandidatePings, PingsOfZeroOrLessAreNotReported) {
    EXPECT_EQ(SubmitResultsRequest::PingsData({{7, "a", 0}, {8, "b", -3}}), "[]");
    EXPECT_EQ(SubmitResultsRequest::PingsData({{9, "c", 0}, {10, "d", 12}}),
              "[{\"ping_ms\":12,\"trace_id\":\"d\",\"user_id\":10}]");
}

TEST(MatchmakingReenqueue, EachFiringReenqueuesUntilStoppedOrLetGo) {
    PingFixture f;
    f.transport->Answer(kFirst, 1000);
    f.transport->Answer(kSecond, 1000);
    Context* context = f.context->context;
    auto timers = std::make_shared<HandFiredTimers>();
    Matchmaking service(context, std::make_unique<HandFiredFactory>(timers));
    HttpParams params{{"pool", "crowded"}};
    const qvnRequest id = context->NextRequestId();
    service.Enqueue(kMatchmakingEnqueueParty2, params, id);
    ASSERT_NE(f.host.Wait(id), nullptr);
    const size_t enqueues = f.CallsEndingWith("/matchmaking_enqueue_party");

    std::shared_ptr<TimerWithMatchmakingContext> timer = timers->Last();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->OnFire(), TimerAction::Reschedule);
    EXPECT_EQ(f.CallsEndingWith("/matchmaking_enqueue_party"), enqueues + 1);
    // The same parameters go out again, and the new candidate list is pinged.
    auto calls = f.server.Calls();
    EXPECT_EQ(Without(calls.back()).at("pool"), "crowded");
    EXPECT_EQ(f.transport->Pinged().size(), 4u);
    // The re-enqueue's answer never reaches the host.
    f.host.Drain();
    EXPECT_FALSE(f.host.Has(0));

    // Stopped: the context lets its timer go.
    std::weak_ptr<TimerWithMatchmakingContext> weak = timer;
    timer.reset();
    service.GetCurrentContext()->Stop();
    EXPECT_TRUE(weak.expired());

    // Started again, then let go for another pool: the timer it made finds it gone.
    const qvnRequest again = context->NextRequestId();
    service.Enqueue(kMatchmakingEnqueueParty2, params, again);
    ASSERT_NE(f.host.Wait(again), nullptr);
    timer = timers->Last();
    ASSERT_NE(timer, nullptr);
    HttpParams other{{"pool", "quiet"}};
    const qvnRequest third = context->NextRequestId();
    service.Enqueue(kMatchmakingEnqueueParty2, other, third);
    ASSERT_NE(f.host.Wait(third), nullptr);
    const size_t before = f.CallsEndingWith("/matchmaking_enqueue_party");
    EXPECT_EQ(timer->OnFire(), TimerAction::Stop);
    EXPECT_EQ(f.CallsEndingWith("/matchmaking_enqueue_party"), before);
}

// A room enqueue's context re-enqueues as soon as it starts; every other kind waits the
// 30-second interval first.
TEST(MatchmakingReenqueue, RoomEnqueueReenqueuesAtOnceOtherKindsAfterTheInterval) {
    const struct {
        uint8_t kind;
        uint32_t firstDelayMs;
    } rows[] = {{kMatchmakingEnqueueParty, 30000},
                {kMatchmakingEnqueueRoom, 0},
                {kMatchmakingEnqueueParty2, 30000},
                {kMatchmakingEnqueueRoom2, 30000}};
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.kind));
        auto owned = std::make_unique<ManualRequestProcessor>();
        ManualRequestProcessor* processor = owned.get();
        Context context(std::move(owned), nullptr, 0);
        context.Initialize({});
        auto matchmaking = std::make_shared<MatchmakingContext>(&context, "pool", "trace", 0);
        matchmaking->Start(row.kind, HttpParams{{"pool", "pool"}});
        EXPECT_EQ(processor->Delays(), std::vector<uint32_t>{row.firstDelayMs});
        matchmaking->Stop();
    }
}

// A re-enqueue the server refuses with a 4xx status has the current room fetched: the host gets
// a room message it never asked for, under a fresh request id.
TEST(MatchmakingReenqueue, RefusedReenqueueFetchesTheCurrentRoom) {
    PingFixture f;
    Context* context = f.context->context;
    auto timers = std::make_shared<HandFiredTimers>();
    // No pool: the server refuses the enqueue with status 400.
    auto matchmaking = std::make_shared<MatchmakingTest::HandFiredContext>(timers, context,
                                                                           "crowded", "trace-x", 0);
    matchmaking->Start(kMatchmakingEnqueueParty2, HttpParams{{"pool", ""}});
    const qvnRequest before = context->NextRequestId();
    matchmaking->Reenqueue();
    EXPECT_EQ(f.CallsEndingWith("/matchmaking_enqueue_party"), 1u);
    std::unique_ptr<qvnMessage> room = f.host.Wait(before + 1, std::chrono::seconds(10));
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(qvn_Message_GetType(room.get()), qvnMessage_Room_GetCurrent);
    // The refusal does not stop the context.
    EXPECT_TRUE(matchmaking->IsRunning());
    matchmaking->Stop();
}

// A re-enqueue answered under another trace id than the context's (the server lost the first
// request) replaces the context, and the old request is cancelled on the server.
TEST(MatchmakingReenqueue, AnswerUnderAnotherTraceReplacesTheContext) {
    PingFixture f;
    const std::string first = f.EnqueueCrowded();
    ASSERT_FALSE(first.empty());
    std::shared_ptr<MatchmakingContext> old = f.Service().GetCurrentContext();
    ASSERT_NE(old, nullptr);
    ASSERT_EQ(old->GetTraceId(), first);
    // The server forgets the request behind the test's back.
    WebApiStandin::Call cancel;
    cancel.method = "POST";
    cancel.path = "/v1.20/matchmaking_cancel";
    cancel.query = {{"pool", "crowded"}, {"trace_id", first}};
    cancel.bearer = RoomsTest::kToken;
    cancel.baseUrl = f.server.BaseUrl();
    ASSERT_EQ(f.server.Api().Handle(cancel).status, 200);
    const size_t cancels = f.server.CallsTo("/v1.20/matchmaking_cancel").size();

    LogCapture log;
    old->Reenqueue();
    EXPECT_TRUE(log.Contains(
        "Different request id was created after reenqueueing. Discarding existing context."));
    std::shared_ptr<MatchmakingContext> current = f.Service().GetCurrentContext();
    ASSERT_NE(current, nullptr);
    EXPECT_NE(current, old);
    EXPECT_NE(current->GetTraceId(), first);
    EXPECT_FALSE(current->GetTraceId().empty());
    EXPECT_TRUE(current->IsRunning());
    EXPECT_FALSE(old->IsRunning());
    auto calls = f.server.CallsTo("/v1.20/matchmaking_cancel");
    ASSERT_EQ(calls.size(), cancels + 1);
    EXPECT_EQ(Without(calls.back()).at("trace_id"), first);
}

// The room context of the earlier room enqueue re-enqueues at once; the cancel stops it, and its
// re-enqueue must not bring the room back to the pool under the browse.
TEST(MatchmakingBrowse, RoomsOfThePoolReachTheHostAfterThePings) {
    PingFixture f;
    f.transport->Answer(kFirst, 1000);
    f.transport->Answer(kSecond, 1000);
    // A room of our own in the pool, no longer enqueued: it is listed without a trace id.
    const qvnRequest made = qvn_Matchmaking_CreateAndEnqueueRoom2("crowded", nullptr);
    std::unique_ptr<qvnMessage> madeAnswer = f.host.Wait(made);
    ASSERT_NE(madeAnswer, nullptr);
    ASSERT_FALSE(qvn_Message_IsError(madeAnswer.get()));
    const qvnID roomId = qvn_Room_GetID(qvn_MatchmakingEnqueueResultAndRoom_GetRoom(
        qvn_Message_GetMatchmakingEnqueueResultAndRoom(madeAnswer.get())));
    const qvnRequest cancelled = qvn_Matchmaking_Cancel2();
    ASSERT_NE(f.host.Wait(cancelled), nullptr);

    LogCapture log;
    const qvnRequest id = qvn_Matchmaking_Browse2("crowded", nullptr);
    std::unique_ptr<qvnMessage> result = f.host.Wait(id);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(qvn_Message_GetType(result.get()), qvnMessage_Matchmaking_Browse2);
    ASSERT_FALSE(qvn_Message_IsError(result.get()));
    qvnMatchmakingBrowseResultHandle browse = qvn_Message_GetMatchmakingBrowseResult(result.get());
    qvnMatchmakingRoomArrayHandle rooms = qvn_MatchmakingBrowseResult_GetRooms(browse);
    ASSERT_EQ(qvn_MatchmakingRoomArray_GetSize(rooms), 1u);
    EXPECT_EQ(
        qvn_Room_GetID(qvn_MatchmakingRoom_GetRoom(qvn_MatchmakingRoomArray_GetElement(rooms, 0))),
        roomId);
    EXPECT_TRUE(log.Contains("Room " + std::to_string(roomId) +
                             " returned by matchmaking_room missing a trace_id"));

    // The pings were reported before the rooms were fetched, and the browse stopped the context.
    size_t report = 0, fetch = 0, index = 0;
    for (const auto& call : f.server.Calls()) {
        ++index;
        if (call.path.find("//matchmaking_report_pings") != std::string::npos) report = index;
        if (call.path.find("/matchmaking_room") != std::string::npos && call.method == "GET") {
            fetch = index;
        }
    }
    EXPECT_NE(report, 0u);
    EXPECT_GT(fetch, report);
    EXPECT_FALSE(f.Service().GetCurrentContext()->IsRunning());
}
