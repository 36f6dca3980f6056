#pragma once

// Capture endpoints of the machine, as the microphone handle needs them: enumerate the capture
// devices, activate an audio client on one, check and choose a wave format, initialize a
// shared stream with a buffer, start and stop it, and pull packets of captured frames from it
// (get buffer, release buffer, padding). Every call answers a 32-bit status code in the usual
// convention of such interfaces: a code with the top bit clear is success (kOk, or kFalse for
// "not as asked"), a code with it set is a failure; ErrorText names the failures.
//
// The objects are reference counted through std::shared_ptr, so they may be released in any
// order. One stream is used from one thread at a time.
//
// The process-wide enumerator factory decides where endpoints come from: by default the
// machine's ALSA capture devices; a test installs a scripted device in its place with
// SetDeviceEnumeratorFactory.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace QVN {
namespace AudioEndpoint {

using Status = int32_t;

constexpr Status kOk = 0;
constexpr Status kFalse = 1;
constexpr Status kFail = static_cast<Status>(0x80004005u);
constexpr Status kPointer = static_cast<Status>(0x80004003u);
constexpr Status kInvalidArgument = static_cast<Status>(0x80070057u);
constexpr Status kOutOfMemory = static_cast<Status>(0x8007000Eu);
constexpr Status kNotFound = static_cast<Status>(0x80070490u);
constexpr Status kNotInitialized = static_cast<Status>(0x88890001u);
constexpr Status kAlreadyInitialized = static_cast<Status>(0x88890002u);
constexpr Status kDeviceInvalidated = static_cast<Status>(0x88890004u);
constexpr Status kNotStopped = static_cast<Status>(0x88890005u);
constexpr Status kOutOfOrder = static_cast<Status>(0x88890007u);
constexpr Status kUnsupportedFormat = static_cast<Status>(0x88890008u);
constexpr Status kInvalidSize = static_cast<Status>(0x88890009u);
constexpr Status kDeviceInUse = static_cast<Status>(0x8889000Au);

inline bool Failed(Status status) {
    return status < 0;
}

// The text of a failure code this layer knows (without a trailing line break); null for any
// other code.
const char* ErrorText(Status status);

// Format tags.
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatIeeeFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// A 16-byte sub-format identifier of the extensible format.
struct SubFormat {
    uint8_t bytes[16];
    bool operator==(const SubFormat& other) const;
};
// Integer PCM and IEEE float samples.
extern const SubFormat kSubFormatPcm;
extern const SubFormat kSubFormatIeeeFloat;

// A wave format: the 18 bytes of the basic description, then, when formatTag is
// kFormatExtensible (extraSize 22), the extensible part.
struct WaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
    // Extensible part.
    uint16_t validBitsPerSample = 0;
    uint32_t channelMask = 0;
    SubFormat subFormat{};
};

// A packet flag: the packet is silence, whatever its bytes hold.
constexpr uint32_t kBufferFlagSilent = 2;
// A stream flag: the session's settings are not kept.
constexpr uint32_t kStreamFlagNoPersist = 0x80000;

class CaptureClient {
public:
    virtual ~CaptureClient() = default;
    // The next packet: its frames (0 when nothing waits, then `data` is null) and flags. The
    // bytes stay valid until ReleaseBuffer.
    virtual Status GetBuffer(uint8_t** data, uint32_t* frames, uint32_t* flags) = 0;
    // Gives the packet back; `frames` is the packet's whole frame count (or 0).
    virtual Status ReleaseBuffer(uint32_t frames) = 0;
};

class AudioClient {
public:
    virtual ~AudioClient() = default;
    // kOk: `wanted` is served as it is. kFalse: it is not, and `closest` holds the closest
    // format that is. A failure code otherwise.
    virtual Status IsFormatSupported(const WaveFormat& wanted, WaveFormat* closest) = 0;
    // A shared stream of `format` with a buffer of `bufferDuration` units of 100 ns.
    virtual Status Initialize(uint32_t streamFlags, int64_t bufferDuration, int64_t periodicity,
                              const WaveFormat& format) = 0;
    virtual Status GetBufferSize(uint32_t* frames) = 0;
    virtual Status GetCaptureClient(std::shared_ptr<CaptureClient>* client) = 0;
    virtual Status Start() = 0;
    virtual Status Stop() = 0;
    // Frames waiting in the capture buffer.
    virtual Status GetCurrentPadding(uint32_t* frames) = 0;
};

class Device {
public:
    virtual ~Device() = default;
    virtual std::string GetId() const = 0;
    virtual Status Activate(std::shared_ptr<AudioClient>* client) = 0;
};

class DeviceEnumerator {
public:
    virtual ~DeviceEnumerator() = default;
    // The capture device with `id` (UTF-8); kNotFound when there is none.
    virtual Status GetDevice(const std::string& id, std::shared_ptr<Device>* device) = 0;
    // The default capture device; kNotFound when the machine has none.
    virtual Status GetDefaultCaptureEndpoint(std::shared_ptr<Device>* device) = 0;
};

// Makes an enumerator through the installed factory.
Status CreateDeviceEnumerator(std::shared_ptr<DeviceEnumerator>* enumerator);

using DeviceEnumeratorFactory = std::function<Status(std::shared_ptr<DeviceEnumerator>*)>;
// Replaces the factory for the whole process; an empty one puts the machine's devices back.
void SetDeviceEnumeratorFactory(DeviceEnumeratorFactory factory);

// The enumerator of the machine's ALSA capture devices.
Status CreateAlsaDeviceEnumerator(std::shared_ptr<DeviceEnumerator>* enumerator);

}  // namespace AudioEndpoint
}  // namespace QVN
