#pragma once

// The receive ring of a voice connection: the peer's decoded audio, converted to the output rate
// and kept as blocks (segments) that remember the RTP timestamp of their first sample, until the
// host reads it. Not thread-safe: the owner guards it with its voice mutex.

#include <cstddef>
#include <cstdint>
#include <deque>

namespace QVN {
namespace Platform {

struct HasVoiceDataConstants {
    // 150 ms at 48000 Hz: what qvn_Voip_GetOutputBufferMaxSize answers.
    static constexpr size_t kRingSamples = 7200;
    // The only rate the ring takes audio at.
    static constexpr int32_t kInputSampleRate = 48000;
};

class HasVoiceData {
public:
    // One inserted block: `count` samples from absolute position `start`.
    struct Segment {
        uint64_t start = 0;
        uint64_t rtpTimestamp = 0;
        uint64_t count = 0;
    };

    // Stores channel 0 of `frames` frames of 16-bit audio at `sampleRate`, resampled to
    // `outputSampleRate`. Blocks with RTP timestamp 0 are ignored; rates other than 48000 are
    // logged and ignored. Overwrites (and drops) the oldest whole segments when the ring is full.
    void InsertVoiceData(const int16_t* samples, int32_t sampleRate, size_t channels, size_t frames,
                         uint32_t rtpTimestamp, int32_t outputSampleRate);

    // Reads up to `max` samples across segments; returns the count read.
    size_t ReadVoiceData(int16_t* buffer, size_t max);
    size_t ReadVoiceData(float* buffer, size_t max);
    // Reads up to `max` samples of the oldest segment only and reports its RTP timestamp (when
    // `timestamp` is not null); returns the count read.
    size_t ReadVoiceDataWithTimestamp(int16_t* buffer, size_t max, uint32_t* timestamp);
    size_t ReadVoiceDataWithTimestamp(float* buffer, size_t max, uint32_t* timestamp);

    // Samples written and not yet read or dropped.
    size_t BufferedSamples() const { return static_cast<size_t>(buffered_); }
    uint64_t TotalRead() const { return totalRead_; }
    uint64_t TotalWritten() const { return totalWritten_; }
    const std::deque<Segment>& Segments() const { return segments_; }

private:
    template <class Sample>
    size_t Read(Sample* buffer, size_t max);
    template <class Sample>
    size_t ReadOldest(Sample* buffer, size_t max, uint32_t* timestamp);
    // Moves `n` samples of the oldest segment into `buffer` and forgets them.
    template <class Sample>
    void Consume(Sample* buffer, uint64_t n);

    int16_t ring_[HasVoiceDataConstants::kRingSamples] = {};
    uint64_t totalRead_ = 0;
    uint64_t totalWritten_ = 0;
    uint64_t buffered_ = 0;
    std::deque<Segment> segments_;
};

}  // namespace Platform
}  // namespace QVN
