/*
 * Buffers one channel of voice as 16-bit samples in a ring, converted to the output rate on
 * insertion. A queue of segments records where each insertion lies and its timestamp; positions
 * grow without wrapping and are reduced modulo the ring size on access. Reads consume from the
 * oldest segment, either across segments or within one so that a single timestamp fits the result.
 * Samples read or dropped count as read, which keeps totalWritten_ equal to totalRead_ plus
 * buffered_.
 */
#include "voice/hasvoicedata.h"

#include <algorithm>
#include <cmath>

#include "base/log.h"

namespace QVN {
namespace Platform {

namespace {

constexpr uint64_t kRing = HasVoiceDataConstants::kRingSamples;

inline void Store(int16_t* out, int16_t sample) {
    *out = sample;
}

// Maps 32767 to 1.0; the lowest sample, -32768, comes out slightly below -1.0.
inline void Store(float* out, int16_t sample) {
    *out = static_cast<float>(sample) / 32767.0f;
}

}  // namespace

void HasVoiceData::InsertVoiceData(const int16_t* samples, int32_t sampleRate, size_t channels,
                                   size_t frames, uint32_t rtpTimestamp, int32_t outputSampleRate) {
    if (rtpTimestamp == 0) return;
    if (sampleRate != HasVoiceDataConstants::kInputSampleRate) {
        Log(__FILE__, "InsertVoiceData() called with sample rate %d, expected %d", sampleRate,
            HasVoiceDataConstants::kInputSampleRate);
        return;
    }
    if (samples == nullptr || channels == 0 || frames == 0 || outputSampleRate <= 0) return;
    const bool sameRate = outputSampleRate == HasVoiceDataConstants::kInputSampleRate;
    // Rounded down: 960 frames become 480 samples at 24000 and 882 at 44100. A single frame at
    // 24000 gives 0.5, hence 0, and is dropped below.
    const uint64_t count =
        sameRate ? frames
                 : static_cast<uint64_t>(std::floor(static_cast<float>(outputSampleRate) *
                                                    static_cast<float>(frames) / 48000.0f));
    if (count < 1) return;

    // Reserve the space: the oldest segments that any of it overwrites go whole.
    const uint64_t start = totalWritten_;
    // An insertion longer than the ring keeps its first kRing output samples.
    const uint64_t n = std::min(count, kRing);
    totalWritten_ += n;
    // A segment starting at 0 survives while totalWritten_ equals kRing; one sample more
    // overwrites its first position and it goes.
    while (!segments_.empty() && segments_.front().start + kRing < totalWritten_) {
        totalRead_ += segments_.front().count;
        buffered_ -= segments_.front().count;
        segments_.pop_front();
    }
    buffered_ += n;
    segments_.push_back({start, rtpTimestamp, n});

    // Channel 0 only; linear interpolation between input frames when the rates differ.
    for (uint64_t i = 0; i < n; ++i) {
        int16_t sample;
        if (sameRate) {
            sample = samples[i * channels];
        } else {
            // The place of output sample i in the input. At 44100, i = 1 gives about 1.088: k is
            // 1, f is 0.088, and the result is 0.912 of frame 1 plus 0.088 of frame 2.
            const float p = static_cast<float>(i) * 48000.0f / static_cast<float>(outputSampleRate);
            uint64_t k = static_cast<uint64_t>(p);
            if (k >= frames) k = frames - 1;
            const float f = p - static_cast<float>(k);
            const float x0 = samples[k * channels];
            // The last frame has no right neighbour and is used as it is.
            if (k + 1 < frames) {
                const float x1 = samples[(k + 1) * channels];
                sample = static_cast<int16_t>(f * x1 + (1.0f - f) * x0);
            } else {
                sample = static_cast<int16_t>(x0);
            }
        }
        ring_[(start + i) % kRing] = sample;
    }
}

template <class Sample>
void HasVoiceData::Consume(Sample* buffer, uint64_t n) {
    // Callers make sure that a segment exists and that n does not exceed its count.
    Segment& oldest = segments_.front();
    for (uint64_t i = 0; i < n; ++i) Store(&buffer[i], ring_[(oldest.start + i) % kRing]);
    totalRead_ += n;
    buffered_ -= n;
    if (n == oldest.count) {
        segments_.pop_front();
    } else {
        oldest.start += n;
        oldest.rtpTimestamp += n;
        oldest.count -= n;
    }
}

template <class Sample>
size_t HasVoiceData::Read(Sample* buffer, size_t max) {
    if (buffer == nullptr || max == 0 || buffered_ == 0) return 0;
    uint64_t taken = 0;
    // With two segments of 480 and max 600, this takes 480 and then 120, leaving 360 in the
    // second.
    while (taken < max && !segments_.empty()) {
        const uint64_t n = std::min<uint64_t>(segments_.front().count, max - taken);
        Consume(buffer + taken, n);
        taken += n;
    }
    return static_cast<size_t>(taken);
}

template <class Sample>
size_t HasVoiceData::ReadOldest(Sample* buffer, size_t max, uint32_t* timestamp) {
    if (buffer == nullptr || max == 0 || buffered_ == 0 || segments_.empty()) return 0;
    const uint64_t n = std::min<uint64_t>(segments_.front().count, max);
    // Read before Consume, which moves the timestamp on or removes the segment. When nothing is
    // buffered the caller's value stays untouched.
    if (timestamp != nullptr) *timestamp = static_cast<uint32_t>(segments_.front().rtpTimestamp);
    Consume(buffer, n);
    return static_cast<size_t>(n);
}

size_t HasVoiceData::ReadVoiceData(int16_t* buffer, size_t max) {
    return Read(buffer, max);
}

size_t HasVoiceData::ReadVoiceData(float* buffer, size_t max) {
    return Read(buffer, max);
}

// May return less than max although more is buffered, because it stops at the end of the oldest
// segment; call again for the next one.
size_t HasVoiceData::ReadVoiceDataWithTimestamp(int16_t* buffer, size_t max, uint32_t* timestamp) {
    return ReadOldest(buffer, max, timestamp);
}

size_t HasVoiceData::ReadVoiceDataWithTimestamp(float* buffer, size_t max, uint32_t* timestamp) {
    return ReadOldest(buffer, max, timestamp);
}

}  // namespace Platform
}  // namespace QVN
