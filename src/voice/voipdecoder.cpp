/*
 * Parses records, decodes each packet on arrival and stores packet and samples in a ring of slots
 * indexed by frame number modulo 64. Playout is pulled: GetDecodedPCM turns elapsed clock time
 * into a target frame and copies out the frames from cursor_ up to it, concealing gaps. When the
 * reader falls out of step it sets resyncPending_, and the next frame Decode stores restarts the
 * timeline from that frame.
 */
#include "voice/voipdecoder.h"

#include <opus.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/log.h"
#include "voice/voicestream.h"

namespace QVN {
namespace Platform {

namespace {

class SteadyVoipClock : public VoipClock {
public:
    int64_t NowNs() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

// Built on first use and kept until program exit, so a decoder can hold the pointer without owning
// the clock.
SteadyVoipClock& DefaultClock() {
    static SteadyVoipClock clock;
    return clock;
}

// Whole milliseconds of one frame of `frameSize` samples (at least 1).
int64_t FrameMs(int32_t frameSize) {
    // 480 samples give 10. The lower bound keeps GetCurrentFrame from dividing by zero.
    return std::max<int64_t>(1, static_cast<int64_t>(frameSize) * 1000 / kVoiceSampleRate);
}

}  // namespace

VoipDecoder::VoipDecoder(VoipClock* clock)
    : clock_(clock != nullptr ? clock : &DefaultClock()),
      slots_(new Slot[kSlotCount]),
      scratch_(new float[kMaxFrameSamples]) {
    int error = OPUS_OK;
    decoder_ = opus_decoder_create(kVoiceSampleRate, 1, &error);
    // After a failure decoder_ is null, so Decode returns early, frameSize_ stays 0 and
    // GetDecodedPCM returns 0.
    if (error < 0 || decoder_ == nullptr) {
        Log(__FILE__, "Failed to create decoder: %s", opus_strerror(error));
        decoder_ = nullptr;
    }
}

VoipDecoder::~VoipDecoder() {
    if (decoder_ != nullptr) opus_decoder_destroy(decoder_);
}

int64_t VoipDecoder::NowNs() {
    return clock_->NowNs();
}

void VoipDecoder::Decode(const uint8_t* bytes, size_t count) {
    // Without a codec (its creation failed and was logged) nothing can be decoded.
    if (bytes == nullptr || decoder_ == nullptr) return;
    size_t at = 0;
    while (at < count) {
        const size_t left = count - at;
        if (left < kVoiceRecordHeaderSize) {
            Log(__FILE__, "Bad voip frame size somewhere");
            return;
        }
        const VoiceRecordHeader header = ReadVoiceRecordHeader(bytes + at);
        const size_t payloadSize = header.payloadSize;
        // At least 8 bytes are left here, so the subtraction cannot wrap. With 20 bytes left, a
        // payload of 13 is refused.
        if (payloadSize > left - kVoiceRecordHeaderSize) {
            // The record runs past the bytes given: nothing of it is read.
            Log(__FILE__, "Bad voip frame size somewhere");
            return;
        }
        const uint8_t* payload = bytes + at + kVoiceRecordHeaderSize;
        const int64_t frame = header.frameNumber;
        // Raised even when decoding then fails, so playout sees that frame as a gap to conceal and
        // not as the end of the stream.
        newest_ = std::max(newest_, frame);

        int result = 0;
        if (payloadSize > 0) {
            result = opus_decode_float(decoder_, payload, static_cast<opus_int32>(payloadSize),
                                       scratch_.get(), static_cast<int>(kMaxFrameSamples), 0);
        } else if (frameSize_ > 0) {
            // A frame the encoder could not encode: concealed as lost, one frame long.
            result = opus_decode_float(decoder_, nullptr, 0, scratch_.get(), frameSize_, 0);
        }
        if (result < 0) Log(__FILE__, "failed to decode packet: %s", opus_strerror(result));
        bool rejected = false;
        if (result > 0 && frameSize_ != 0 && result != frameSize_) {
            Log(__FILE__,
                "Unsupported feature: trying to change frame size without recreating "
                "decoder");
            rejected = true;
        }
        // With newest_ at 100, frames 37 to 100 are accepted; frame 36 shares a slot with 100 and
        // would overwrite it.
        if (frame > newest_ - kSlotCount && result > 0 && !rejected &&
            payloadSize <= kMaxPacketBytes && static_cast<size_t>(result) <= kMaxFrameSamples) {
            Slot& slot = SlotOf(frame);
            slot.frame = frame;
            slot.packetSize = payloadSize;
            // The packet is kept beside its samples because its redundancy may be needed to
            // rebuild the frame before it.
            if (payloadSize > 0) std::memcpy(slot.packet.data(), payload, payloadSize);
            slot.sampleCount = static_cast<size_t>(result);
            std::memcpy(slot.samples.data(), scratch_.get(), slot.sampleCount * sizeof(float));
            if (resyncPending_) {
                baseFrame_ = header.frameNumber;
                cursor_ = frame;
                frameSize_ = result;
                // Starting the clock one frame early makes the first frame due 30 ms from now:
                // with 10 ms frames, the elapsed time is then 10 ms and the target is baseFrame_ +
                // 1.
                startNs_ = NowNs() - FrameMs(frameSize_) * 1000000;
                resyncPending_ = false;
            }
        }
        at += kVoiceRecordHeaderSize + payloadSize;
    }
}

int64_t VoipDecoder::GetCurrentFrame() {
    const int64_t elapsedMs = (NowNs() - kPlayoutDelayMs * 1000000 - startNs_) / 1000000;
    return static_cast<int64_t>(baseFrame_) + elapsedMs / FrameMs(frameSize_);
}

size_t VoipDecoder::GetDecodedPCM(float* buffer, size_t size) {
    if (frameSize_ == 0) return 0;
    const size_t frameSize = static_cast<size_t>(frameSize_);
    if (size < frameSize || size % frameSize != 0) {
        RaiseError(__FILE__, "outputBufferSize must be a multiple of voip frame size (%d)",
                   frameSize_);
    }
    if (buffer == nullptr) RaiseError(__FILE__, "outputBuffer should not be null");

    const int64_t target = GetCurrentFrame();
    // A reader 64 or more frames behind may find its slot reused, so it resyncs. The target is an
    // exclusive end: newest_ + 1 still plays the newest frame, and anything later means playout
    // has outrun the input.
    if (cursor_ <= newest_ - kSlotCount || target > newest_ + 1) {
        resyncPending_ = true;
        return 0;
    }
    if (target <= cursor_) return 0;
    const uint64_t wanted = static_cast<uint64_t>(target - cursor_) * frameSize;
    if (size < wanted) {
        Log(__FILE__, "Insufficient space in outputBuffer, wanted %zu, got %zu",
            static_cast<size_t>(wanted), size);
    }

    size_t written = 0;
    // With cursor_ 5, target 8, 480-sample frames and room for 960 samples, frames 5 and 6 go out
    // and 7 waits for the next call.
    for (int64_t f = cursor_; f < target && written < size; ++f) {
        float* out = buffer + written;
        const size_t room = size - written;
        size_t n = 0;
        if (Holds(f)) {
            const Slot& own = SlotOf(f);
            n = std::min(own.sampleCount, room);
            std::memcpy(out, own.samples.data(), n * sizeof(float));
        } else {
            int fec = 0;
            if (Holds(f + 1) && decoder_ != nullptr) {
                // One frame's duration out of the next packet's redundancy.
                const Slot& next = SlotOf(f + 1);
                fec =
                    opus_decode_float(decoder_, next.packetSize > 0 ? next.packet.data() : nullptr,
                                      static_cast<opus_int32>(next.packetSize), out,
                                      static_cast<int>(std::min(frameSize, room)), 1);
            }
            if (fec > 0) {
                n = static_cast<size_t>(fec);
            } else if (Holds(f - 1)) {
                // Only the directly preceding frame is repeated. If 6, 7 and 8 are lost between 5
                // and 9, then 6 repeats 5, 7 is silent and 8 is asked of packet 9.
                const Slot& previous = SlotOf(f - 1);
                n = std::min(previous.sampleCount, room);
                std::memcpy(out, previous.samples.data(), n * sizeof(float));
            } else {
                n = std::min(frameSize, room);
                std::fill(out, out + n, 0.0f);
            }
        }
        written += n;
        cursor_ = f + 1;
    }
    return written;
}

}  // namespace Platform
}  // namespace QVN
