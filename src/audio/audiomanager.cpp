/*
 * Each setter stores its value in an atomic first and runs the listeners afterwards; they take no
 * arguments, so one that needs the new state reads it back through the getters. The headset and
 * headphone setters also log the resulting state.
 */
#include "audio/audiomanager.h"

#include "base/log.h"

namespace QVN {
namespace Platform {
namespace {

const char* HeadphoneText(int32_t status) {
    switch (status) {
        case AudioManager::kHeadphonesConnected:
            return "CONNECTED";
        case AudioManager::kHeadphonesDisconnected:
            return "DISCONNECTED";
        default:
            return "UNKNOWN";
    }
}

const char* BoolText(bool value) {
    return value ? "true" : "false";
}

}  // namespace

void AudioManager::LogState() const {
    Log(__FILE__, "Current headsetMounted_ %s", BoolText(headsetMounted_.load()));
    Log(__FILE__, "Current headphoneStatus_: %s", HeadphoneText(headphoneStatus_.load()));
}

void AudioManager::SetHeadphoneStatus(int32_t status) {
    Log(__FILE__, "SetHeadphoneStatus: %s", HeadphoneText(status));
    // The old value is discarded rather than compared, so setting the same status twice logs and
    // notifies twice.
    headphoneStatus_.exchange(status);
    LogState();
    RunListeners();
}

void AudioManager::SetHeadsetMounted(bool mounted) {
    headsetMounted_.exchange(mounted);
    Log(__FILE__, "SetHeadsetMounted: %s", BoolText(mounted));
    LogState();
    RunListeners();
}

void AudioManager::SetTuneInMode(bool tuneIn) {
    tuneInMode_.exchange(tuneIn);
    RunListeners();
}

void AudioManager::RunListeners() const {
    for (const Listener& listener : listeners_) {
        // Calling an empty std::function would throw std::bad_function_call, so such an entry is
        // skipped.
        if (listener) listener();
    }
}

}  // namespace Platform
}  // namespace QVN
