#pragma once

#include <string>

namespace QVN {
namespace Platform {

// The capture device the platform chose for this process (empty: the system's default). The
// platform back end writes it when the platform's audio settings change; the microphone
// capture reads it when it is created. Both under one process-wide lock; any thread.
void SetPreferredMicrophoneDeviceId(const std::string& deviceId);
std::string GetPreferredMicrophoneDeviceId();

}  // namespace Platform
}  // namespace QVN
