// The host's microphone handle: create and destroy, and one export per operation of the
// microphone. A null handle logs "<export>: got a null handle, returning a zero value"; every
// other call runs inside the exception barrier.

#include "qvn_Microphone.h"

#include "audio/microphone.h"
#include "base/barrier.h"
#include "capi/capi_support.h"

using QVN::Platform::kCapiLogSource;
using QVN::Platform::Microphone;

namespace {

// The handle is the Microphone pointer itself under an opaque type, the reverse of the cast in
// qvn_Microphone_Create. Nothing is checked here, so a null must be stopped before the result is
// dereferenced.
Microphone* Mic(qvnMicrophoneHandle handle) {
    return reinterpret_cast<Microphone*>(handle);
}

}  // namespace

// The factory and the destroyer belong to the interface proper: they log under its tag.
QVN_EXPORT qvnMicrophoneHandle qvn_Microphone_Create(void) {
    // release() gives up the smart pointer's ownership, so the microphone lives until the host
    // passes the handle to qvn_Microphone_Destroy. The nullptr argument is the result when
    // creation fails with an exception.
    return QVN::Platform::CallGuarded(kCapiLogSource, "qvn_Microphone_Create", nullptr, [] {
        return reinterpret_cast<qvnMicrophoneHandle>(QVN::Platform::CreateMicrophone().release());
    });
}

// Ends the ownership that qvn_Microphone_Create handed out, so the handle and its copies must not
// be used again. Deleting a null pointer does nothing, so this path needs no null test of its own.
QVN_EXPORT void qvn_Microphone_Destroy(qvnMicrophoneHandle handle) {
    QVN::Platform::CallGuarded(kCapiLogSource, "qvn_Microphone_Destroy",
                               [handle] { delete Mic(handle); });
}

QVN_EXPORT void qvn_Microphone_Start(qvnMicrophoneHandle handle) {
    QVN_GUARDED_HANDLE(handle, 0, [handle] { Mic(handle)->Start(); });
}

QVN_EXPORT void qvn_Microphone_Stop(qvnMicrophoneHandle handle) {
    QVN_GUARDED_HANDLE(handle, 0, [handle] { Mic(handle)->Stop(); });
}

QVN_EXPORT size_t qvn_Microphone_ReadData(qvnMicrophoneHandle handle, float* outputBuffer,
                                          size_t capacity) {
    // Capturing by reference is enough, because the lambda has to finish before its result can be
    // returned. Buffer and capacity go through unchanged, so the capacity must be true for the
    // buffer. A 0 can also mean a null handle.
    return QVN_GUARDED_HANDLE(handle, 0,
                              [&] { return Mic(handle)->ReadData(outputBuffer, capacity); });
}

QVN_EXPORT size_t qvn_Microphone_GetPCMFloat(qvnMicrophoneHandle handle, float* outputBuffer,
                                             size_t capacity) {
    return QVN_GUARDED_HANDLE(handle, 0,
                              [&] { return Mic(handle)->GetPCMFloat(outputBuffer, capacity); });
}

// Takes 16-bit integer samples where the two reads above take floats, so a buffer sized in bytes
// for one form does not fit the other.
QVN_EXPORT size_t qvn_Microphone_GetPCM(qvnMicrophoneHandle handle, int16_t* outputBuffer,
                                        size_t capacity) {
    return QVN_GUARDED_HANDLE(handle, 0,
                              [&] { return Mic(handle)->GetPCM(outputBuffer, capacity); });
}

QVN_EXPORT size_t qvn_Microphone_GetOutputBufferMaxSize(qvnMicrophoneHandle handle) {
    return QVN_GUARDED_HANDLE(handle, 0, [&] { return Mic(handle)->GetOutputBufferMaxSize(); });
}

QVN_EXPORT size_t qvn_Microphone_GetNumSamplesAvailable(qvnMicrophoneHandle handle) {
    return QVN_GUARDED_HANDLE(handle, 0, [&] { return Mic(handle)->GetNumSamplesAvailable(); });
}

// The callback and its context pointer are passed on as a pair; the context is not read here.
QVN_EXPORT void qvn_Microphone_SetAudioDataAvailableCallback(
    qvnMicrophoneHandle handle, qvnMicrophoneDataAvailableCallback callback, void* context) {
    QVN_GUARDED_HANDLE(handle, 0,
                       [&] { Mic(handle)->SetAudioDataAvailableCallback(callback, context); });
}

QVN_EXPORT void qvn_Microphone_SetAcceptableRecordingDelayHint(qvnMicrophoneHandle handle,
                                                               size_t delayMs) {
    QVN_GUARDED_HANDLE(handle, 0, [&] { Mic(handle)->SetAcceptableRecordingDelayHint(delayMs); });
}
