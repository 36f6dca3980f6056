/*
 * Fallback answers for the platform operations that a back end may leave out. A derived back end
 * overrides what its platform supports, and a virtual call lands here for the rest. None of these
 * bodies reads its arguments or touches shared state, so they need no lock when several threads
 * call them at once.
 */
#include "runtime/platformintegration.h"

namespace QVN {
namespace Platform {

// Being the first virtual function that is neither pure nor inline, this definition makes
// Itanium-ABI compilers emit the class's vtable in this object file only.
PlatformIntegration::~PlatformIntegration() = default;

void PlatformIntegration::SetPushToken(const std::string& /*pushToken*/) {}

void PlatformIntegration::NotifyPartyChatState(uint32_t /*connectionState*/, int32_t /*reasonCode*/,
                                               int32_t /*retryCount*/) {}

Result<std::string> PlatformIntegration::GetSystemPermissionStatus(
    qvnPermissionType /*permission*/) {
    // The error travels inside the Result, so a caller must check for failure before it uses the
    // value.
    return Result<std::string>(NotImplementedError());
}

void PlatformIntegration::LaunchSystemPermissionDeeplink(qvnRequest /*requestId*/,
                                                         qvnPermissionType /*permission*/) {}

Result<bool> PlatformIntegration::GetSystemVoipPassthrough() {
    return Result<bool>(NotImplementedError());
}

Result<qvnVoipMuteState> PlatformIntegration::GetSystemVoipMicrophoneMuted() {
    return Result<qvnVoipMuteState>(NotImplementedError());
}

Result<bool> PlatformIntegration::SetPartyVoipVolume(float /*volume*/) {
    return Result<bool>(NotImplementedError());
}

Result<float> PlatformIntegration::GetPartyVoipVolume() {
    return Result<float>(NotImplementedError());
}

bool PlatformIntegration::Reserved64() {
    return true;
}

uint64_t PlatformIntegration::Reserved65() {
    return 0;
}

int32_t PlatformIntegration::GetMicrophoneSocketFDShared(int32_t /*argument*/) {
    // Negative because 0 is itself a valid POSIX descriptor number.
    return -1;
}

void PlatformIntegration::Reserved69() {}

quiven::p2p::AudioRecord* PlatformIntegration::CreateAudioRecord() {
    return nullptr;
}

void PlatformIntegration::LogPlatformEvent(const char* /*eventType*/, const qvnLogItem* /*items*/,
                                           uint64_t /*count*/) {}

// `items` is never dereferenced here, so a null pointer is harmless whatever the count.
void PlatformIntegration::LogAppEvent(const char* /*eventName*/, const qvnLogItem* /*items*/,
                                      uint64_t /*count*/) {}

bool PlatformIntegration::IsWebRtcLoggingEnabled() {
    return false;
}

uint64_t PlatformIntegration::Reserved96() {
    return 0;
}

}  // namespace Platform
}  // namespace QVN
