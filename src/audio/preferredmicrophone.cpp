/*
 * Keeps one process-wide device ID behind a mutex, so setter and getter may run on different
 * threads.
 */
#include "audio/preferredmicrophone.h"

#include <mutex>

namespace QVN {
namespace Platform {

namespace {

std::mutex& DeviceLock() {
    static std::mutex lock;
    return lock;
}

std::string& DeviceId() {
    static std::string id;
    return id;
}

}  // namespace

void SetPreferredMicrophoneDeviceId(const std::string& deviceId) {
    std::lock_guard<std::mutex> lock(DeviceLock());
    DeviceId() = deviceId;
}

std::string GetPreferredMicrophoneDeviceId() {
    std::lock_guard<std::mutex> lock(DeviceLock());
    // The returned copy is made before the guard unlocks.
    return DeviceId();
}

}  // namespace Platform
}  // namespace QVN
