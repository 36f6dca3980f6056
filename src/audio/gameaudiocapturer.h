#pragma once

#include <quiven/p2p.h>

#include <cstdint>
#include <mutex>

#include "audio/capturedaudiorenderer.h"

namespace QVN {
namespace Platform {

class AudioManager;

// The microphone processor of a live-video or party-chat connection: the peer-to-peer library
// calls it with every captured microphone block, and for each block it keeps or silences the
// microphone and adds the buffered game audio or not, as the subclass decides (asked afresh
// for every block, keep first). Game audio comes from the host through StoreGameAudio.
//
// The library calls ProcessMicrophoneData on its audio thread and StoreGameAudio runs on host
// threads; one mutex serialises the two, and the decisions run with it held, so they must not
// wait for anything held while the capturer is called.
//
// The reference count does nothing: the Context owns the subclasses and destroys them.
class GameAudioCapturer : public quiven::p2p::MicrophoneProcessor {
public:
    // `audioManager` is the Context's, not owned; may be null.
    explicit GameAudioCapturer(AudioManager* audioManager) : audioManager_(audioManager) {}
    ~GameAudioCapturer() override = default;
    GameAudioCapturer(const GameAudioCapturer&) = delete;
    GameAudioCapturer& operator=(const GameAudioCapturer&) = delete;

    // Sample rate and channels of the block are not read: the block is processed as `count`
    // samples.
    void ProcessMicrophoneData(int16_t* samples, uint64_t count, uint32_t sampleRate,
                               int32_t channels) override;
    void AddRef() override {}
    void Release() override {}

    // True adds the game audio to the block.
    virtual bool ShouldMixGameAudio() = 0;
    // False silences the microphone signal of the block.
    virtual bool ShouldKeepMicrophone() = 0;

    // Buffers one game-audio block (CapturedAudioRenderer::StorePCM; a stereo block is mixed
    // down in the caller's buffer).
    void StoreGameAudio(int16_t* samples, uint64_t count, int32_t sampleRate, int32_t channels,
                        int32_t unused, int64_t trackId);

    // Drops every buffered game-audio track.
    void ClearGameAudio();

protected:
    AudioManager* audioManager() const { return audioManager_; }

private:
    AudioManager* const audioManager_;
    std::mutex mutex_;
    CapturedAudioRenderer renderer_;
};

}  // namespace Platform
}  // namespace QVN
