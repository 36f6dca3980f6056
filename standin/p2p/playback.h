#pragma once

#include <glib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "engine.h"

namespace quiven {
namespace p2p {
namespace detail {

// Mixes the decoded remote streams of a connection into its one playback output. Each stream's
// blocks wait in a queue of its own; every block of the output takes the same stretch of each
// queue, adds them up and scales the sum by the connection's volume. A stream is heard once
// kMixLead of it waits, so that the jitter of its blocks does not break it up; a queue that
// runs dry (its stream paused, stopped or left) is out of the mix until it has that lead again,
// and one that has had nothing for kMixIdle is forgotten. A queue that grows past kMixMaxQueued
// (a burst after a stall) drops its oldest samples down to the lead.
class PlaybackMixer {
public:
    static constexpr size_t kMixLead = kSampleRate / 25;      // 40 ms
    static constexpr size_t kMixMaxQueued = kSampleRate / 5;  // 200 ms
    static constexpr gint64 kMixIdle = G_USEC_PER_SEC;        // 1 s
    static constexpr double kMaxVolume = 10.0;

    void SetVolume(double volume) { volume_ = volume; }

    // `stream`: any value that tells the stream's chain from the others while it lives.
    void Push(uintptr_t stream, const int16_t* samples, size_t count);

    // Fills `out` with the next `count` samples of the mix.
    void Mix(int16_t* out, size_t count);

private:
    struct Queue {
        std::deque<int16_t> samples;
        bool playing = false;
        gint64 lastPush = 0;
    };
    std::mutex mutex_;
    std::map<uintptr_t, Queue> queues_;
    std::vector<int32_t> sum_;  // used by Mix only, on the output's one streaming thread
    std::atomic<double> volume_{1.0};
};

}  // namespace detail
}  // namespace p2p
}  // namespace quiven
