#pragma once

#include <audioendpoint/audioendpoint.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio/microphone.h"

namespace QVN {
namespace Platform {

// The preferred capture device of the process (the back end sets it from the audio settings
// it learns of; empty means the default device). Read by MicrophoneImpl when it is built.
void SetPreferredCaptureDeviceId(std::optional<std::string> id);
std::optional<std::string> GetPreferredCaptureDeviceId();

// A shared-mode capture stream of one capture endpoint. It has no thread and no callback:
// audio moves only when the host pulls it with ReadData (or GetPCMFloat), which returns the
// first channel of the captured frames as mono float samples, at the stream's rate (48000 Hz
// when the device takes the wanted 2-channel 16-bit format, its own rate otherwise).
//
// Construction and initialization failures throw QVNPlatformException; so do Start and Stop.
// ReadData never throws.
class MicrophoneImpl : public Microphone {
public:
    // Layout of one captured sample.
    static constexpr int32_t kSampleFloat32 = 0;
    static constexpr int32_t kSampleInt32 = 1;
    static constexpr int32_t kSampleInt16 = 2;

    // The preferred device when it is found, otherwise the default capture endpoint; throws
    // "Microphone create failed - No microphone attached?" when there is none.
    MicrophoneImpl();
    // Releases the device, the audio client and the capture client, in this order, without
    // stopping the stream first.
    ~MicrophoneImpl() override;

    void Start() override;
    void Stop() override;
    size_t ReadData(float* out, size_t capacity) override;
    size_t GetPCM(int16_t* /*out*/, size_t /*capacity*/) override { return 0; }
    size_t GetPCMFloat(float* out, size_t capacity) override { return ReadData(out, capacity); }
    size_t GetOutputBufferMaxSize() override { return 2400; }
    void SetAudioDataAvailableCallback(qvnMicrophoneDataAvailableCallback /*callback*/,
                                       void* /*context*/) override {}
    size_t GetNumSamplesAvailable() override { return 0; }
    bool IsStarted() override { return started_; }

    int32_t GetSampleType() const { return sampleType_; }
    uint64_t GetFrameBytes() const { return frameBytes_; }
    // The basic description of the chosen format (its first 18 bytes).
    const AudioEndpoint::WaveFormat& GetFormat() const { return format_; }

private:
    void InitializeShared();

    int32_t sampleType_ = kSampleInt16;
    std::shared_ptr<AudioEndpoint::Device> device_;
    std::shared_ptr<AudioEndpoint::AudioClient> audioClient_;
    std::shared_ptr<AudioEndpoint::CaptureClient> captureClient_;
    AudioEndpoint::WaveFormat format_;
    uint64_t frameBytes_ = 0;
    bool started_ = false;
};

}  // namespace Platform
}  // namespace QVN
