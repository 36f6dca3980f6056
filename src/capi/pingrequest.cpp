#include "capi/pingrequest.h"

#include <utility>

#include "messages/message.h"
#include "models/networking.h"
#include "qvn_MessageType.h"
#include "runtime/context.h"
#include "runtime/networktransport.h"

namespace QVN {
namespace Platform {

namespace {

// The one firing of a ping time-out. Unlike a plain timer firing it holds the timer strongly,
// so the time-out is posted even when the transport lets the ping's callback go unanswered; a
// processor that stops destroys it unrun.
class PingTimeoutFiring : public Request {
public:
    explicit PingTimeoutFiring(std::shared_ptr<PushPingMessageTimer> timer)
        : timer_(std::move(timer)) {}
    void Execute(Context* /*context*/, qvnRequest /*requestId*/) override { timer_->OnFire(); }

private:
    std::shared_ptr<PushPingMessageTimer> timer_;
};

}  // namespace

bool PingOutcome::TryPost(int64_t roundTripUs) {
    if (fired_.exchange(true)) return false;
    PingResult result;
    result.id_ = peerId_;
    result.ping_time_usec_ = roundTripUs;
    context_->PostMessage(MessageWithPingResult::Create(
        qvnMessage_Notification_Networking_PingResult, std::move(result), requestId_));
    return true;
}

TimerAction PushPingMessageTimer::OnFire() {
    outcome_->TryPost(0);
    return TimerAction::Stop;
}

void PingRequest::Execute(Context* context, qvnRequest requestId) {
    auto outcome = std::make_shared<PingOutcome>(context, peerId_, requestId);
    NetworkTransport* transport = context->GetNetworking();
    if (transport == nullptr) {
        // Nobody can answer: the time-out is the result, at once.
        outcome->TryPost(0);
        return;
    }
    auto timer = std::make_shared<PushPingMessageTimer>(outcome);
    context->ProcessRequest(std::make_unique<PingTimeoutFiring>(timer),
                            static_cast<uint32_t>(timer->NextInterval()));
    transport->Ping(peerId_, [outcome](uint64_t /*peerId*/, int64_t roundTripUs) {
        outcome->TryPost(roundTripUs);
    });
}

}  // namespace Platform
}  // namespace QVN
