#pragma once

// What every connection of a factory shares: the log, the event thread that delivers the
// callbacks, the gate that holds a connection's callbacks, the factory's devices and record, and
// the handles of the live video tracks.

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "quiven/p2p.h"

namespace quiven {
namespace p2p {
namespace detail {

constexpr int kSampleRate = 48000;

// --- logging -------------------------------------------------------------------------------

class Logger {
public:
    explicit Logger(bool on) : on_(on) {}
    void operator()(const char* format, ...) const __attribute__((format(printf, 2, 3))) {
        if (!on_) return;
        char text[512];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
        fprintf(stderr, "[qvnp2p] %s\n", text);
    }

private:
    bool on_;
};

// The name of a signal kind, for the log.
const char* SignalKindName(int32_t type);

// --- event thread --------------------------------------------------------------------------

// Runs posted tasks one after another on its own thread.
class EventThread : public std::enable_shared_from_this<EventThread> {
public:
    static std::shared_ptr<EventThread> Start();

    void Post(std::function<void()> task);

    // Runs `task` on the thread once `delay` has passed (dropped when the thread stops first).
    void PostAfter(std::chrono::milliseconds delay, std::function<void()> task);

    bool OnThread() const { return std::this_thread::get_id() == threadId_.load(); }

    // Ends the thread once the task it runs (if any) returns, and waits for that; tasks not
    // yet started are dropped. Called on the thread itself (from inside a task), it cannot wait
    // for itself: the thread then ends on its own after that task.
    void Stop();

private:
    EventThread() = default;

    void Run();

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timed_;
    bool stopping_ = false;
    std::atomic<std::thread::id> threadId_{};
    std::thread thread_;
};

// Holds a connection's callbacks object. Once closed no callback starts any more; Close waits
// for the one that may be running (unless it is called from inside that callback, on the event
// thread), so that nothing of the connection is called after FreeConnection returns.
class CallbackGate {
public:
    explicit CallbackGate(PeerConnectionCallbacks* callbacks) : callbacks_(callbacks) {
        if (callbacks_) callbacks_->AddRef();
    }

    template <typename F>
    void Call(F&& f) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!open_ || !callbacks_) return;
            ++inFlight_;
        }
        f(callbacks_);
        PeerConnectionCallbacks* toRelease = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (--inFlight_ == 0) {
                // Closed from inside this callback: the reference goes now that it has ended.
                if (!open_ && !closerWaiting_) std::swap(toRelease, callbacks_);
                idle_.notify_all();
            }
        }
        if (toRelease) toRelease->Release();
    }

    // `insideCallback`: the caller runs on the event thread, where the only callback that can
    // be running is the caller's own.
    void Close(bool insideCallback) {
        PeerConnectionCallbacks* toRelease = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            open_ = false;
            if (!insideCallback) {
                closerWaiting_ = true;
                idle_.wait(lock, [this] { return inFlight_ == 0; });
                closerWaiting_ = false;
            }
            if (inFlight_ == 0) std::swap(toRelease, callbacks_);
        }
        if (toRelease) toRelease->Release();
    }

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    PeerConnectionCallbacks* callbacks_;
    bool open_ = true;
    bool closerWaiting_ = false;
    int inFlight_ = 0;
};

// The shared part of a factory that its connections and record sink reach.
struct FactoryCore {
    std::shared_ptr<EventThread> events;

    // The devices SetAudioDevices chose; empty: the default.
    std::mutex devicesMutex;
    std::string inputDevice, outputDevice;
    Logger log{false};
    std::atomic<bool> dtx{false};
    MicrophoneProcessor* microphoneProcessor = nullptr;  // reference held
    AudioRecord* audioRecord = nullptr;                  // reference held

    // Sources fed by the audio record: one appsrc per connection with audio.
    std::mutex sourcesMutex;
    std::set<GstElement*> recordSources;  // each holds a GStreamer reference
    bool recordStarted = false;
};

// --- video streams -------------------------------------------------------------------------

// What a video track (sent or received) has carried so far; read through its handle.
struct VideoStats {
    std::atomic<uint64_t> frames{0};
    std::atomic<int32_t> width{0};
    std::atomic<int32_t> height{0};
};

// Handles of the live video tracks of this process: non-zero, never reused.
class VideoRegistry {
public:
    static VideoRegistry& Get();
    int64_t Add(std::shared_ptr<VideoStats> stats) {
        std::lock_guard<std::mutex> lock(mutex_);
        const int64_t handle = next_++;
        streams_[handle] = std::move(stats);
        return handle;
    }
    void Remove(int64_t handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        streams_.erase(handle);
    }
    std::shared_ptr<VideoStats> Find(int64_t handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = streams_.find(handle);
        return it == streams_.end() ? nullptr : it->second;
    }

private:
    std::mutex mutex_;
    int64_t next_ = 1;
    std::map<int64_t, std::shared_ptr<VideoStats>> streams_;
};

}  // namespace detail
}  // namespace p2p
}  // namespace quiven
