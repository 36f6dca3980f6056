#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct OpusEncoder;

namespace QVN {
namespace Platform {

// How an encoder is made; the layout is that of the C interface's qvnVoipEncoderConfig.
struct VoipEncoderConfig {
    // Samples per frame at 48000 Hz (480: 10 ms). A size the codec does not take makes every
    // frame fail, so the stream carries header-only records; the C interface refuses such a
    // size (VoipEncoder::TakesFrameSize).
    int32_t frameSize = 480;
    // Bits per second handed to the codec.
    int32_t bitrate = 32000;
    // Kept with the configuration; not read.
    int32_t reserved = 30;
};

// Turns 48000 Hz mono float samples into the encoded voice stream (voicestream.h): one record
// per full frame, numbered from 0. A plain object of the host: no lock, no thread; one thread
// at a time.
class VoipEncoder {
public:
    explicit VoipEncoder(const VoipEncoderConfig& config = VoipEncoderConfig());
    virtual ~VoipEncoder();
    VoipEncoder(const VoipEncoder&) = delete;
    VoipEncoder& operator=(const VoipEncoder&) = delete;

    // Appends `count` samples; every frame they complete becomes one record. Samples that do not
    // complete a frame wait for the next call. Null `samples` is no input.
    void AddPCM(const float* samples, uint32_t count);
    // Bytes of finished records waiting to be taken.
    size_t GetCompressedDataSize() const { return output_.size(); }
    // Copies every waiting byte into `buffer` and returns the count; only whole reads: a `size`
    // below the waiting count logs and returns 0, leaving the bytes where they are.
    size_t GetCompressedData(uint8_t* buffer, size_t size);

    const VoipEncoderConfig& Config() const { return config_; }
    uint32_t NextFrameNumber() const { return frameCounter_; }

    // Whether the codec encodes frames of `frameSize` samples at 48000 Hz: 2.5, 5, 10, 20, 40,
    // 60, 80, 100 or 120 ms.
    static bool TakesFrameSize(int32_t frameSize);

protected:
    // Encodes the full input buffer into `packet` (at most `capacity` bytes); returns the packet
    // size, 0 when the codec failed (logged).
    virtual size_t EncodeFrame(uint8_t* packet, size_t capacity);

    // The frame being filled.
    const float* InputSamples() const { return input_.data(); }

private:
    OpusEncoder* encoder_ = nullptr;
    std::vector<float> input_;  // capacity: one frame
    size_t inputFill_ = 0;
    std::vector<uint8_t> output_;
    VoipEncoderConfig config_;
    uint32_t frameCounter_ = 0;
};

}  // namespace Platform
}  // namespace QVN
