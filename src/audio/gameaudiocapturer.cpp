/*
 * Rewrites each microphone block in place as microphone signal, game audio, both or silence, under
 * the same mutex that guards storing and clearing the game audio.
 */
#include "audio/gameaudiocapturer.h"

#include <algorithm>

namespace QVN {
namespace Platform {

void GameAudioCapturer::ProcessMicrophoneData(int16_t* samples, uint64_t count,
                                              uint32_t /*sampleRate*/, int32_t /*channels*/) {
    if (samples == nullptr || count == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Silencing must come before mixing: Mix adds to what the block holds, so zeroing afterwards
    // would erase the game audio too.
    if (!ShouldKeepMicrophone()) std::fill(samples, samples + count, int16_t{0});
    if (ShouldMixGameAudio()) renderer_.Mix(samples, count);
}

void GameAudioCapturer::StoreGameAudio(int16_t* samples, uint64_t count, int32_t sampleRate,
                                       int32_t channels, int32_t unused, int64_t trackId) {
    std::lock_guard<std::mutex> lock(mutex_);
    renderer_.StorePCM(samples, count, sampleRate, channels, unused, trackId);
}

void GameAudioCapturer::ClearGameAudio() {
    std::lock_guard<std::mutex> lock(mutex_);
    renderer_.ClearTracks();
}

}  // namespace Platform
}  // namespace QVN
