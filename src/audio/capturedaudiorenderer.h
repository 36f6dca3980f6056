#pragma once

#include <cstdint>
#include <map>
#include <memory>

namespace QVN {
namespace Platform {

// Game audio that the host hands over in blocks of 16-bit PCM, one stream per track id: each
// block is turned into mono at 48000 Hz and buffered (up to one second per track), and the
// buffered audio of all tracks is added into a block of 16-bit samples on demand.
//
// No lock: calls on one renderer must not overlap (the game audio capturer serialises them;
// a host using the exports from several threads serialises its calls itself).
class CapturedAudioRenderer {
public:
    static constexpr int32_t kSampleRate = 48000;
    static constexpr uint64_t kTrackCapacity = 48000;  // samples: one second

    CapturedAudioRenderer();
    ~CapturedAudioRenderer();
    CapturedAudioRenderer(const CapturedAudioRenderer&) = delete;
    CapturedAudioRenderer& operator=(const CapturedAudioRenderer&) = delete;

    // Buffers one block of `trackId`. Two channels are mixed down to mono in the caller's
    // buffer (its first half is overwritten); any other channel count is taken as mono. A block
    // at another rate is resampled linearly to 48000 Hz, its first sample interpolated from
    // the track's previous block. A sample rate of 0 or below is refused with a log line.
    void StorePCM(int16_t* samples, uint64_t count, int32_t sampleRate, int32_t channels,
                  int32_t unused, int64_t trackId);

    // Adds the pending audio of every track into `out` (16-bit wrap-around, not clamped) and
    // consumes it. The count is first lowered to the smallest non-zero pending count of the
    // tracks; returns that count (0 without tracks, `out` then untouched).
    uint64_t RetrievePCM(int16_t* out, uint64_t count);

    // Adds what each track has pending, up to `count` samples each, into `out`; returns the
    // largest index that received a sample (0 also when none did).
    uint64_t Mix(int16_t* out, uint64_t count);

    // Drops every track and every track's last sample.
    void ClearTracks();

    // Samples of `trackId` waiting to be mixed (after the overrun rule); 0 for an unknown track.
    uint64_t PendingSamples(int64_t trackId) const;

private:
    struct TrackRing;

    std::map<int64_t, std::unique_ptr<TrackRing>> tracks_;
    std::map<int64_t, int16_t> lastSample_;
};

}  // namespace Platform
}  // namespace QVN
