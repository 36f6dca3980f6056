#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "qvn_Microphone.h"

namespace QVN {
namespace Platform {

// The object behind the host's microphone handle. Audio moves only when the host pulls it;
// one handle is used from one thread at a time.
class Microphone {
public:
    virtual ~Microphone() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // Mono float samples into `out`; returns how many were written.
    virtual size_t ReadData(float* out, size_t capacity) = 0;
    virtual size_t GetPCM(int16_t* out, size_t capacity) = 0;
    virtual size_t GetPCMFloat(float* out, size_t capacity) = 0;
    virtual size_t GetOutputBufferMaxSize() = 0;
    virtual void SetAudioDataAvailableCallback(qvnMicrophoneDataAvailableCallback callback,
                                               void* context) = 0;
    virtual size_t GetNumSamplesAvailable() = 0;
    virtual void SetAcceptableRecordingDelayHint(size_t /*delayMs*/) {}
    virtual bool IsStarted() = 0;
};

// The microphone of the machine's capture device (MicrophoneImpl); throws QVNPlatformException
// when there is none or it cannot be opened.
std::unique_ptr<Microphone> CreateMicrophone();

}  // namespace Platform
}  // namespace QVN
