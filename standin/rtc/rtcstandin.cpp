/*
 * Hands RtcBase a factory that appends its arguments to a global list under g_mutex; tests copy or
 * clear that list.
 */
#include "standin/rtc/rtcstandin.h"

#include <mutex>

#include "p2p/rtcbase.h"

namespace {

std::mutex g_mutex;
std::vector<QVN::Standin::RtcCreateCall> g_calls;

class StandinRtcBase : public QVN::Platform::RtcBase {};

std::shared_ptr<QVN::Platform::RtcBase> RecordingFactory(quiven::p2p::AudioRecord* audioRecord,
                                                         bool dtx, const std::string& logOptions) {
    {
        // The lock covers only the append, not the construction below.
        std::lock_guard<std::mutex> lock(g_mutex);
        g_calls.push_back({audioRecord, dtx, logOptions});
    }
    return std::make_shared<StandinRtcBase>();
}

}  // namespace

namespace QVN {
namespace Standin {

void InstallRtcRecorder() {
    QVN::Platform::RtcBase::SetFactory(&RecordingFactory);
}

// Returns a copy made under the lock, so later calls do not change it.
std::vector<RtcCreateCall> RtcCreateCalls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}

void ClearRtcCreateCalls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.clear();
}

}  // namespace Standin
}  // namespace QVN
