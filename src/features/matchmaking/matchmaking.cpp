/*
 * Keeps track of the user's one current matchmaking attempt and makes the web calls that start,
 * browse, inspect and cancel it. A successful enqueue or browse answer passes through
 * CreateOrReplaceContext, which decides whether the current context is kept or replaced; match
 * notifications and room changes later stop it or put another in its place. The pointer current_
 * is shared between threads and guarded by mutex_, while the web calls run with that lock
 * released. Methods therefore work on their own shared_ptr copy, which may no longer be the
 * current context by the time they finish.
 */
#include "features/matchmaking/matchmaking.h"

#include <utility>

#include "base/error.h"
#include "base/helpers.h"
#include "base/log.h"
#include "messages/deserialize.h"
#include "messages/message.h"
#include "messages/messagetypes.h"
#include "messages/unitymode.h"
#include "models/matchmaking.h"
#include "models/room.h"
#include "runtime/context.h"
#include "webapi/httprequest.h"

namespace QVN {
namespace Platform {

namespace {

constexpr qvnMessageType kCreateAndEnqueueRoom = qvnMessage_Matchmaking_CreateAndEnqueueRoom;
constexpr qvnMessageType kCreateAndEnqueueRoom2 = qvnMessage_Matchmaking_CreateAndEnqueueRoom2;

// Falls back to "UNKNOWN" for a type without a row or a public name, so the %s in the log calls
// never receives a null pointer.
const char* TypeName(qvnMessageType type) {
    const MessageTypeInfo* row = FindMessageType(type);
    return row != nullptr && row->publicName != nullptr ? row->publicName : "UNKNOWN";
}

// The checks every answer the service reads goes through: null, error, Unity twin.
const qvnMessage* CheckedMessage(const qvnMessage* message, std::unique_ptr<qvnMessage>& twin) {
    if (message == nullptr) {
        Log(__FILE__, "Received an invalid message, ignoring.");
        return nullptr;
    }
    if (message->IsError()) {
        Log(__FILE__, "Message of type %s is an error, ignoring.", TypeName(message->GetType()));
        return nullptr;
    }
    // The result may point into `twin`, so the caller has to keep both `message` and `twin` while
    // using it.
    return TypedMatchmakingMessage(message, twin);
}

bool IsRoomEnqueueKind(uint8_t kind) {
    return kind == kMatchmakingEnqueueRoom || kind == kMatchmakingEnqueueRoom2;
}

}  // namespace

// The rows are in kind order, so a kind finds its row at index kind - 1: kind 4 reads kCalls[3],
// an enqueue_party call whose context kind is kMatchmakingBrowse. Adding or moving a row changes
// the meaning of the kinds after it. The table is static, so the returned pointer stays valid.
const MatchmakingKindCall* MatchmakingCallForKind(uint8_t kind) {
    static const MatchmakingKindCall kCalls[] = {
        {"matchmaking_create_join_and_enqueue_room", kCreateAndEnqueueRoom,
         kMatchmakingEnqueueRoom},
        {"matchmaking_enqueue_party", qvnMessage_Matchmaking_Enqueue, kMatchmakingEnqueueParty},
        {"matchmaking_enqueue_room", qvnMessage_Matchmaking_EnqueueRoom, kMatchmakingEnqueueRoom},
        {"matchmaking_enqueue_party", qvnMessage_Matchmaking_Enqueue, kMatchmakingBrowse},
        {"matchmaking_create_join_and_enqueue_room", kCreateAndEnqueueRoom2,
         kMatchmakingEnqueueRoom2},
        {"matchmaking_enqueue_party", qvnMessage_Matchmaking_Enqueue2, kMatchmakingEnqueueParty2},
        {"matchmaking_enqueue_room", qvnMessage_Matchmaking_EnqueueRoom2, kMatchmakingEnqueueRoom2},
        {"matchmaking_enqueue_party", qvnMessage_Matchmaking_Enqueue2, kMatchmakingBrowse2},
    };
    // Keeps the index within the eight rows: 0 and 9 give null, which Enqueue and Browse turn into
    // an exception.
    if (kind < 1 || kind > 8) return nullptr;
    return &kCalls[kind - 1];
}

// Gives a message whose typed getters can be used. In Unity mode a string message is parsed again
// into `twin`, which owns the result; otherwise `message` itself comes back and `twin` is
// untouched. The original is not changed, so the caller can still post it to the host in its
// string form.
const qvnMessage* TypedMatchmakingMessage(const qvnMessage* message,
                                          std::unique_ptr<qvnMessage>& twin) {
    if (!unityMode.load() || !message->IsStringMessage()) return message;
    twin = DeserializeToMessage(message->GetType(), message->GetString(), message->GetRequestID(),
                                false);
    // A parse can fail in two ways, with no message or with an error message, and neither holds a
    // typed payload.
    if (twin == nullptr || twin->IsError()) {
        Log(__FILE__, "Failed to deserialize message of type %s: %s", TypeName(message->GetType()),
            message->GetString());
        return nullptr;
    }
    return twin.get();
}

// Create-and-enqueue answers carry the enqueue result beside a room, the others carry it directly,
// so the type decides which getter is called. A getter that throws QVNPlatformException becomes
// null. The pointer refers to data inside `message` and must not outlive it.
const MatchmakingEnqueueResult* MatchmakingEnqueueResultOf(const qvnMessage& message) {
    try {
        const qvnMessageType type = message.GetType();
        if (type == kCreateAndEnqueueRoom || type == kCreateAndEnqueueRoom2) {
            return &message.GetMatchmakingEnqueueResultAndRoom()->matchmaking_enqueue_result_;
        }
        return message.GetMatchmakingEnqueueResult();
    } catch (const QVNPlatformException&) {
        return nullptr;
    }
}

// Blocks until the HTTP answer is there and gives it back without posting it, so the caller can
// update the context first.
std::unique_ptr<qvnMessage> RunMatchmakingCall(Context* context, qvnRequest requestId,
                                               HttpMethod method, const std::string& path,
                                               HttpParams params, qvnMessageType messageType) {
    HttpRequest request(method, path, messageType);
    request.params_ = std::move(params);
    return request.ExecuteAndGetMessage(context, requestId);
}

// A null factory means the standard one. All contexts are created through factory_, so a caller
// can supply its own kind of context here.
Matchmaking::Matchmaking(Context* context, std::unique_ptr<MatchmakingContextFactory> factory)
    : context_(context),
      factory_(factory != nullptr ? std::move(factory)
                                  : std::make_unique<MatchmakingContextFactory>()) {}

Matchmaking::~Matchmaking() = default;

// ---- Requests ------------------------------------------------------------------------------

void Matchmaking::Enqueue(uint8_t kind, HttpParams& params, qvnRequest requestId) {
    const MatchmakingKindCall* call = MatchmakingCallForKind(kind);
    if (call == nullptr) throw QVNPlatformException("Unknown matchmaking kind");
    const std::string pool = params["pool"];
    std::shared_ptr<MatchmakingContext> current = GetCurrentContext();
    // An attempt in the same pool is stopped before the new one is sent. One in another pool runs
    // on for now; if the new call succeeds, CreateOrReplaceContext replaces and cancels it.
    if (current != nullptr && current->GetPool() == pool) current->Stop();

    std::unique_ptr<qvnMessage> message =
        RunMatchmakingCall(context_, requestId, kHttpPost, call->path, params, call->resultType);
    // Without a message there is nothing to read and nothing to post.
    if (message == nullptr) return;
    if (!message->IsError()) {
        // Declared beside `typed` because `typed` may point into it; both are finished with before
        // the message is moved out below.
        std::unique_ptr<qvnMessage> twin;
        const qvnMessage* typed = TypedMatchmakingMessage(message.get(), twin);
        const MatchmakingEnqueueResult* result =
            typed != nullptr ? MatchmakingEnqueueResultOf(*typed) : nullptr;
        if (result != nullptr) {
            HttpParams contextParams = params;
            // For these two types the server creates the room, so the request could not name it.
            // The id from the answer is added for OnRoomUpdated, which looks for "room_id" in the
            // context's parameters to tell whether the user left the enqueued room.
            if (call->resultType == kCreateAndEnqueueRoom ||
                call->resultType == kCreateAndEnqueueRoom2) {
                contextParams["room_id"] =
                    ToString(typed->GetMatchmakingEnqueueResultAndRoom()->viewer_room_.id_);
            }
            if (RoomManager* rooms = context_->GetRoomManager()) {
                rooms->OnCreateAndEnqueueRoomMessage(typed);
            }
            CreateOrReplaceContext(call->contextKind, std::move(contextParams), *result, requestId);
        }
    }
    // Comes last: the host may call Cancel2 as soon as it sees this message, and the context has
    // to be in place by then. Errors are posted here too, unchanged.
    PostMessage(std::move(message));
}

// Sends an enqueue call but does not post a successful answer; its result goes to the context
// through CreateOrReplaceContext. Only a failure is posted from here.
void Matchmaking::Browse(uint8_t kind, const HttpParams& params, qvnRequest requestId) {
    const MatchmakingKindCall* call = MatchmakingCallForKind(kind);
    if (call == nullptr) throw QVNPlatformException("Unknown matchmaking kind");
    const qvnMessageType browseType =
        kind == kMatchmakingBrowse ? qvnMessage_Matchmaking_Browse : qvnMessage_Matchmaking_Browse2;
    std::unique_ptr<qvnMessage> message =
        RunMatchmakingCall(context_, requestId, kHttpPost, call->path, params, call->resultType);
    if (message != nullptr && message->IsError()) {
        // The failed call has the table's enqueue type, while the host asked to browse, so a new
        // error with the browse type is built. It keeps the server's text and takes PostFailure's
        // code.
        PostFailure(message->GetError()->message, requestId, browseType);
        return;
    }
    std::unique_ptr<qvnMessage> twin;
    const qvnMessage* typed = CheckedMessage(message.get(), twin);
    if (typed == nullptr) return;
    const MatchmakingEnqueueResult* result = MatchmakingEnqueueResultOf(*typed);
    if (result == nullptr) return;
    CreateOrReplaceContext(kind, params, *result, requestId);
}

void Matchmaking::Cancel(const std::string& pool, const std::string& requestHash,
                         qvnRequest requestId) {
    std::shared_ptr<MatchmakingContext> current = GetCurrentContext();
    // Pool and trace id must both match, so a late cancel for an earlier attempt can't end the one
    // that has since replaced it.
    if (current != nullptr && current->GetPool() == pool && current->GetTraceId() == requestHash &&
        current->IsRunning()) {
        PostMessage(CancelContext(current, requestId, qvnMessage_Matchmaking_Cancel));
        return;
    }
    PostFailure("Called qvn_Matchmaking_Cancel for an invalid or inactive matchmaking request",
                requestId, qvnMessage_Matchmaking_Cancel);
}

void Matchmaking::Cancel2(qvnRequest requestId) {
    std::shared_ptr<MatchmakingContext> current = GetCurrentContext();
    // Takes no pool or trace id and so cancels whichever context is running now.
    if (current != nullptr && current->IsRunning()) {
        PostMessage(CancelContext(current, requestId, qvnMessage_Matchmaking_Cancel2));
        return;
    }
    PostFailure(
        "Attempted to call qvn_Matchmaking_Cancel2 when the user isn't in a matchmaking queue.  "
        "You should only call this after receiving a successful enqueue response message.",
        requestId, qvnMessage_Matchmaking_Cancel2);
}

void Matchmaking::GetAdminSnapshot(qvnRequest requestId) {
    std::shared_ptr<MatchmakingContext> current = GetCurrentContext();
    // A context is enough, running or not: a stopped one still has the pool and trace id that the
    // query needs.
    if (current == nullptr) {
        PostFailure(
            "Attempted to call qvn_Matchmaking_GetAdminSnapshot when the user isn't in a "
            "matchmaking queue.  You should only call this after receiving a successful enqueue "
            "response message.",
            requestId, qvnMessage_Matchmaking_GetAdminSnapshot);
        return;
    }
    HttpParams params{{"fields", "candidates,my_current_threshold"},
                      {"pool", current->GetPool()},
                      {"trace_id", current->GetTraceId()}};
    PostMessage(RunMatchmakingCall(context_, requestId, kHttpGet, "matchmaking_pool_for_admin",
                                   std::move(params), qvnMessage_Matchmaking_GetAdminSnapshot));
}

// ---- Context -------------------------------------------------------------------------------

std::shared_ptr<MatchmakingContext> Matchmaking::GetCurrentContext() {
    // The lock covers just the copy of the shared_ptr. The copy keeps the context alive if another
    // thread replaces current_ while the caller still uses it.
    std::lock_guard<std::mutex> lock(mutex_);
    return current_;
}

// Takes its own copy under the lock because GetCurrentContext is not const, and asks the context
// only after the lock is released.
bool Matchmaking::IsCurrentCandidate(uint64_t userId) const {
    std::shared_ptr<MatchmakingContext> current;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        current = current_;
    }
    return current != nullptr && current->HasCandidate(userId);
}

// Decides under the lock which context the result belongs to, then updates that context and
// cancels a replaced one with the lock released.
void Matchmaking::CreateOrReplaceContext(uint8_t kind, HttpParams parameters,
                                         const MatchmakingEnqueueResult& result,
                                         qvnRequest requestId) {
    std::shared_ptr<MatchmakingContext> current;
    std::shared_ptr<MatchmakingContext> replaced;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (current_ != nullptr) {
            // Request ids order the answers, which may arrive out of turn. With request 40
            // current, an answer to 35 is older and can't push it out. An answer to 41 keeps the
            // context if trace id and pool are the same, and replaces it otherwise.
            const bool older = requestId < current_->GetRequestId();
            const bool same = result.trace_id_ == current_->GetTraceId() &&
                              result.pool_key_ == current_->GetPool();
            if (older || same) {
                current = current_;
                // Enqueue may have stopped this context just before its call. When the server then
                // answers with the same trace id and pool, the context is started again with the
                // new kind and parameters.
                if (!older && !current->IsRunning()) current->Start(kind, std::move(parameters));
            }
        }
        if (current == nullptr) {
            if (current_ != nullptr) {
                Log(__FILE__, "Replacing an existing matchmaking context (pool `%s', request `%s')",
                    current_->GetPool().c_str(), current_->GetTraceId().c_str());
                // Kept in its own pointer, since the assignment below would otherwise drop this
                // object's reference before it can be cancelled.
                replaced = current_;
            }
            current_ = factory_->Create(context_, kind, std::move(parameters), result, requestId);
            current = current_;
        }
    }
    current->RaiseRequestId(requestId);
    current->SetEnqueueResult(result);
    current->OnCandidatesReceived(result);
    // Done after the lock is released, because CancelContext waits for a re-enqueue and for an
    // HTTP answer, and other threads would be held up meanwhile. Request id 0 marks a cancel the
    // host did not ask for, so its answer is not posted.
    if (replaced != nullptr && replaced->IsRunning()) {
        CancelContext(replaced, 0, qvnMessage_Matchmaking_Cancel);
    }
}

// Stops the context locally, then tells the server. The caller posts the answer; current_ still
// refers to the stopped context afterwards.
std::unique_ptr<qvnMessage> Matchmaking::CancelContext(
    const std::shared_ptr<MatchmakingContext>& context, qvnRequest requestId,
    qvnMessageType messageType) {
    HttpParams params{{"pool", context->GetPool()}, {"trace_id", context->GetTraceId()}};
    // The room id comes from the user's current room, not from the context's parameters; without a
    // current room the cancel goes out with pool and trace id alone.
    if (context->IsRoomKind()) {
        RoomManager* rooms = context_->GetRoomManager();
        std::shared_ptr<RoomState> room = rooms != nullptr ? rooms->GetCurrentRoomState() : nullptr;
        if (room != nullptr) params["room_id"] = ToString(room->GetRoomID());
    }
    context->Stop();
    // A re-enqueue already under way reaches the server before the cancel, and its answer is
    // dropped.
    context->WaitForReenqueue();
    std::unique_ptr<qvnMessage> message = RunMatchmakingCall(
        context_, requestId, kHttpPost, "matchmaking_cancel", std::move(params), messageType);
    // The call is still made for id 0; only its answer is dropped, as no host request is waiting
    // for it.
    if (requestId == 0) return nullptr;
    return message;
}

// ---- Messages ------------------------------------------------------------------------------

void Matchmaking::PostMessage(std::unique_ptr<qvnMessage> message) {
    if (message != nullptr) context_->PostMessage(std::move(message));
}

// Reports a failure under the type of the call the host made, with HTTP status -1 and no
// displayable message.
void Matchmaking::PostFailure(const std::string& text, qvnRequest requestId,
                              qvnMessageType messageType) {
    Log(__FILE__, "failure: %s", text.c_str());
    PostMessage(MessageWithError::Create(
        messageType, Error(ErrorCode::RefusedByClient, text, -1, std::string()), requestId));
}

// Accepts a notification only if it fits the current attempt, stops that attempt and passes the
// message to the host. Notifications that are turned down are logged or dropped and never reach
// the host.
void Matchmaking::HandleMatchFoundMessage(std::unique_ptr<qvnMessage> message) {
    std::unique_ptr<qvnMessage> twin;
    const qvnMessage* typed = CheckedMessage(message.get(), twin);
    if (typed == nullptr) return;
    const MatchmakingNotification* notification = nullptr;
    try {
        notification = typed->GetMatchmakingNotification();
    } catch (const QVNPlatformException&) {
        notification = nullptr;
    }
    if (notification == nullptr) {
        Log(__FILE__, "Deserialized object is not a MatchmakingNotification");
        return;
    }

    std::shared_ptr<MatchmakingContext> current;
    {
        // Held over both the tests and the replacement, so no other thread can change current_
        // between them.
        std::lock_guard<std::mutex> lock(mutex_);
        // A nonzero added_by_user_id_ means somebody else brought this user along, so there need
        // be no context of the user's own. An idle one is made with the notification's trace id,
        // unless the user's own attempt is running, which takes precedence.
        if (notification->added_by_user_id_ != 0) {
            if (current_ != nullptr && current_->IsRunning()) {
                Log(__FILE__,
                    "Received a matchmaking notification for a bringalong, but user is actively "
                    "enqueuing right now.");
                return;
            }
            if (!notification->trace_id_.empty()) {
                current_ = factory_->CreateIdle(context_, notification->trace_id_);
            }
        } else if (current_ == nullptr) {
            Log(__FILE__,
                "Received a matchmaking notification, but there are no outstanding matchmaking "
                "requests.");
            return;
        }
        current = current_;
    }
    // Without a trace id the notification can't be matched, so it is logged and applied to the
    // current context. With one, a different id means an earlier attempt and the message is
    // ignored.
    if (notification->trace_id_.empty()) {
        Log(__FILE__, "Notification doesn't contain a trace_id field");
    } else if (current != nullptr && notification->trace_id_ != current->GetTraceId()) {
        Log(__FILE__,
            "Received a matchmaking notification for an old matchmaking request. Ignoring.");
        return;
    }
    // Possible for a bring-along notification without a trace id when there was no context before.
    if (current == nullptr) return;
    const Room& room = notification->matchmade_room_;
    // Stored by room id so that GetJoinTrace can find it when the user joins this room.
    if (!room.trace_id_.empty()) current->SetRoomTraceId(room.id_, room.trace_id_);
    current->Stop();
    // The original goes out, not the twin. `notification` and `room` may point into it, so they
    // are not used after this move.
    PostMessage(std::move(message));
}

// ---- Room manager link ---------------------------------------------------------------------

void Matchmaking::OnRoomLeft(qvnID roomId) {
    std::shared_ptr<MatchmakingContext> current = GetCurrentContext();
    if (current == nullptr) return;
    // With userIsOwner false only the room id matters; the trace id and pool are not read on that
    // path.
    OnRoomUpdated(roomId, current->GetRoomTraceId(roomId), current->GetPool(), false);
}

void Matchmaking::OnRoomUpdated(qvnID roomId, const std::string& traceId,
                                const std::string& poolKey, bool userIsOwner) {
    if (userIsOwner) {
        // An owner's room without a trace id or a pool is not in matchmaking as far as can be told
        // here, so the current context stays.
        if (traceId.empty() || poolKey.empty()) return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (current_ != nullptr) {
            // A running attempt is never replaced by a room update.
            if (current_->IsRunning()) return;
            // Repeated updates for the same enqueued room end here, so the context is not rebuilt
            // each time and keeps its state.
            if (IsRoomEnqueueKind(current_->GetKind()) &&
                current_->GetRoomTraceId(roomId) == traceId && current_->GetPool() == poolKey) {
                return;
            }
        }
        current_ = factory_->CreateForRoom(context_, roomId, traceId, poolKey);
        return;
    }
    // The owner's branch has returned by now and its lock is gone; GetCurrentContext takes mutex_
    // itself, and a std::mutex can't be locked twice by one thread.
    std::shared_ptr<MatchmakingContext> current = GetCurrentContext();
    if (current == nullptr || !IsRoomEnqueueKind(current->GetKind()) || !current->IsRunning()) {
        return;
    }
    const HttpParams params = current->GetParameters();
    auto room = params.find("room_id");
    if (room == params.end()) return;
    Result<uint64_t> id = ParseUInt64(room->second);
    // Stops the attempt only if its own room is the one concerned; an id that doesn't parse leaves
    // it running.
    if (id.value != nullptr && *id.value == roomId) current->Stop();
}

bool Matchmaking::GetJoinTrace(qvnID roomId, std::string* traceId, std::string* roomTraceId) {
    // Without a context the method returns false and leaves both outputs as they were. With one it
    // writes both, and returns true only if the context has a trace id for this room.
    std::shared_ptr<MatchmakingContext> current = GetCurrentContext();
    if (current == nullptr) return false;
    *roomTraceId = current->GetRoomTraceId(roomId);
    *traceId = current->GetTraceId();
    return !roomTraceId->empty();
}

bool Matchmaking::IsRoomEnqueued() {
    std::shared_ptr<MatchmakingContext> current = GetCurrentContext();
    // A stopped room context remains current, so its kind alone doesn't prove that the room is
    // still enqueued.
    return current != nullptr && current->IsRunning() && current->IsRoomKind();
}

}  // namespace Platform
}  // namespace QVN
