#include "features/matchmaking/matchmakingcontext.h"

#include <utility>

#include "base/helpers.h"

namespace QVN {
namespace Platform {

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
    state_ = kRunning;
}

void MatchmakingContext::Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = kStopped;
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
    return kind == 1 || kind == 3 || kind == 5 || kind == 7;
}

void MatchmakingContext::RaiseRequestId(uint64_t requestId) {
    uint64_t current = requestId_.load();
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
    return lastEnqueueResult_;
}

void MatchmakingContext::OnCandidatesReceived(const MatchmakingEnqueueResult& /*result*/) {}

std::shared_ptr<MatchmakingContext> MatchmakingContextFactory::Create(
    Context* context, uint8_t kind, HttpParams parameters, const MatchmakingEnqueueResult& result,
    uint64_t requestId) {
    auto made = std::make_shared<MatchmakingContext>(context, result.pool_key_, result.trace_id_,
                                                     requestId);
    made->Start(kind, std::move(parameters));
    return made;
}

std::shared_ptr<MatchmakingContext> MatchmakingContextFactory::CreateForRoom(
    Context* context, uint64_t roomId, const std::string& roomTraceId, const std::string& poolKey) {
    auto made = std::make_shared<MatchmakingContext>(context, poolKey, roomTraceId, 0);
    made->SetRoomTraceId(roomId, roomTraceId);
    made->Start(kMatchmakingEnqueueRoom,
                HttpParams{{"room_id", ToString(roomId)}, {"room_trace_id", roomTraceId}});
    return made;
}

std::shared_ptr<MatchmakingContext> MatchmakingContextFactory::CreateIdle(
    Context* context, const std::string& traceId) {
    return std::make_shared<MatchmakingContext>(context, std::string(), traceId, 0);
}

}  // namespace Platform
}  // namespace QVN
