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

#endif /* QVN_MICROPHONE_H */
