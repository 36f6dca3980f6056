/*
 * Drives one enqueue or browse through its life: Start posts a timer whose firings call Reenqueue,
 * and the candidates in each matching answer become a ping batch in OnCandidatesReceived. The
 * batch ends in OnPingResult when the last candidate answers, or in OnPingTimeout, and both pass
 * what was collected to ReportResults. That sends a SubmitResultsRequest or, with nothing to send,
 * goes straight on to Browse for a browse kind. State is shared under a non-recursive mutex that
 * is released before web calls, pings and posted messages. Methods that use the locking getters
 * must therefore run without it.
 */
#include "features/matchmaking/matchmakingcontext.h"

#include <json/json.h>

#include <utility>

#include "base/error.h"
#include "base/helpers.h"
#include "base/json.h"
#include "base/log.h"
#include "features/matchmaking/matchmaking.h"
#include "features/rooms/roommanager.h"
#include "features/rooms/roomrequests.h"
#include "messages/deserialize.h"
#include "messages/message.h"
#include "models/matchmakingbrowseresult.h"
#include "models/room.h"
#include "runtime/context.h"
#include "runtime/networktransport.h"
#include "webapi/httprequest.h"

namespace QVN {
namespace Platform {

namespace {

// The context's lines go out under the matchmaking service's tag.
constexpr const char* kLogSource = "src/core/matchmaking";

// The report's answer is read here and never becomes a message for the host.
constexpr qvnMessageType kReportPingsType = qvnMessage_SkeinAPI_Post;

// The swap leaves the member empty, so a ping handed to one report cannot turn up in the next.
// Callers hold the context's mutex.
std::vector<MatchmakingPing> TakePings(std::vector<MatchmakingPing>& pings) {
    std::vector<MatchmakingPing> taken;
    taken.swap(pings);
    return taken;
}

}  // namespace

// ---- Timers and callbacks ------------------------------------------------------------------

TimerAction TimerWithMatchmakingContext::OnFire() {
    // The locked pointer keeps the context alive until the callable returns. A stopped context
    // that still lives gets Reschedule too; it is the running check in Reenqueue that makes such a
    // firing send nothing.
    std::shared_ptr<MatchmakingContext> context = context_.lock();
    if (context == nullptr) return TimerAction::Stop;
    callable_(*context);
    return TimerAction::Reschedule;
}

TimerAction PingTimeoutTimer::OnFire() {
    // The exchange settles the race with TryCancel: whichever of the two finds the flag still
    // false ends the batch, and the other does nothing.
    if (!fired_.exchange(true)) {
        if (std::shared_ptr<MatchmakingContext> context = context_.lock()) {
            context->OnPingTimeout();
        }
    }
    return TimerAction::Stop;
}

void MatchmakingPingCallback::operator()(uint64_t /*peerId*/, int64_t roundTripUs) const {
    std::shared_ptr<MatchmakingContext> context = context_.lock();
    if (context == nullptr) return;
    // Rounds up to whole milliseconds, so a real answer never becomes 0: 1 us gives 1, 1000 us
    // gives 1 and 1500 us gives 2. Zero or a negative time gives 0, which OnPingResult counts as
    // an answer but does not collect.
    const int64_t pingMs = roundTripUs > 0 ? (roundTripUs + 999) / 1000 : 0;
    context->OnPingResult(userId_, traceId_, pingMs);
}

SubmitResultsRequest::SubmitResultsRequest(const std::string& pool, const std::string& traceId,
                                           std::vector<MatchmakingPing> pings,
                                           std::function<void()> followUp)
    : pings_(std::move(pings)),
      followUp_(std::move(followUp)),
      request_(
          std::make_unique<HttpRequest>(kHttpPost, "/matchmaking_report_pings", kReportPingsType)) {
    request_->params_["pool"] = pool;
    request_->params_["trace_id"] = traceId;
    // Reads the member, because the argument `pings` has already been moved from here.
    request_->params_["pings_data"] = PingsData(pings_);
}

// Defined here because the header only forward-declares HttpRequest, and the unique pointer needs
// the complete type to delete it.
SubmitResultsRequest::~SubmitResultsRequest() = default;

std::string SubmitResultsRequest::PingsData(const std::vector<MatchmakingPing>& pings) {
    Json::Value data(Json::arrayValue);
    for (const MatchmakingPing& ping : pings) {
        // OnPingResult already keeps such pings out of a batch; this covers a caller with its own
        // list. Pings of 12 and 0 ms give an array with one object.
        if (ping.pingMs <= 0) continue;
        Json::Value entry(Json::objectValue);
        entry["ping_ms"] = Json::Int64(ping.pingMs);
        entry["trace_id"] = ping.traceId;
        entry["user_id"] = Json::UInt64(ping.userId);
        data.append(entry);
    }
    return WriteJsonCompact(data);
}

void SubmitResultsRequest::Execute(Context* context, qvnRequest /*requestId*/) {
    Result<std::string> reply = request_->ExecuteNoHandler(context);
    if (reply.error) {
        Log(kLogSource, "Error submitting ping results: %s", reply.error->message.c_str());
        return;
    }
    // Runs on the same thread once the report has succeeded, so a browse asks for rooms only after
    // the server has its round trips.
    if (followUp_) followUp_();
}

// ---- Context -------------------------------------------------------------------------------

MatchmakingContext::MatchmakingContext(Context* context, std::string pool, std::string traceId,
                                       uint64_t requestId)
    : context_(context),
      pool_(std::move(pool)),
      traceId_(std::move(traceId)),
      requestId_(requestId) {}

void MatchmakingContext::Start(uint8_t kind, HttpParams parameters) {
    std::lock_guard<std::mutex> lock(mutex_);
    kind_ = kind;
    parameters_ = std::move(parameters);
    // The timer gets a weak pointer to this context. It would be empty if no shared pointer owned
    // the context yet, and the timer would then stop at its first firing.
    reenqueueTimer_ = std::make_shared<TimerWithMatchmakingContext>(
        weak_from_this(), [](MatchmakingContext& context) { context.Reenqueue(); });
    state_ = kRunning;
    // The kind must be set by now, because PostTimer chooses the first firing by it.
    PostTimer(reenqueueTimer_);
}

void MatchmakingContext::Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != kRunning) return;
    state_ = kStopped;
    // Drops only this context's reference. A firing already under way goes on until Reenqueue
    // looks at the state.
    reenqueueTimer_.reset();
}

// Start calls this with the mutex held, so the kind is read directly; GetKind would lock the same
// mutex again. An override must avoid the locking getters too.
void MatchmakingContext::PostTimer(const std::shared_ptr<TimerWithMatchmakingContext>& timer) {
    if (kind_ == kMatchmakingEnqueueRoom) {
        timer->StartNow(context_);
    } else {
        timer->Start(context_);
    }
}

// Takes the mutex through GetKind, so it must not be called while the mutex is held.
bool MatchmakingContext::IsBrowseKind() const {
    const uint8_t kind = GetKind();
    return kind == kMatchmakingBrowse || kind == kMatchmakingBrowse2;
}

MatchmakingContext::State MatchmakingContext::GetState() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

uint8_t MatchmakingContext::GetKind() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return kind_;
}

HttpParams MatchmakingContext::GetParameters() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return parameters_;
}

bool MatchmakingContext::IsRoomKind() const {
    const uint8_t kind = GetKind();
    // Kinds 1 and 5 have no enumerator, hence the plain numbers.
    return kind == 1 || kind == 3 || kind == 5 || kind == 7;
}

void MatchmakingContext::RaiseRequestId(uint64_t requestId) {
    uint64_t current = requestId_.load();
    // A failed exchange reloads `current`, so the loop ends when the value is stored or another
    // thread has stored one at least as large. With 5 stored, raising to 9 gives 9, and a later
    // raise to 7 leaves 9.
    while (current < requestId && !requestId_.compare_exchange_weak(current, requestId)) {
    }
}

std::string MatchmakingContext::GetRoomTraceId(uint64_t roomId) {
    std::lock_guard<std::mutex> lock(mutex_);
    return roomTraceIds_[roomId];
}

void MatchmakingContext::SetRoomTraceId(uint64_t roomId, const std::string& traceId) {
    std::lock_guard<std::mutex> lock(mutex_);
    roomTraceIds_[roomId] = traceId;
}

void MatchmakingContext::SetEnqueueResult(const MatchmakingEnqueueResult& result) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastEnqueueResult_ = result;
}

MatchmakingEnqueueResult MatchmakingContext::GetEnqueueResult() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy made under the lock, so a later re-enqueue cannot change it in the caller's
    // hands.
    return lastEnqueueResult_;
}

bool MatchmakingContext::HasCandidate(uint64_t userId) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const MatchmakingCandidate& candidate : lastEnqueueResult_.candidates_.data_) {
        if (candidate.user_id_ == userId) return true;
    }
    return false;
}

// ---- Candidate pings -----------------------------------------------------------------------

void MatchmakingContext::OnCandidatesReceived(const MatchmakingEnqueueResult& result) {
    Log(kLogSource, "Received candidates to ping.");
    std::vector<MatchmakingPing> previous;
    std::vector<MatchmakingCandidate> toPing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // From here a late answer to the old batch finds no entry and is ignored, unless the new
        // batch lists the same user and trace id again.
        remainingCandidates_.clear();
        previous = TakePings(collectedPings_);
        for (const MatchmakingCandidate& candidate : result.candidates_.data_) {
            // The set merges duplicates while `toPing` keeps them: a candidate listed twice is
            // pinged twice, but its first answer settles it and the second is ignored.
            remainingCandidates_.emplace(candidate.user_id_, candidate.trace_id_);
            toPing.push_back(candidate);
        }
        if (toPing.empty()) {
            pingTimeoutTimer_.reset();
        } else {
            // The set and the timer must be in place before the first ping leaves, since an answer
            // may come at once on another thread and OnPingResult reports nothing without a timer.
            pingTimeoutTimer_ =
                std::make_shared<PingTimeoutTimer>(weak_from_this(), GetPingTimeout());
            pingTimeoutTimer_->Start(context_);
        }
    }
    // With no candidates neither an answer nor a time-out would end the batch, so a browse fetches
    // its rooms right away.
    if (toPing.empty() && IsBrowseKind()) Browse();
    for (const MatchmakingCandidate& candidate : toPing) PingCandidate(candidate);
    // Passes false because these pings belong to the batch just replaced; the room fetch of a
    // browse follows from the new one.
    ReportResults(std::move(previous), false);
}

void MatchmakingContext::PingCandidate(const MatchmakingCandidate& candidate) {
    NetworkTransport* transport = context_->GetNetworking();
    if (transport == nullptr) return;
    transport->Ping(
        candidate.user_id_,
        MatchmakingPingCallback(candidate.user_id_, candidate.trace_id_, weak_from_this()));
}

void MatchmakingContext::OnPingResult(uint64_t userId, const std::string& traceId, int64_t pingMs) {
    Log(kLogSource, "OnPingResult called for candidate: %llu",
        static_cast<unsigned long long>(userId));
    std::vector<MatchmakingPing> taken;
    bool report = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Matching on user and trace id together rejects repeated answers and answers to an
        // earlier trace id of the same user.
        auto it = remainingCandidates_.find(std::make_pair(userId, traceId));
        if (it == remainingCandidates_.end()) {
            Log(kLogSource,
                "Remaining candidates to ping does not contain this candidate, return.");
            return;
        }
        remainingCandidates_.erase(it);
        // An answer of 0 ms still ticks the candidate off. If A answers in 20 ms and B with 0, the
        // batch ends at B and only A is reported.
        if (pingMs > 0) collectedPings_.push_back(MatchmakingPing{userId, traceId, pingMs});
        if (!remainingCandidates_.empty()) return;
        Log(kLogSource, "Remaining candidates to ping empty.");
        taken = TakePings(collectedPings_);
        if (pingTimeoutTimer_ == nullptr) {
            Log(kLogSource, "PingTimer is null. Will not report results.");
            return;
        }
        // If the time-out has set the flag first, OnPingTimeout makes the report call. This keeps
        // a browse from fetching its rooms twice.
        report = pingTimeoutTimer_->TryCancel();
        pingTimeoutTimer_.reset();
        if (!report) Log(kLogSource, "PingTimer already posted. Will not report results.");
    }
    // Outside the lock, because IsBrowseKind and a direct Browse both take the mutex.
    if (report) ReportResults(std::move(taken), IsBrowseKind());
}

void MatchmakingContext::OnPingTimeout() {
    Log(kLogSource, "OnPingTimeout called.");
    std::vector<MatchmakingPing> taken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Candidates that have not answered are given up, and their later answers are ignored.
        // With two of three answered in time, those two are reported.
        remainingCandidates_.clear();
        taken = TakePings(collectedPings_);
    }
    ReportResults(std::move(taken), IsBrowseKind());
}

void MatchmakingContext::ReportResults(std::vector<MatchmakingPing> pings, bool browse) {
    Log(kLogSource, "ReportResults function called.");
    if (pings.empty()) {
        Log(kLogSource, "No results to report.");
        // No request is sent that could carry the follow-up, so the fetch runs on the calling
        // thread.
        if (browse) Browse();
        return;
    }
    std::function<void()> followUp;
    if (browse) {
        // Held weakly, so a waiting report does not keep alive a context the service has let go.
        std::weak_ptr<MatchmakingContext> weak = weak_from_this();
        followUp = [weak] {
            if (std::shared_ptr<MatchmakingContext> context = weak.lock()) context->Browse();
        };
    }
    context_->ProcessRequest(std::make_unique<SubmitResultsRequest>(
        pool_, traceId_, std::move(pings), std::move(followUp)));
}

// ---- Browse and re-enqueue -----------------------------------------------------------------

void MatchmakingContext::Browse() {
    // Every kind but 4 gets the Browse2 type, so callers check for a browse kind before coming
    // here.
    const qvnMessageType type = GetKind() == kMatchmakingBrowse ? qvnMessage_Matchmaking_Browse
                                                                : qvnMessage_Matchmaking_Browse2;
    HttpRequest request(kHttpGet, "matchmaking_room", type);
    request.params_ = GetParameters();
    Result<std::string> reply = request.ExecuteNoHandler(context_);
    // Stops on success and failure alike, and before anything is posted, so a host that reacts to
    // the message no longer finds this context running.
    Stop();
    if (reply.error) {
        Log(kLogSource, "Request `matchmaking_room' failed: %s", reply.error->message.c_str());
        context_->PostMessage(MessageWithError::Create(type, *reply.error, GetRequestId()));
        return;
    }
    Log(kLogSource, "Request `matchmaking_room' succeeded: %s", reply.value->c_str());
    std::unique_ptr<RoomArray> rooms =
        DeserializeObject<RoomArray>(kLogSource, reply.value->c_str(), nullptr);
    if (rooms == nullptr) {
        Log(kLogSource, "Response from matchmaking_room doesn't contain a room array");
        return;
    }
    std::unique_ptr<qvnMessage> message;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Must come before the rooms are moved into the result. A room without a trace id still
        // goes to the host; it is only not recorded for GetRoomTraceId.
        for (const Room& room : rooms->data_) {
            if (room.trace_id_.empty()) {
                Log(kLogSource, "Room %llu returned by matchmaking_room missing a trace_id",
                    static_cast<unsigned long long>(room.id_));
            } else {
                roomTraceIds_[room.id_] = room.trace_id_;
            }
        }
        auto result = std::make_unique<MatchmakingBrowseResult>();
        // Read directly, since GetEnqueueResult would lock the held mutex again. GetRequestId
        // below is fine here because the id is atomic.
        result->enqueue_result_ = lastEnqueueResult_;
        result->rooms_ = std::move(*rooms);
        message =
            MessageWithMatchmakingBrowseResult::Create(type, std::move(result), GetRequestId());
    }
    context_->PostMessage(std::move(message));
}

void MatchmakingContext::Reenqueue() {
    // Start gives browse contexts the timer too, so their firings end here.
    if (IsBrowseKind()) return;
    const MatchmakingKindCall* call = MatchmakingCallForKind(GetKind());
    if (call == nullptr) return;
    // Taken before the state is read. A canceller that calls Stop and then WaitForReenqueue thus
    // either waits for this call to finish or makes it see the stopped state.
    std::lock_guard<std::recursive_mutex> reenqueueing(reenqueueMutex_);
    // A firing that was already under way when the context stopped sends nothing.
    if (!IsRunning()) return;
    std::unique_ptr<qvnMessage> message =
        RunMatchmakingCall(context_, 0, kHttpPost, call->path, GetParameters(), call->resultType);
    if (message == nullptr) return;
    // Stop does not wait for this lock, so the state may have changed during the web call.
    // Handling the answer anyway would start pings or replace the current context on behalf of a
    // stopped one.
    if (!IsRunning()) {
        Log(kLogSource, "Matchmaking context stopped during its re-enqueue; answer dropped.");
        return;
    }
    if (message->IsError()) {
        const int32_t status = message->GetError()->httpCode;
        // A 4xx status, such as 404, makes the room manager take in the user's room as the server
        // now reports it. A 500 does nothing here. Either way this method leaves the context
        // running, so a later firing tries again.
        if (status >= 400 && status <= 499) {
            RoomHttpRequest fetch(MakeRoomGetCurrentRequest(),
                                  [](Context* context, const qvnMessage* answer, qvnRequest) {
                                      if (RoomManager* rooms = context->GetRoomManager()) {
                                          rooms->OnRoomMessage(answer);
                                      }
                                  });
            fetch.Execute(context_, context_->NextRequestId());
        }
        return;
    }
    std::unique_ptr<qvnMessage> twin;
    const qvnMessage* typed = TypedMatchmakingMessage(message.get(), twin);
    if (typed == nullptr) return;
    const MatchmakingEnqueueResult* result = MatchmakingEnqueueResultOf(*typed);
    if (result == nullptr) return;
    // Pool and trace id are constant for a context, so an answer with another pair cannot be taken
    // over here and goes to the service.
    if (result->pool_key_ == pool_ && result->trace_id_ == traceId_) {
        // Stored before the pings go out, so HasCandidate already knows the new candidates.
        SetEnqueueResult(*result);
        OnCandidatesReceived(*result);
        return;
    }
    Log(kLogSource,
        "Different request id was created after reenqueueing. Discarding existing context.");
    if (Matchmaking* matchmaking = context_->GetMatchmaking()) {
        // The kind and parameters are passed on, so that a replacement repeats the same call.
        matchmaking->CreateOrReplaceContext(GetKind(), GetParameters(), *result, GetRequestId());
    }
}

void MatchmakingContext::WaitForReenqueue() {
    // Taking the lock is the whole wait. On the re-enqueue's own thread it returns at once,
    // because the mutex is recursive. A caller on another thread must not hold the context's other
    // mutex, which the re-enqueue needs in order to finish.
    std::lock_guard<std::recursive_mutex> reenqueueing(reenqueueMutex_);
}

std::shared_ptr<MatchmakingContext> MatchmakingContextFactory::Create(
    Context* context, uint8_t kind, HttpParams parameters, const MatchmakingEnqueueResult& result,
    uint64_t requestId) {
    // Construction and Start are separate steps because the weak pointer Start needs does not
    // exist until the shared pointer does.
    auto made = std::make_shared<MatchmakingContext>(context, result.pool_key_, result.trace_id_,
                                                     requestId);
    made->Start(kind, std::move(parameters));
    return made;
}

std::shared_ptr<MatchmakingContext> MatchmakingContextFactory::CreateForRoom(
    Context* context, uint64_t roomId, const std::string& roomTraceId, const std::string& poolKey) {
    auto made = std::make_shared<MatchmakingContext>(context, poolKey, roomTraceId, 0);
    // Recorded before Start, since kind 3 fires at once rather than after 30 seconds and its
    // answer may be handled on another thread.
    made->SetRoomTraceId(roomId, roomTraceId);
    made->Start(kMatchmakingEnqueueRoom,
                HttpParams{{"room_id", ToString(roomId)}, {"room_trace_id", roomTraceId}});
    return made;
}

std::shared_ptr<MatchmakingContext> MatchmakingContextFactory::CreateIdle(
    Context* context, const std::string& traceId) {
    // Start is not called, so the kind stays 0 and there is no timer; the context only carries the
    // trace id.
    return std::make_shared<MatchmakingContext>(context, std::string(), traceId, 0);
}

}  // namespace Platform
}  // namespace QVN
