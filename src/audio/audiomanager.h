#pragma once

namespace QVN {
namespace Platform {

// Headset and headphone state, built by the start-up and handed to the Context.
class AudioManager {
public:
    // `firstFlag` comes from PlatformIntegration::GetInitialAudioFlag.
    AudioManager(bool firstFlag, bool headsetMounted)
        : firstFlag_(firstFlag), headsetMounted_(headsetMounted) {}
    virtual ~AudioManager() = default;

    bool GetFirstFlag() const { return firstFlag_; }
    bool IsHeadsetMounted() const { return headsetMounted_; }

private:
    bool firstFlag_;
    bool headsetMounted_;
};

}  // namespace Platform
}  // namespace QVN
