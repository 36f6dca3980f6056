#pragma once

// One enqueue or browse of the user: the pool and trace id the server gave it, the kind of
// request it follows and the parameters a re-enqueue sends again, whether it is running, the
// request whose result it follows and the trace id the server gave each room it offered. Shared
// between the matchmaking service (which keeps the current one) and whoever still holds it.
//
// While it runs it re-enqueues itself every 30 seconds so the server keeps the user (or the
// user's room) in the pool. Each enqueue answer lists candidates: the context pings them over the
// peer-to-peer transport and reports their round trips to the server, in batches that end when
// every candidate answered or after 5 seconds. A browse then fetches the pool's rooms and posts
// them to the host. Timers and ping callbacks hold the context weakly: a context the service let
// go ends its timers and ignores late answers.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "http/httpclient.h"
#include "models/matchmaking.h"
#include "qvn_Types.h"
#include "runtime/request.h"
#include "runtime/timer.h"

namespace QVN {
namespace Platform {

class Context;
class HttpRequest;

// The kinds a context follows, by the request that made it.
enum MatchmakingContextKind : uint8_t {
    kMatchmakingEnqueueParty = 2,
    kMatchmakingEnqueueRoom = 3,
    kMatchmakingBrowse = 4,
    kMatchmakingEnqueueParty2 = 6,
    kMatchmakingEnqueueRoom2 = 7,
    kMatchmakingBrowse2 = 8,
};

class MatchmakingContext;

// One answered candidate of a ping batch.
struct MatchmakingPing {
    uint64_t userId = 0;
    std::string traceId;
    int64_t pingMs = 0;
};

// The re-enqueue timer: every 30 s while its context lives, runs `callable` on it.
class TimerWithMatchmakingContext : public Timer {
public:
    static constexpr int64_t kIntervalMs = 30 * 1000;
    using Callable = std::function<void(MatchmakingContext&)>;

    TimerWithMatchmakingContext(std::weak_ptr<MatchmakingContext> context, Callable callable)
        : Timer(kIntervalMs, kIntervalMs),
          context_(std::move(context)),
          callable_(std::move(callable)) {}
    TimerAction OnFire() override;

private:
    std::weak_ptr<MatchmakingContext> context_;
    Callable callable_;
};

// Guards one ping batch: fires once, after the context's ping time-out, unless the batch's last
// answer cancelled it first.
class PingTimeoutTimer : public Timer {
public:
    PingTimeoutTimer(std::weak_ptr<MatchmakingContext> context, int64_t timeoutMs)
        : Timer(timeoutMs, timeoutMs), context_(std::move(context)) {}
    TimerAction OnFire() override;
    // Sets the fired flag; true when this call set it (the time-out will then do nothing).
    bool TryCancel() { return !fired_.exchange(true); }

private:
    std::weak_ptr<MatchmakingContext> context_;
    std::atomic<bool> fired_{false};
};

// What the transport calls back with a candidate's round trip.
class MatchmakingPingCallback {
public:
    MatchmakingPingCallback(uint64_t userId, std::string traceId,
                            std::weak_ptr<MatchmakingContext> context)
        : userId_(userId), traceId_(std::move(traceId)), context_(std::move(context)) {}
    // The transport's peer id is not used: the answer belongs to the candidate pinged.
    void operator()(uint64_t peerId, int64_t roundTripUs) const;

private:
    uint64_t userId_;
    std::string traceId_;
    std::weak_ptr<MatchmakingContext> context_;
};

// Reports one batch of round trips to the server; an optional follow-up runs after a success.
class SubmitResultsRequest : public Request {
public:
    SubmitResultsRequest(const std::string& pool, const std::string& traceId,
                         std::vector<MatchmakingPing> pings, std::function<void()> followUp);
    ~SubmitResultsRequest() override;
    void Execute(Context* context, qvnRequest requestId) override;

    // The "pings_data" text of `pings`: one object per ping above 0 ms, in order.
    static std::string PingsData(const std::vector<MatchmakingPing>& pings);

private:
    std::vector<MatchmakingPing> pings_;
    std::function<void()> followUp_;
    std::unique_ptr<HttpRequest> request_;
};

class MatchmakingContext : public std::enable_shared_from_this<MatchmakingContext> {
public:
    enum State : int32_t { kRunning = 1, kStopped = 2 };
    static constexpr int64_t kPingTimeoutMs = 5 * 1000;

    // Stopped until Start.
    MatchmakingContext(Context* context, std::string pool, std::string traceId, uint64_t requestId);
    virtual ~MatchmakingContext() = default;
    MatchmakingContext(const MatchmakingContext&) = delete;
    MatchmakingContext& operator=(const MatchmakingContext&) = delete;

    // Takes the kind and the parameters and runs: a new re-enqueue timer replaces the old one
    // and is posted (PostTimer). The context must be owned by a shared pointer.
    void Start(uint8_t kind, HttpParams parameters);
    // Stops a running context and drops its re-enqueue timer; a stopped one stays as it is.
    // Pings in flight and their batch are left to finish and be reported.
    virtual void Stop();
    State GetState() const;
    bool IsRunning() const { return GetState() == kRunning; }

    const std::string& GetPool() const { return pool_; }
    const std::string& GetTraceId() const { return traceId_; }
    uint8_t GetKind() const;
    HttpParams GetParameters() const;
    // True for the kinds that enqueue a room (1, 3, 5, 7).
    bool IsRoomKind() const;

    uint64_t GetRequestId() const { return requestId_.load(); }
    // Raises the request id to `requestId` when that is larger.
    void RaiseRequestId(uint64_t requestId);

    // The trace id the server gave room `roomId`; looking up an unknown room records an empty
    // entry for it.
    std::string GetRoomTraceId(uint64_t roomId);
    void SetRoomTraceId(uint64_t roomId, const std::string& traceId);

    // The latest enqueue answer that this context follows.
    void SetEnqueueResult(const MatchmakingEnqueueResult& result);
    MatchmakingEnqueueResult GetEnqueueResult() const;
    // The candidates of an enqueue, browse-enqueue or re-enqueue answer start a new ping batch;
    // the previous batch's pings are reported.
    virtual void OnCandidatesReceived(const MatchmakingEnqueueResult& result);
    // Whether `userId` is among the candidates of the latest enqueue answer.
    bool HasCandidate(uint64_t userId) const;

    // Pings one candidate through the Context's transport (without one, nothing: the candidate
    // waits for the time-out).
    virtual void PingCandidate(const MatchmakingCandidate& candidate);
    // A candidate's answer, in whole milliseconds.
    void OnPingResult(uint64_t userId, const std::string& traceId, int64_t pingMs);
    // The batch's time-out: whatever answered is reported.
    void OnPingTimeout();
    // Reports `pings` to the server; with `browse` the pool's rooms are fetched afterwards.
    virtual void ReportResults(std::vector<MatchmakingPing> pings, bool browse);
    // Fetches the pool's rooms, stops the context and posts the browse result to the host.
    void Browse();
    // One re-enqueue on the calling worker; the answer is never posted to the host. A stopped
    // context sends nothing, and an answer that arrives after the context was stopped is
    // dropped.
    void Reenqueue();
    // Returns once a re-enqueue running on another thread has ended, its answer handled. Called
    // after Stop by whoever cancels the context on the server, so the cancel is never overtaken
    // by a re-enqueue that was already under way.
    void WaitForReenqueue();
    virtual int64_t GetPingTimeout() const { return kPingTimeoutMs; }
    // Posts the re-enqueue timer's first firing: at once for a room enqueue (kind 3), after
    // the timer's interval otherwise.
    virtual void PostTimer(const std::shared_ptr<TimerWithMatchmakingContext>& timer);

protected:
    Context* const context_;

    bool IsBrowseKind() const;

private:
    const std::string pool_;
    const std::string traceId_;
    std::atomic<uint64_t> requestId_;
    // Held by a re-enqueue from its look at the state to the end of its answer's handling (web
    // calls included), before any other lock. Recursive: handling the answer may replace this
    // context and cancel it on the same thread.
    std::recursive_mutex reenqueueMutex_;
    mutable std::mutex mutex_;
    uint8_t kind_ = 0;
    HttpParams parameters_;
    State state_ = kStopped;
    std::unordered_map<uint64_t, std::string> roomTraceIds_;
    MatchmakingEnqueueResult lastEnqueueResult_;
    std::shared_ptr<TimerWithMatchmakingContext> reenqueueTimer_;
    std::set<std::pair<uint64_t, std::string>> remainingCandidates_;
    std::vector<MatchmakingPing> collectedPings_;
    std::shared_ptr<PingTimeoutTimer> pingTimeoutTimer_;
};

// Makes the contexts of the matchmaking service.
class MatchmakingContextFactory {
public:
    virtual ~MatchmakingContextFactory() = default;
    // For an enqueue or browse answer: the result's pool and trace id, started with `kind` and
    // `parameters`.
    virtual std::shared_ptr<MatchmakingContext> Create(Context* context, uint8_t kind,
                                                       HttpParams parameters,
                                                       const MatchmakingEnqueueResult& result,
                                                       uint64_t requestId);
    // For a pooled room the user owns: parameters "room_id" and "room_trace_id", the room's
    // pool key and trace id (also recorded as the room's trace id), request id 0, started as a
    // room enqueue (kind 3).
    virtual std::shared_ptr<MatchmakingContext> CreateForRoom(Context* context, uint64_t roomId,
                                                              const std::string& roomTraceId,
                                                              const std::string& poolKey);
    // For a match the user was brought along to: no pool, the trace id, request id 0, stopped.
    virtual std::shared_ptr<MatchmakingContext> CreateIdle(Context* context,
                                                           const std::string& traceId);
};

}  // namespace Platform
}  // namespace QVN
