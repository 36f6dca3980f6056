#include "audio/capturedaudiorenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/log.h"

namespace QVN {
namespace Platform {

// One track's samples; sample number n (counted over the track's life) lives at index
// n mod capacity. Writers never look at `read`; readers first drop what was overwritten.
struct CapturedAudioRenderer::TrackRing {
    uint64_t capacity = kTrackCapacity;
    uint64_t written = 0;
    std::vector<int16_t> samples = std::vector<int16_t>(kTrackCapacity, 0);
    uint64_t read = 0;

    // More than a ring's worth pending: the oldest samples are lost.
    void ApplyOverrun() {
        if (written - read > capacity) read = written - capacity;
    }
    uint64_t Pending() {
        ApplyOverrun();
        return written - read;
    }
    void Put(int16_t value) {
        samples[written % capacity] = value;
        ++written;
    }
    // Adds up to `count` pending samples into `out`; returns how many were added.
    uint64_t AddInto(int16_t* out, uint64_t count) {
        uint64_t i = 0;
        for (; i < count; ++i) {
            if (Pending() == 0) break;
            out[i] = static_cast<int16_t>(static_cast<uint16_t>(out[i]) +
                                          static_cast<uint16_t>(samples[read % capacity]));
            ++read;
        }
        return i;
    }
};

CapturedAudioRenderer::CapturedAudioRenderer() = default;
CapturedAudioRenderer::~CapturedAudioRenderer() = default;

void CapturedAudioRenderer::StorePCM(int16_t* samples, uint64_t count, int32_t sampleRate,
                                     int32_t channels, int32_t /*unused*/, int64_t trackId) {
    if (sampleRate <= 0) {
        Log(__FILE__, "StorePCM: sample rate %d refused for trackID %llu", sampleRate,
            static_cast<unsigned long long>(trackId));
        return;
    }
    std::unique_ptr<TrackRing>& slot = tracks_[trackId];
    if (slot == nullptr) {
        Log(__FILE__, "Lazy create buffer trackID %llu, size %d",
            static_cast<unsigned long long>(trackId), static_cast<int>(kTrackCapacity));
        slot = std::make_unique<TrackRing>();
    }
    TrackRing& ring = *slot;
    if (samples == nullptr || count == 0) return;

    if (channels == 2) {
        for (uint64_t i = 0; i + 1 < count; i += 2) {
            samples[i / 2] = static_cast<int16_t>(
                (static_cast<int32_t>(samples[i]) + static_cast<int32_t>(samples[i + 1])) / 2);
        }
        count /= 2;
        if (count == 0) return;
    }

    if (sampleRate == kSampleRate) {
        const int16_t* from = samples;
        uint64_t n = count;
        if (n > ring.capacity) {
            from += n - ring.capacity;
            n = ring.capacity;
        }
        const uint64_t start = ring.written % ring.capacity;
        const uint64_t first = std::min(n, ring.capacity - start);
        std::memcpy(&ring.samples[start], from, first * sizeof(int16_t));
        std::memcpy(&ring.samples[0], from + first, (n - first) * sizeof(int16_t));
        ring.written += n;
    } else {
        const float ratio = static_cast<float>(kSampleRate) / static_cast<float>(sampleRate);
        const uint64_t outCount = static_cast<uint64_t>(ratio * static_cast<float>(count));
        const float prev = lastSample_[trackId];
        const uint64_t last = count - 1;
        // Only the last ring's worth of output can ever be read (newer samples overwrite
        // older ones, and readers skip what was overwritten): the earlier ones are counted
        // as written without being computed, so a very low rate cannot stall the caller.
        const uint64_t firstKept = outCount > ring.capacity ? outCount - ring.capacity : 0;
        ring.written += firstKept;
        for (uint64_t i = firstKept; i < outCount; ++i) {
            const float p = (static_cast<float>(i + 1) - ratio) / ratio;
            const float f = std::fmod(p, 1.0f);
            // An index past the last input sample stands for the last input sample.
            const uint64_t j = std::min<uint64_t>(p > 0 ? static_cast<uint64_t>(p) : 0, last);
            const float sj = samples[j];
            float v;
            if (std::fabs(f) <= 0.00001f) {
                v = sj;
            } else if (f < 0) {
                v = prev + (static_cast<float>(samples[0]) - prev) * (f + 1);
            } else {
                const float next = samples[std::min(j + 1, last)];
                v = sj + (next - sj) * f;
            }
            ring.Put(static_cast<int16_t>(static_cast<int32_t>(v)));
        }
    }
    lastSample_[trackId] = samples[count - 1];
}

uint64_t CapturedAudioRenderer::RetrievePCM(int16_t* out, uint64_t count) {
    if (tracks_.empty() || out == nullptr) return 0;
    for (auto& track : tracks_) {
        const uint64_t pending = track.second->Pending();
        if (pending != 0 && pending < count) count = pending;
    }
    for (auto& track : tracks_) track.second->AddInto(out, count);
    return count;
}

uint64_t CapturedAudioRenderer::Mix(int16_t* out, uint64_t count) {
    if (out == nullptr) return 0;
    uint64_t largest = 0;
    for (auto& track : tracks_) {
        const uint64_t added = track.second->AddInto(out, count);
        if (added > 0) largest = std::max(largest, added - 1);
    }
    return largest;
}

void CapturedAudioRenderer::ClearTracks() {
    tracks_.clear();
    lastSample_.clear();
}

uint64_t CapturedAudioRenderer::PendingSamples(int64_t trackId) const {
    auto track = tracks_.find(trackId);
    if (track == tracks_.end()) return 0;
    const TrackRing& ring = *track->second;
    return std::min(ring.written - ring.read, ring.capacity);
}

}  // namespace Platform
}  // namespace QVN
