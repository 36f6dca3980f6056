#include "networking/pingrequest.h"

#include "messages/message.h"
#include "models/networking.h"
#include "qvn_MessageType.h"
#include "runtime/context.h"

namespace QVN {
namespace Platform {

void PushPingMessageTimer::Post(int64_t roundTripUs) {
    if (fired_.exchange(true)) return;
    auto result = std::make_unique<PingResult>();
    result->id_ = peerId_;
    result->ping_time_usec_ = roundTripUs;
    context_->PostMessage(MessageWithPingResult::Create(
        qvnMessage_Notification_Networking_PingResult, std::move(result), requestId_));
}

TimerAction PushPingMessageTimer::OnFire() {
    Post(0);
    return TimerAction::Stop;
}

void PingRequest::Execute(Context* context, qvnRequest requestId) {
    auto timer = std::make_shared<PushPingMessageTimer>(context, peerId_, requestId);
    timer->Start(context);
    NetworkTransport* networking = context->GetNetworking();
    if (networking == nullptr) return;
    // The callback keeps the timer (and so its fired flag) alive; the timer's own firing holds
    // it only weakly.
    networking->Ping(peerId_, [timer](uint64_t, int64_t roundTripUs) { timer->Post(roundTripUs); });
}

}  // namespace Platform
}  // namespace QVN
