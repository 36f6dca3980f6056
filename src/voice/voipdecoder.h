#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

struct OpusDecoder;

namespace QVN {
namespace Platform {

// The steady clock the decoder's playout runs on, in nanoseconds; a seam for the tests.
class VoipClock {
public:
    virtual ~VoipClock() = default;
    virtual int64_t NowNs() = 0;
};

// Turns the encoded voice stream (voicestream.h) back into 48000 Hz mono float samples, through
// a 64-frame jitter buffer played out on the steady clock after a fixed delay, with per-frame
// loss concealment (the packet's own samples, else the next packet's forward error correction,
// else the previous frame again, else silence). All memory is taken at creation. A plain object
// of the host: no lock, no thread; one thread at a time.
class VoipDecoder {
public:
    static constexpr int kSlotCount = 64;
    static constexpr size_t kMaxPacketBytes = 11520;
    static constexpr size_t kMaxFrameSamples = 2880;
    static constexpr int64_t kPlayoutDelayMs = 30;

    // `clock` (not owned) must outlive the decoder; null: the steady clock.
    explicit VoipDecoder(VoipClock* clock = nullptr);
    virtual ~VoipDecoder();
    VoipDecoder(const VoipDecoder&) = delete;
    VoipDecoder& operator=(const VoipDecoder&) = delete;

    // Reads the records of `bytes` one after the other into the jitter buffer. Stray bytes at
    // the end (fewer than a header) or a record running past the end log "Bad voip frame size
    // somewhere" and end the call. Null `bytes` is no input.
    void Decode(const uint8_t* bytes, size_t count);
    // Writes the frames due for playout into `buffer` and returns the sample count; 0 before the
    // first frame. `size` must be a whole, non-zero multiple of the frame size and `buffer`
    // non-null, else QVNPlatformException.
    size_t GetDecodedPCM(float* buffer, size_t size);

    // Samples per frame, 0 until the first frame was accepted.
    int32_t FrameSize() const { return frameSize_; }

protected:
    // The frame number due for playout now.
    virtual int64_t GetCurrentFrame();

private:
    struct Slot {
        int64_t frame = -1;
        size_t packetSize = 0;
        size_t sampleCount = 0;
        std::array<uint8_t, kMaxPacketBytes> packet;
        std::array<float, kMaxFrameSamples> samples;
    };

    Slot& SlotOf(int64_t frame) { return slots_[static_cast<size_t>(frame % kSlotCount)]; }
    bool Holds(int64_t frame) { return frame >= 0 && SlotOf(frame).frame == frame; }
    int64_t NowNs();

    OpusDecoder* decoder_ = nullptr;
    VoipClock* clock_;
    uint32_t baseFrame_ = 0;
    int64_t startNs_ = 0;
    int64_t cursor_ = 0;
    int32_t frameSize_ = 0;
    std::unique_ptr<Slot[]> slots_;
    std::unique_ptr<float[]> scratch_;
    int64_t newest_ = 0;
    bool resyncPending_ = true;
};

}  // namespace Platform
}  // namespace QVN
