#include "standin/rtc/rtcstandin.h"

#include <mutex>

#include "core/networking/rtcbase.h"

namespace {

std::mutex g_mutex;
std::vector<QVN::Standin::RtcCreateCall> g_calls;

class StandinRtcBase : public QVN::Platform::RtcBase {};

}  // namespace

namespace QVN {
namespace Standin {

std::vector<RtcCreateCall> RtcCreateCalls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}

void ClearRtcCreateCalls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.clear();
}

}  // namespace Standin

namespace Platform {

std::shared_ptr<RtcBase> RtcBase::Create(quiven::p2p::AudioRecord* audioRecord, bool dtx,
                                         const std::string& logOptions) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_calls.push_back({audioRecord, dtx, logOptions});
    }
    return std::make_shared<StandinRtcBase>();
}

RtcBase::~RtcBase() = default;

}  // namespace Platform
}  // namespace QVN
