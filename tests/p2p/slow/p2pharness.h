#pragma once

// Shared by the peer-library tests and their helper peer program: an audio record that feeds
// a tone, a counting microphone processor and connection callbacks that record every event.

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "quiven/p2p.h"
#include "support/tonerecord.h"

// Leak-checker suppressions for allocations the engine makes once per process:
// - GLib's library constructor allocates one 16 KiB block when the library is loaded and keeps
//   it for the life of the process. GLib is built without frame pointers, so the fast unwinder
//   stops at its frames and the block can only be matched by the library's name;
// - the PulseAudio device provider, probed once per process for a capture device, keeps the
//   client context of its failed connection attempt (there is no sound server here).
// Defined once per program: every program that uses the library includes this header from one
// source file.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\n"
           "leak:libpulse.so\n";
}

namespace p2ptest {

// Set while the calling thread is inside a call into the library; callbacks check it.
inline thread_local bool t_inLibraryCall = false;

struct LibraryCall {
    LibraryCall() { t_inLibraryCall = true; }
    ~LibraryCall() { t_inLibraryCall = false; }
};

// Feeds 10 ms blocks of a 440 Hz tone at 48000 Hz mono while started.
class ToneRecord : public QVNTest::ToneAudioRecord {
public:
    explicit ToneRecord(std::atomic<int>* destroyed = nullptr)
        : ToneAudioRecord(440.0, 8000.0, destroyed) {}
};

class CountingProcessor : public quiven::p2p::MicrophoneProcessor {
public:
    void ProcessMicrophoneData(int16_t*, uint64_t count, uint32_t sampleRate,
                               int32_t channels) override {
        if (count > 0 && sampleRate == 48000 && channels == 1) ++blocks;
    }
    void AddRef() override { ++references; }
    void Release() override { --references; }
    std::atomic<int> blocks{0};
    std::atomic<int> references{0};
};

// Records what the library reports for one connection.
class Events : public quiven::p2p::PeerConnectionCallbacks {
public:
    using SignalSink = std::function<void(int32_t type, const std::string& text)>;
    explicit Events(SignalSink sink) : sink_(std::move(sink)) {}

    void OnChannelStateChange(int32_t id, int32_t state) override {
        Note([&] { channelState[id] = state; });
    }
    void OnChannelData(int32_t id, const uint8_t* bytes, size_t length) override {
        Note([&] { data[id].emplace_back(reinterpret_cast<const char*>(bytes), length); });
    }
    void OnAudioData(const char* streamId, const void* samples, int32_t bits, int32_t rate,
                     size_t channels, size_t frames, uint32_t rtpTimestamp) override {
        Note([&] {
            ++audioBlocks;
            audioStreams.insert(streamId ? streamId : "");
            if (rtpTimestamp == 0) ++zeroTimestamps;
            if (bits != 16 || rate != 48000 || channels != 1 || frames == 0 || !samples) ++badAudio;
            const auto* s = static_cast<const int16_t*>(samples);
            for (size_t i = 0; i < frames; ++i)
                if (s[i] > 1000 || s[i] < -1000) {
                    ++loudBlocks;
                    break;
                }
        });
    }
    void OnIceConnectionStateChange(int32_t state) override {
        Note([&] { iceStates.push_back(state); });
    }
    void OnRemoteStreamAdded(const char* streamId) override {
        Note([&] { streamsAdded.push_back(streamId ? streamId : ""); });
    }
    void OnRemoteStreamRemoved(const char* streamId) override {
        Note([&] { streamsRemoved.push_back(streamId ? streamId : ""); });
    }
    void OnRemoteStreamValue(const char*, int64_t) override {}
    void OnLocalSignal(int32_t type, const char* text) override {
        Note([] {});
        if (sink_) sink_(type, text);
    }
    void AddRef() override { ++references; }
    void Release() override { --references; }

    template <typename Pred>
    bool WaitFor(Pred pred, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, timeout, [&] { return pred(); });
    }

    std::mutex mutex;
    std::condition_variable cv;
    std::map<int32_t, int32_t> channelState;
    std::map<int32_t, std::vector<std::string>> data;
    std::vector<int32_t> iceStates;
    int audioBlocks = 0, zeroTimestamps = 0, badAudio = 0, loudBlocks = 0;
    std::set<std::string> audioStreams;  // the stream ids audio came with
    std::vector<std::string> streamsAdded, streamsRemoved;
    std::atomic<int> callbacks{0};
    std::atomic<int> insideCalls{0};
    std::atomic<int> references{0};

private:
    template <typename F>
    void Note(F f) {
        if (t_inLibraryCall) ++insideCalls;
        ++callbacks;
        {
            std::lock_guard<std::mutex> lock(mutex);
            f();
        }
        cv.notify_all();
    }
    SignalSink sink_;
};

}  // namespace p2ptest
