/*
 * Converts each block to the output rate and writes it into a circular buffer, while a queue of
 * segments records where each block lies. Positions keep counting up and are reduced modulo
 * kCapacity only when ring_ is indexed. Insert adds at the back and both reads take from the front
 * through TakeFromOldest, so totalWritten_ - totalRead_ equals buffered_ whenever a public method
 * returns.
 */
#include "voice/voicering.h"

#include <algorithm>
#include <cmath>

namespace QVN {
namespace Platform {

void VoiceReceiveRing::Insert(const int16_t* samples, size_t channels, size_t frames,
                              uint32_t rtpTimestamp, int32_t outputRate) {
    if (rtpTimestamp == 0 || samples == nullptr || channels == 0 || frames == 0) return;
    uint64_t count = frames;
    if (outputRate != kInputSampleRate) {
        // 480 frames at an output rate of 24000 give 240 samples. A zero or negative rate gives 0
        // and returns below, before the interpolation would divide by it.
        const float scaled = static_cast<float>(outputRate) * static_cast<float>(frames) /
                             static_cast<float>(kInputSampleRate);
        count = scaled < 1.0f ? 0 : static_cast<uint64_t>(std::floor(scaled));
    }
    if (count < 1) return;

    const uint64_t start = totalWritten_;
    const uint64_t n = std::min<uint64_t>(count, kCapacity);
    totalWritten_ += n;
    // The positions this write reuses are the oldest ones: every buffered position below
    // start + n - kCapacity. Whole segments go, oldest first.
    if (start + n > kCapacity) {
        const uint64_t firstKept = start + n - kCapacity;
        // With start 7200 and n 480, firstKept is 480, so a segment starting at 0 goes entirely,
        // even if it reaches past 480. Dropped samples count as read.
        while (!segments_.empty() && segments_.front().start < firstKept) {
            totalRead_ += segments_.front().count;
            buffered_ -= segments_.front().count;
            segments_.pop_front();
        }
    }
    buffered_ += n;
    segments_.push_back({start, rtpTimestamp, n});

    for (uint64_t i = 0; i < n; ++i) {
        int16_t value;
        if (outputRate == kInputSampleRate) {
            value = samples[i * channels];
        } else {
            const float p = static_cast<float>(i) * static_cast<float>(kInputSampleRate) /
                            static_cast<float>(outputRate);
            const auto k = static_cast<size_t>(std::floor(p));
            const float f = p - static_cast<float>(k);
            // For 480 frames at 96000, output 1 has p 0.5 and averages inputs 0 and 1; output 959
            // has no right neighbour and repeats the last input.
            if (k + 1 < frames) {
                value = static_cast<int16_t>(f * samples[(k + 1) * channels] +
                                             (1.0f - f) * samples[k * channels]);
            } else {
                value = samples[std::min(k, frames - 1) * channels];
            }
        }
        ring_[(start + i) % kCapacity] = value;
    }
}

// Needs a queued segment and an n no larger than its count. A part-read segment stays in front,
// shortened.
void VoiceReceiveRing::TakeFromOldest(int16_t* buffer, uint64_t n) {
    Segment& oldest = segments_.front();
    for (uint64_t i = 0; i < n; ++i) buffer[i] = ring_[(oldest.start + i) % kCapacity];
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

size_t VoiceReceiveRing::ReadWithTimestamp(int16_t* buffer, size_t max, uint32_t* rtpTimestamp) {
    if (buffer == nullptr || max == 0 || buffered_ == 0) return 0;
    const uint64_t n = std::min<uint64_t>(segments_.front().count, max);
    // Must come before TakeFromOldest, which advances or removes the segment.
    if (rtpTimestamp != nullptr)
        *rtpTimestamp = static_cast<uint32_t>(segments_.front().rtpTimestamp);
    TakeFromOldest(buffer, n);
    return static_cast<size_t>(n);
}

size_t VoiceReceiveRing::Read(int16_t* buffer, size_t max) {
    if (buffer == nullptr || max == 0 || buffered_ == 0) return 0;
    size_t taken = 0;
    while (taken < max && !segments_.empty()) {
        const uint64_t n = std::min<uint64_t>(segments_.front().count, max - taken);
        TakeFromOldest(buffer + taken, n);
        taken += static_cast<size_t>(n);
    }
    return taken;
}

}  // namespace Platform
}  // namespace QVN
