/*
 * Collects samples in input_ until a frame is full, encodes it and appends a record to output_,
 * which GetCompressedData hands over and empties. AddPCM drives this through the virtual
 * EncodeFrame, whose return value decides whether a record carries a payload, is header-only or is
 * not written. A missing codec or a failed encode still advances frameCounter_, so the frame
 * numbers keep pace with the input.
 */
#include "voice/voipencoder.h"

#include <opus.h>

#include <algorithm>
#include <cstring>

#include "base/log.h"
#include "voice/voicestream.h"

namespace QVN {
namespace Platform {

VoipEncoder::VoipEncoder(const VoipEncoderConfig& config) : config_(config) {
    int error = OPUS_OK;
    encoder_ = opus_encoder_create(kVoiceSampleRate, 1, OPUS_APPLICATION_VOIP, &error);
    if (error < 0 || encoder_ == nullptr) {
        Log(__FILE__, "Failed to create encoder: %s", opus_strerror(error));
        encoder_ = nullptr;
    } else {
        // In-band FEC lets a packet carry a coarse copy of the frame before it, which VoipDecoder
        // asks for when that frame is lost. Opus spends bits on it only when the expected loss is
        // above zero, hence the next setting. A setting that fails is logged and the encoder stays
        // in use.
        int result = opus_encoder_ctl(encoder_, OPUS_SET_INBAND_FEC(1));
        if (result < 0) Log(__FILE__, "Failed to turn on FEC: %s", opus_strerror(result));
        result = opus_encoder_ctl(encoder_, OPUS_SET_PACKET_LOSS_PERC(20));
        if (result < 0) {
            Log(__FILE__, "Failed to set packet loss percent: %s", opus_strerror(result));
        }
        result = opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(config_.bitrate));
        if (result < 0) Log(__FILE__, "Failed to set bitrate: %s", opus_strerror(result));
    }
    // A frame size below one sample takes no input at all (there is no frame to fill).
    if (config_.frameSize > 0) input_.resize(static_cast<size_t>(config_.frameSize));
}

bool VoipEncoder::TakesFrameSize(int32_t frameSize) {
    for (int32_t taken : {120, 240, 480, 960, 1920, 2880, 3840, 4800, 5760}) {
        if (frameSize == taken) return true;
    }
    return false;
}

VoipEncoder::~VoipEncoder() {
    if (encoder_ != nullptr) opus_encoder_destroy(encoder_);
}

void VoipEncoder::AddPCM(const float* samples, uint32_t count) {
    if (samples == nullptr || input_.empty()) return;
    size_t remaining = count;
    while (remaining > 0) {
        const size_t n = std::min(remaining, input_.size() - inputFill_);
        std::memcpy(input_.data() + inputFill_, samples, n * sizeof(float));
        inputFill_ += n;
        samples += n;
        remaining -= n;
        // With 480-sample frames, 700 samples make one record and leave 220 waiting. A part-filled
        // frame means the input is used up.
        if (inputFill_ < input_.size()) break;

        uint8_t packet[kVoiceMaxEncodedPacket];
        const size_t size = EncodeFrame(packet, sizeof(packet));
        // The EncodeFrame of this class stays within the packet's capacity, but an override can
        // return more. Such a frame is dropped without using up a number.
        if (size <= kVoiceMaxEncodedPacket) {
            const size_t at = output_.size();
            output_.resize(at + kVoiceRecordHeaderSize + size);
            WriteVoiceRecordHeader({frameCounter_, static_cast<uint16_t>(size)}, &output_[at]);
            if (size > 0) std::memcpy(&output_[at + kVoiceRecordHeaderSize], packet, size);
            ++frameCounter_;
        } else {
            Log(__FILE__, "Compressed packet size of %zu exceeds max %zu, bailing", size,
                kVoiceMaxEncodedPacket);
        }
        inputFill_ = 0;
    }
}

size_t VoipEncoder::EncodeFrame(uint8_t* packet, size_t capacity) {
    // Without a codec (its creation failed and was logged) every frame is a header-only record.
    if (encoder_ == nullptr) return 0;
    const opus_int32 result =
        opus_encode_float(encoder_, input_.data(), config_.frameSize, packet,
                          static_cast<opus_int32>(std::min<size_t>(capacity, 0x7fffffff)));
    // Returning 0 makes AddPCM write a header-only record for this frame.
    if (result < 0) {
        Log(__FILE__, "Encode failed: %s", opus_strerror(result));
        return 0;
    }
    return static_cast<size_t>(result);
}

size_t VoipEncoder::GetCompressedData(uint8_t* buffer, size_t size) {
    // A null buffer of size 0 passes, and returns 0 without a log when nothing is waiting.
    if (buffer == nullptr && size != 0) {
        Log(__FILE__, "outputBuffer must not be NULL");
        return 0;
    }
    if (size < output_.size()) {
        Log(__FILE__, "outputBufferSize too small; only full reads are permitted in this api.");
        return 0;
    }
    const size_t count = output_.size();
    if (count > 0) std::memcpy(buffer, output_.data(), count);
    output_.clear();
    return count;
}

}  // namespace Platform
}  // namespace QVN
