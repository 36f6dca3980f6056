#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace QVN {
namespace Platform {

// The decoded voice of one remote speaker, waiting for the host: 7200 mono samples (150 ms at
// 48000 Hz) kept as one segment per received block, each with the RTP timestamp of its first
// sample. When the host reads too slowly, a new block overwrites the oldest whole segments it
// touches, unread samples included.
//
// Not locked: the owner serialises inserts and reads.
class VoiceReceiveRing {
public:
    static constexpr uint32_t kCapacity = 7200;
    static constexpr int32_t kInputSampleRate = 48000;

    // Appends channel 0 of `frames` interleaved frames of `channels` channels at 48000 Hz,
    // converted to `outputRate` (linear interpolation). `samples` must hold channels × frames
    // values. RTP timestamp 0 and blocks that convert to no sample change nothing; only the
    // first kCapacity samples of a longer block are kept.
    void Insert(const int16_t* samples, size_t channels, size_t frames, uint32_t rtpTimestamp,
                int32_t outputRate = kInputSampleRate);

    // Reads up to `max` samples from the oldest segment only and reports that segment's
    // timestamp in `rtpTimestamp` (when not null). Returns the count read; 0 for a null buffer.
    size_t ReadWithTimestamp(int16_t* buffer, size_t max, uint32_t* rtpTimestamp);
    // Reads up to `max` samples across segments. Returns the count read; 0 for a null buffer.
    size_t Read(int16_t* buffer, size_t max);

    uint64_t Buffered() const { return buffered_; }

private:
    struct Segment {
        uint64_t start;
        uint64_t rtpTimestamp;
        uint64_t count;
    };

    // Copies `n` samples of the oldest segment out and consumes them.
    void TakeFromOldest(int16_t* buffer, uint64_t n);

    int16_t ring_[kCapacity] = {};
    uint64_t totalRead_ = 0;
    uint64_t totalWritten_ = 0;
    uint64_t buffered_ = 0;
    std::deque<Segment> segments_;
};

}  // namespace Platform
}  // namespace QVN
