/*
 * Opens a capture endpoint and hands out its audio as mono float samples on demand. The
 * constructor picks the device, then settles on a format, which fixes the frame size and sample
 * type that ReadData later decodes with. Start and Stop switch the stream, and ReadData drains the
 * endpoint's packets on the caller's thread. The preferred device id is shared by the whole
 * process and has its own mutex; Start, Stop and ReadData take no lock.
 */
#include "audio/microphoneimpl.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "audio/hresultcheck.h"
#include "base/log.h"

namespace QVN {
namespace Platform {
namespace {

using namespace AudioEndpoint;

// A function-local static is built on first use, and C++ makes that initialization thread-safe, so
// the order in which source files are initialized does not matter.
std::mutex& PreferredDeviceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<std::string>& PreferredDevice() {
    static std::optional<std::string> id;
    return id;
}

// 2 channels of 16-bit PCM at 48000 Hz.
WaveFormat WantedFormat() {
    WaveFormat format;
    format.formatTag = kFormatPcm;
    format.channels = 2;
    format.samplesPerSec = 48000;
    // Follows from the other fields: 2 channels of 2 bytes make a 4-byte frame, and 48000 frames
    // of 4 bytes make 192000 bytes per second. Change them together.
    format.avgBytesPerSec = 192000;
    format.blockAlign = 4;
    format.bitsPerSample = 16;
    format.extraSize = 0;
    return format;
}

// The basic description alone.
WaveFormat BasicPart(const WaveFormat& format) {
    WaveFormat basic;
    basic.formatTag = format.formatTag;
    basic.channels = format.channels;
    basic.samplesPerSec = format.samplesPerSec;
    basic.avgBytesPerSec = format.avgBytesPerSec;
    basic.blockAlign = format.blockAlign;
    basic.bitsPerSample = format.bitsPerSample;
    basic.extraSize = format.extraSize;
    return basic;
}

constexpr int64_t kBufferDuration = 500000;  // 100-ns units: 50 ms

}  // namespace

// Takes effect for microphones created later, since the id is read only during construction. An
// empty optional selects the default endpoint again.
void SetPreferredCaptureDeviceId(std::optional<std::string> id) {
    std::lock_guard<std::mutex> lock(PreferredDeviceMutex());
    PreferredDevice() = std::move(id);
}

std::optional<std::string> GetPreferredCaptureDeviceId() {
    std::lock_guard<std::mutex> lock(PreferredDeviceMutex());
    return PreferredDevice();
}

std::unique_ptr<Microphone> CreateMicrophone() {
    return std::make_unique<MicrophoneImpl>();
}

MicrophoneImpl::MicrophoneImpl() {
    const std::optional<std::string> preferred = GetPreferredCaptureDeviceId();
    if (preferred.has_value()) {
        std::shared_ptr<DeviceEnumerator> enumerator;
        ThrowIfFailed(CreateDeviceEnumerator(&enumerator));
        // An unknown id falls back to the default endpoint: its code is not looked at.
        std::shared_ptr<Device> device;
        if (!Failed(enumerator->GetDevice(*preferred, &device))) device_ = std::move(device);
    }
    if (device_ == nullptr) {
        std::shared_ptr<DeviceEnumerator> enumerator;
        ThrowIfFailed(CreateDeviceEnumerator(&enumerator));
        std::shared_ptr<Device> device;
        // The status is not raised here, so a missing default endpoint ends in the "no microphone"
        // message below instead of a bare status text.
        if (!Failed(enumerator->GetDefaultCaptureEndpoint(&device))) device_ = std::move(device);
        if (device_ == nullptr) {
            RaiseError(__FILE__, "Microphone create failed - No microphone attached?");
        }
    }
    InitializeShared();
}

MicrophoneImpl::~MicrophoneImpl() {
    device_.reset();
    audioClient_.reset();
    captureClient_.reset();
}

// The steps depend on each other: activation yields the client, the client judges the format, and
// the chosen format sets the decoding fields and is passed to Initialize. Any failure throws, and
// since the constructor calls this, no half-opened microphone is handed out.
void MicrophoneImpl::InitializeShared() {
    ThrowIfFailed(device_->Activate(&audioClient_), "Unable to activate audio client");

    const WaveFormat wanted = WantedFormat();
    WaveFormat closest;
    const Status supported = audioClient_->IsFormatSupported(wanted, &closest);
    ThrowIfFailed(supported, "Checking supported audio formats failed");
    WaveFormat chosen;
    if (supported == kOk) {
        chosen = wanted;
    } else if (supported == kFalse) {
        chosen = closest;
    } else {
        RaiseError(__FILE__, "Internal microphone error");
    }

    format_ = BasicPart(chosen);
    // Bytes from one frame to the next, all channels included: 2 channels of 16 bits give 4, 2
    // channels of 32 bits give 8.
    frameBytes_ = static_cast<uint64_t>(chosen.channels) * chosen.bitsPerSample / 8;
    // Only layouts that ReadData can decode get past this point; 24-bit PCM, for example, is
    // refused here.
    if (chosen.formatTag == kFormatPcm && chosen.bitsPerSample == 32) {
        sampleType_ = kSampleInt32;
    } else if (chosen.formatTag == kFormatPcm && chosen.bitsPerSample == 16) {
        sampleType_ = kSampleInt16;
    } else if (chosen.formatTag == kFormatExtensible && chosen.subFormat == kSubFormatIeeeFloat) {
        sampleType_ = kSampleFloat32;
    } else {
        RaiseError(__FILE__, "Internal microphone error");
    }

    // Receives the full `chosen`, not format_, because BasicPart leaves out the sub-format that an
    // extensible format needs.
    ThrowIfFailed(audioClient_->Initialize(kStreamFlagNoPersist, kBufferDuration, 0, chosen),
                  "Microphone init failed");
    uint32_t bufferFrames = 0;
    ThrowIfFailed(audioClient_->GetBufferSize(&bufferFrames), "Unable to get audio client buffer");
    // For scale, 50 ms at 48000 Hz are 2400 frames, or 9600 bytes with 4-byte frames.
    Log(__FILE__, "AudioClient buffer size: %d frames/%d bytes", static_cast<int>(bufferFrames),
        static_cast<int>(bufferFrames * frameBytes_));
    ThrowIfFailed(audioClient_->GetCaptureClient(&captureClient_),
                  "Unable to get new capture client");
}

void MicrophoneImpl::Start() {
    ThrowIfFailed(audioClient_->Start(), "Unable to start capture client");
    // Set only after the call succeeded; when it throws, the flag keeps its former value.
    started_ = true;
}

void MicrophoneImpl::Stop() {
    ThrowIfFailed(audioClient_->Stop(), "Failed to stop audio client");
    started_ = false;
}

// Takes packet after packet until one comes back empty, a call to get one fails, or `out` is full.
// Each frame yields one sample, read from its first channel; the others are skipped, not mixed in.
size_t MicrophoneImpl::ReadData(float* out, size_t capacity) {
    size_t total = 0;
    size_t room = capacity;
    for (;;) {
        uint8_t* data = nullptr;
        uint32_t frames = 0;
        uint32_t flags = 0;
        const Status got = captureClient_->GetBuffer(&data, &frames, &flags);
        if (Failed(got)) {
            // What was read before the failure stays counted.
            Log(__FILE__, "failed to read packet");
            return total;
        }
        size_t n = frames;
        // With room for 100 samples and a packet of 480 frames, 100 are kept and 380 are dropped.
        if (n > room) {
            Log(__FILE__,
                "Truncating microphone packet from %d to %d; data lost, increase micrphone "
                "output buffer size.",
                static_cast<int>(frames), static_cast<int>(room));
            n = room;
        }
        if (frames > 0) {
            // A packet flagged silent is written as zeros without looking at its bytes, so it
            // still takes up its time in the output.
            if ((flags & kBufferFlagSilent) != 0 || data == nullptr) {
                for (size_t i = 0; i < n; ++i) out[i] = 0.0f;
            } else {
                for (size_t i = 0; i < n; ++i) {
                    const uint8_t* frame = data + i * frameBytes_;
                    switch (sampleType_) {
                        case kSampleInt32: {
                            int32_t v;
                            // Copied with memcpy because a byte pointer need not be aligned for
                            // the sample type.
                            std::memcpy(&v, frame, sizeof(v));
                            // Divides by 2 to the power 31: -2147483648 becomes -1.0 and
                            // 1073741824 becomes 0.5.
                            out[i] = static_cast<float>(v) * (1.0f / 2147483648.0f);
                            break;
                        }
                        case kSampleFloat32: {
                            // Float samples pass through unscaled and unclamped.
                            std::memcpy(&out[i], frame, sizeof(float));
                            break;
                        }
                        default: {
                            int16_t v;
                            std::memcpy(&v, frame, sizeof(v));
                            // 32767 maps to exactly 1.0, so -32768 lands slightly below -1.0.
                            out[i] = static_cast<float>(v) / 32767.0f;
                            break;
                        }
                    }
                }
            }
        }
        out += n;
        total += n;
        room -= n;
        // The whole packet goes back; frames beyond the room are lost.
        const Status released = captureClient_->ReleaseBuffer(frames);
        // A failed release is only printed; the samples already copied stay counted and the loop
        // goes on.
        if (Failed(released)) {
            std::printf("Unable to release capture buffer: %x!\n",
                        static_cast<unsigned int>(released));
        }
        // Tested before fetching again, since another packet would be truncated to nothing and
        // lost. Frames still waiting stay in the endpoint for the next call.
        if (room == 0) {
            uint32_t waiting = 0;
            audioClient_->GetCurrentPadding(&waiting);
            if (waiting > 0) {
                Log(__FILE__,
                    "Exiting due to full output buffer, %d frames remain in capture buffer.",
                    static_cast<int>(waiting));
            }
            return total;
        }
        // An empty packet means the endpoint is drained; it is tested only here so that it too has
        // been released.
        if (frames == 0) return total;
    }
}

}  // namespace Platform
}  // namespace QVN
