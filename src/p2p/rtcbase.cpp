#include "p2p/rtcbase.h"

#include <atomic>

namespace QVN {
namespace Platform {

namespace {

std::atomic<RtcBase::Factory> g_factory{nullptr};

class DetachedRtcBase : public RtcBase {};

}  // namespace

void RtcBase::SetFactory(Factory factory) {
    g_factory.store(factory);
}

std::shared_ptr<RtcBase> RtcBase::Create(quiven::p2p::AudioRecord* audioRecord, bool dtx,
                                         const std::string& logOptions) {
    if (Factory factory = g_factory.load()) return factory(audioRecord, dtx, logOptions);
    return std::make_shared<DetachedRtcBase>();
}

RtcBase::~RtcBase() = default;

}  // namespace Platform
}  // namespace QVN
