#pragma once

// The matchmaking service of one Context: runs the queued enqueue, browse, cancel and
// administrator-snapshot requests, keeps the one current matchmaking context (the user's latest
// enqueue or browse), follows the user's room through the room manager's link and decides which
// match-found notifications reach the host.
//
// Threads: enqueue, browse and cancel run on the serial worker in submission order; snapshots,
// room changes and match notifications on pool workers. The mutex guards only the current-context
// pointer (each read is a copy, each replacement happens under it); a context's own lock is taken
// after it, never before. A context's re-enqueue lock comes before both, and is waited for only
// by a cancel, which holds neither. Room changes arrive with the room manager's lock held, so
// nothing here calls into the room manager while holding the mutex.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "features/matchmaking/matchmakingcontext.h"
#include "features/rooms/roommanager.h"
#include "http/httpclient.h"
#include "qvn_MessageType.h"
#include "qvn_Types.h"

struct qvnMessage;

namespace QVN {
namespace Platform {

class Context;
struct MatchmakingEnqueueResult;

// POST or GET of `path` with `params` under `requestId`, run on the calling thread; the reply as
// a message of `messageType` (an error message for an error reply).
std::unique_ptr<qvnMessage> RunMatchmakingCall(Context* context, qvnRequest requestId,
                                               HttpMethod method, const std::string& path,
                                               HttpParams params, qvnMessageType messageType);

// What an enqueue of each request kind (1-8) calls: the path, the answer's message type and the
// kind of context the answer makes. Null for any other kind.
struct MatchmakingKindCall {
    const char* path;
    qvnMessageType resultType;
    uint8_t contextKind;
};
const MatchmakingKindCall* MatchmakingCallForKind(uint8_t kind);

// The typed form of an answer that is not an error: the message itself, or in Unity mode the
// typed twin of a text message (kept in `twin`). Null, after the line "Failed to deserialize
// message of type <type>: <text>", when the twin cannot be built or is an error.
const qvnMessage* TypedMatchmakingMessage(const qvnMessage* message,
                                          std::unique_ptr<qvnMessage>& twin);

// The enqueue result of an enqueue answer (the first part of a create-and-enqueue answer); null
// when the message carries none.
const MatchmakingEnqueueResult* MatchmakingEnqueueResultOf(const qvnMessage& message);

class Matchmaking : public RoomMatchmakingLink {
public:
    explicit Matchmaking(Context* context,
                         std::unique_ptr<MatchmakingContextFactory> factory = nullptr);
    ~Matchmaking() override;
    Matchmaking(const Matchmaking&) = delete;
    Matchmaking& operator=(const Matchmaking&) = delete;

    // ---- Requests ------------------------------------------------------------------------

    // Enqueue of `kind` (1-3, 5-7) with its parameters; posts the answer. `params` gains an
    // empty "pool" when it has none, and that is sent too.
    void Enqueue(uint8_t kind, HttpParams& params, qvnRequest requestId);
    // Browse of `kind` (4 or 8): the enqueue part. A failure posts a browse error (code 8);
    // success only makes the context current, and posts nothing.
    void Browse(uint8_t kind, const HttpParams& params, qvnRequest requestId);
    // Cancels the current, running context when it has this pool and trace id; otherwise an
    // error message (code 8).
    void Cancel(const std::string& pool, const std::string& requestHash, qvnRequest requestId);
    // Cancels the current context when it runs; otherwise an error message (code 8).
    void Cancel2(qvnRequest requestId);
    // The administrator's snapshot of the current context (running or not); without one an
    // error message (code 8).
    void GetAdminSnapshot(qvnRequest requestId);

    // ---- Context -------------------------------------------------------------------------

    std::shared_ptr<MatchmakingContext> GetCurrentContext();
    // Whether `userId` is a candidate of the current context's latest enqueue answer (a peer
    // that may reach this user for a candidate ping). Any thread.
    bool IsCurrentCandidate(uint64_t userId) const;
    // Keeps the current context for an answer that belongs to it (an older request, or the
    // same pool and trace id; a stopped one is started again) or replaces it by a new one; the
    // replaced context is cancelled on the server when it still runs. Then the current context
    // takes the result.
    void CreateOrReplaceContext(uint8_t kind, HttpParams parameters,
                                const MatchmakingEnqueueResult& result, qvnRequest requestId);
    // Stops `context` and cancels it on the server ("matchmaking_cancel" of `messageType`), after
    // a re-enqueue of it that was already under way has ended. With a request id the answer is
    // returned; without one (0) it is dropped and null returned.
    virtual std::unique_ptr<qvnMessage> CancelContext(
        const std::shared_ptr<MatchmakingContext>& context, qvnRequest requestId,
        qvnMessageType messageType);

    // ---- Messages ------------------------------------------------------------------------

    virtual void PostMessage(std::unique_ptr<qvnMessage> message);
    // Logs "failure: <text>" and posts an error message of `messageType` with code 8.
    void PostFailure(const std::string& text, qvnRequest requestId, qvnMessageType messageType);
    // A match-found notification, taken over; any thread. It reaches the host only when it
    // belongs to the current context (which it stops), or when it brings the user along to a
    // match while no enqueue runs.
    void HandleMatchFoundMessage(std::unique_ptr<qvnMessage> message);

    // ---- Room manager link ---------------------------------------------------------------

    void OnRoomLeft(qvnID roomId) override;
    void OnRoomUpdated(qvnID roomId, const std::string& traceId, const std::string& poolKey,
                       bool userIsOwner) override;
    bool GetJoinTrace(qvnID roomId, std::string* traceId, std::string* roomTraceId) override;
    bool IsRoomEnqueued() override;

private:
    Context* context_;
    std::unique_ptr<MatchmakingContextFactory> factory_;
    mutable std::mutex mutex_;
    std::shared_ptr<MatchmakingContext> current_;
};

}  // namespace Platform
}  // namespace QVN
