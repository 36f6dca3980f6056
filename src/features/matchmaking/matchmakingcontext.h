#pragma once

// One enqueue or browse of the user: the pool and trace id the server gave it, the kind of
// request it follows and the parameters a re-enqueue sends again, whether it is running, the
// request whose result it follows and the trace id the server gave each room it offered. Shared
// between the matchmaking service (which keeps the current one) and whoever still holds it; a
// context the service let go simply stops changing.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "http/httpclient.h"
#include "models/matchmaking.h"
#include "qvn_Types.h"

namespace QVN {
namespace Platform {

class Context;

// The kinds a context follows, by the request that made it.
enum MatchmakingContextKind : uint8_t {
    kMatchmakingEnqueueParty = 2,
    kMatchmakingEnqueueRoom = 3,
    kMatchmakingBrowse = 4,
    kMatchmakingEnqueueParty2 = 6,
    kMatchmakingEnqueueRoom2 = 7,
    kMatchmakingBrowse2 = 8,
};

class MatchmakingContext : public std::enable_shared_from_this<MatchmakingContext> {
public:
    enum State : int32_t { kRunning = 1, kStopped = 2 };

    // Stopped until Start.
    MatchmakingContext(Context* context, std::string pool, std::string traceId, uint64_t requestId);
    virtual ~MatchmakingContext() = default;
    MatchmakingContext(const MatchmakingContext&) = delete;
    MatchmakingContext& operator=(const MatchmakingContext&) = delete;

    // Takes the kind and the parameters and runs.
    void Start(uint8_t kind, HttpParams parameters);
    // Stops a running context; a stopped one stays as it is.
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
    // The candidates of an enqueue answer. Candidates are not pinged yet: the result is only
    // kept (SetEnqueueResult).
    virtual void OnCandidatesReceived(const MatchmakingEnqueueResult& result);

protected:
    Context* const context_;

private:
    const std::string pool_;
    const std::string traceId_;
    std::atomic<uint64_t> requestId_;
    mutable std::mutex mutex_;
    uint8_t kind_ = 0;
    HttpParams parameters_;
    State state_ = kStopped;
    std::unordered_map<uint64_t, std::string> roomTraceIds_;
    MatchmakingEnqueueResult lastEnqueueResult_;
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
