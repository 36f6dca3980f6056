#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/gameaudiocapturer.h"

namespace QVN {
namespace Platform {

class AudioManager;
class RequestProcessor;
class RtcBase;

// Live-video sessions of one Context; built by Context::Initialize. As the microphone
// processor of its connection it keeps or silences the microphone and mixes the game audio
// the host stores through qvn_Livestream_AddGameAudioToInput.
class LiveVideo : public GameAudioCapturer {
public:
    // Game-audio and microphone modes of a video spec.
    static constexpr int32_t kModeAutomatic = 0;
    static constexpr int32_t kModeOn = 1;
    static constexpr int32_t kModeOff = 2;

    LiveVideo(AudioManager* audioManager, std::shared_ptr<RtcBase> rtcBase,
              RequestProcessor* requestProcessor)
        : GameAudioCapturer(audioManager),
          rtcBase_(std::move(rtcBase)),
          requestProcessor_(requestProcessor) {}
    ~LiveVideo() override = default;

    // A mode other than automatic decides alone. Automatic: game audio is mixed while the
    // host's microphone status is set or headphones are not reported disconnected; the
    // microphone is kept unless the status is 1, while the headset is mounted.
    bool ShouldMixGameAudio() override;
    bool ShouldKeepMicrophone() override;

    // Stores the host's microphone status; returns the previous one.
    int32_t ExchangeMicStatus(int32_t status) { return micStatus_.exchange(status); }
    int32_t GetMicStatus() const { return micStatus_.load(); }

private:
    std::shared_ptr<RtcBase> rtcBase_;
    RequestProcessor* requestProcessor_;
    std::atomic<int32_t> micStatus_{0};
    // The modes of the latest video spec (automatic until a casting set-up).
    std::atomic<int32_t> gameAudioMode_{kModeAutomatic};
    std::atomic<int32_t> microphoneMode_{kModeAutomatic};
};

}  // namespace Platform
}  // namespace QVN
