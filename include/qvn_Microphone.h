/* The host's own microphone: a capture stream of the machine's capture device that the host
 * pulls mono float samples from. A handle is made by qvn_Microphone_Create and belongs to the
 * host until qvn_Microphone_Destroy; one handle is used from one thread at a time. A null
 * handle logs "<export>: got a null handle, returning a zero value" and returns 0 or nothing. */
#ifndef QVN_MICROPHONE_H
#define QVN_MICROPHONE_H

#include <stddef.h>
#include <stdint.h>

#include "qvn_Types.h"

typedef struct qvnMicrophone* qvnMicrophoneHandle;

/* Called when audio data is available (accepted and not called by this microphone). */
typedef void (*qvnMicrophoneDataAvailableCallback)(void* context);

/* A microphone on the preferred capture device, or the default one; null (after a log line)
 * when the machine has no capture device or it cannot be opened. */
QVN_EXPORT qvnMicrophoneHandle qvn_Microphone_Create(void);
/* Destroys the handle (null: nothing). The stream is not stopped first. */
QVN_EXPORT void qvn_Microphone_Destroy(qvnMicrophoneHandle handle);
QVN_EXPORT void qvn_Microphone_Start(qvnMicrophoneHandle handle);
QVN_EXPORT void qvn_Microphone_Stop(qvnMicrophoneHandle handle);
/* Writes up to `capacity` mono float samples (the first channel of each captured frame, at
 * the stream's rate) into `outputBuffer`; returns how many. */
QVN_EXPORT size_t qvn_Microphone_ReadData(qvnMicrophoneHandle handle, float* outputBuffer,
                                          size_t capacity);
/* The same as qvn_Microphone_ReadData. */
QVN_EXPORT size_t qvn_Microphone_GetPCMFloat(qvnMicrophoneHandle handle, float* outputBuffer,
                                             size_t capacity);
/* Always 0: 16-bit samples are not served. */
QVN_EXPORT size_t qvn_Microphone_GetPCM(qvnMicrophoneHandle handle, int16_t* outputBuffer,
                                        size_t capacity);
/* 2400: 50 ms at 48000 Hz. */
QVN_EXPORT size_t qvn_Microphone_GetOutputBufferMaxSize(qvnMicrophoneHandle handle);
/* Always 0. */
QVN_EXPORT size_t qvn_Microphone_GetNumSamplesAvailable(qvnMicrophoneHandle handle);
/* Accepted and ignored. */
QVN_EXPORT void qvn_Microphone_SetAudioDataAvailableCallback(
    qvnMicrophoneHandle handle, qvnMicrophoneDataAvailableCallback callback, void* context);
/* Accepted and ignored. */
QVN_EXPORT void qvn_Microphone_SetAcceptableRecordingDelayHint(qvnMicrophoneHandle handle,
                                                               size_t delayMs);

/* ---- The platform's shared microphone, for engine plug-ins ----
 * These take no handle: they ask the platform back end of the initialized library. Without an
 * initialized library they log "<export>: caught an QVNPlatformException: Context::Get: Called
 * before context was initialized" and return the value given; a library without a back end
 * logs "<export>: Called before init" and returns it too. */

/* Passes `buffer` and the two sizes to the back end; returns the count it reports (0 on every
 * back end so far; 0 on failure). Its log lines name it "qvn_Microphone_GetPCMShared". */
QVN_EXPORT size_t qvn_Microphone_PluginGetPCMShared(void* buffer, size_t bufferSize, size_t count);
/* The shared microphone's socket descriptor as the back end reports it for `argument`; -1 when
 * there is none (every back end so far) and on failure. */
QVN_EXPORT int32_t qvn_Microphone_PluginGetSocketFDShared(int32_t argument);
/* Passes `argument` to the back end's stop of the shared microphone (which does nothing on every
 * back end so far). Returns nothing. */
QVN_EXPORT void qvn_Microphone_PluginSharedStop(int32_t argument);

#endif /* QVN_MICROPHONE_H */
