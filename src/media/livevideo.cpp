#include "media/livevideo.h"

#include "audio/audiomanager.h"

namespace QVN {
namespace Platform {

bool LiveVideo::ShouldMixGameAudio() {
    const int32_t mode = gameAudioMode_.load();
    if (mode != kModeAutomatic) return mode == kModeOn;
    if (micStatus_.load() != 0) return true;
    // Without an audio manager the headphones count as disconnected.
    return audioManager() != nullptr &&
           audioManager()->GetHeadphoneStatus() != AudioManager::kHeadphonesDisconnected;
}

bool LiveVideo::ShouldKeepMicrophone() {
    const int32_t mode = microphoneMode_.load();
    if (mode != kModeAutomatic) return mode == kModeOn;
    if (micStatus_.load() == 1) return false;
    // Without an audio manager the headset counts as mounted.
    return audioManager() == nullptr || audioManager()->IsHeadsetMounted();
}

}  // namespace Platform
}  // namespace QVN
