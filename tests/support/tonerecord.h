#pragma once

// An audio source in place of the microphone (the machine has none): a steady sine tone,
// 48000 Hz mono, fed in real-time blocks of 10 ms from its own thread while recording. And a
// reader's check of what came out: the tone's frequency estimated from a stretch of PCM at the
// rate the host asked for.

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "quiven/p2p.h"

namespace QVNTest {

class ToneAudioRecord : public quiven::p2p::AudioRecord {
public:
    static constexpr int32_t kSampleRate = 48000;
    static constexpr size_t kBlockFrames = 480;

    // `destroyed`, when given, counts the record's destruction.
    explicit ToneAudioRecord(double frequency = 1000.0, double amplitude = 8000.0,
                             std::atomic<int>* destroyed = nullptr)
        : frequency_(frequency),
          amplitude_(amplitude),
          destroyed_(destroyed),
          feeder_([this] { Feed(); }) {}
    ~ToneAudioRecord() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        feeder_.join();
        if (destroyed_ != nullptr) destroyed_->fetch_add(1);
    }

    void SetSink(quiven::p2p::AudioRecordSink* sink) override { sink_.store(sink); }
    bool SetFormat(int32_t, int32_t) override { return true; }
    bool Start() override {
        recording_.store(true);
        return true;
    }
    bool Stop() override {
        recording_.store(false);
        return true;
    }
    bool IsRecording() override { return recording_.load(); }
    bool HasBuiltInEchoCancellation() override { return false; }
    bool HasBuiltInNoiseSuppression() override { return false; }
    void AddRef() override { references_.fetch_add(1); }
    void Release() override {
        if (references_.fetch_sub(1) == 1) delete this;
    }

private:
    void Feed() {
        std::vector<int16_t> block(kBlockFrames);
        uint64_t frame = 0;
        auto due = std::chrono::steady_clock::now();
        for (;;) {
            due += std::chrono::milliseconds(10);
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (wake_.wait_until(lock, due, [this] { return stop_; })) return;
            }
            quiven::p2p::AudioRecordSink* sink = sink_.load();
            if (!recording_.load() || sink == nullptr) continue;
            for (size_t i = 0; i < kBlockFrames; ++i, ++frame) {
                block[i] = static_cast<int16_t>(
                    amplitude_ *
                    std::sin(2.0 * M_PI * frequency_ * static_cast<double>(frame) / kSampleRate));
            }
            sink->OnData(block.data(), kBlockFrames, 1, kSampleRate);
        }
    }

    const double frequency_;
    const double amplitude_;
    std::atomic<int>* const destroyed_;
    std::atomic<int32_t> references_{0};
    std::atomic<quiven::p2p::AudioRecordSink*> sink_{nullptr};
    std::atomic<bool> recording_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread feeder_;
};

// The frequency of a tone in `pcm` read at `sampleRate`, from its zero crossings (with a dead
// band of `threshold` against noise); 0 when nothing crosses.
inline double EstimateFrequency(const std::vector<int16_t>& pcm, int32_t sampleRate,
                                int threshold = 1000) {
    int side = 0;
    size_t crossings = 0;
    size_t first = 0, last = 0;
    for (size_t i = 0; i < pcm.size(); ++i) {
        const int now = pcm[i] > threshold ? 1 : pcm[i] < -threshold ? -1 : 0;
        if (now == 0 || now == side) continue;
        if (side != 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
        side = now;
    }
    if (crossings < 2) return 0;
    // crossings - 1 half periods between the first and the last crossing.
    return (static_cast<double>(crossings - 1) / 2.0) * sampleRate /
           static_cast<double>(last - first);
}

// Whether `pcm` stays within `limit` of silence.
inline bool IsQuiet(const std::vector<int16_t>& pcm, int limit = 300) {
    for (int16_t s : pcm)
        if (std::abs(s) > limit) return false;
    return true;
}

}  // namespace QVNTest
