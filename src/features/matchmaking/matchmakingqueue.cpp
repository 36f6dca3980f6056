/*
 * Runs the queued matchmaking requests by handing their stored values and the request id to the
 * service found through the Context. No message is posted here, so the answer is left to that
 * service.
 */
#include "features/matchmaking/matchmakingqueue.h"

#include "base/error.h"
#include "features/matchmaking/matchmaking.h"
#include "runtime/context.h"

namespace QVN {
namespace Platform {

namespace {

Matchmaking& Service(Context* context) {
    Matchmaking* matchmaking = context != nullptr ? context->GetMatchmaking() : nullptr;
    if (matchmaking == nullptr) throw QVNPlatformException("Context has no matchmaking service");
    return *matchmaking;
}

}  // namespace

void MatchmakingEnqueueRequest::Execute(Context* context, qvnRequest requestId) {
    Service(context).Enqueue(kind_, params_, requestId);
}

void MatchmakingBrowseRequest::Execute(Context* context, qvnRequest requestId) {
    Service(context).Browse(kind_, params_, requestId);
}

void MatchmakingCancelRequest::Execute(Context* context, qvnRequest requestId) {
    // Both parts must be present to name an enqueue: pool "p" with an empty hash goes to Cancel2,
    // which is given neither string.
    if (!pool_.empty() && !requestHash_.empty()) {
        Service(context).Cancel(pool_, requestHash_, requestId);
    } else {
        Service(context).Cancel2(requestId);
    }
}

void MatchmakingGetAdminSnapshotRequest::Execute(Context* context, qvnRequest requestId) {
    Service(context).GetAdminSnapshot(requestId);
}

}  // namespace Platform
}  // namespace QVN
