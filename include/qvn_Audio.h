/* Audio state reported by the host, game audio for live video, and a game-audio mixer the host
 * owns. */
#ifndef QVN_AUDIO_H
#define QVN_AUDIO_H

#include <stddef.h>
#include <stdint.h>

#include "qvn_Types.h"

/* ---- Audio manager: what the host knows of the user's audio situation ---- */

/* Headphones: 0 DISCONNECTED, 1 CONNECTED, anything else UNKNOWN (stored as given). */
QVN_EXPORT void qvn_AudioManager_SetCurrentHeadphoneStatus(int32_t status);
/* Whether the headset is on the user's head. */
QVN_EXPORT void qvn_AudioManager_SetCurrentMountStatus(bool mounted);
/* Party chat's tune-in mode. */
QVN_EXPORT void qvn_AudioManager_SetTuneInMode(bool tuneIn);
/* Deprecated: qvn_AudioManager_SetCurrentHeadphoneStatus. */
QVN_EXPORT void qvn_Livestream_SetHeadphoneStatus(int32_t status);

/* ---- Game audio ---- */

/* Buffers one block of game audio (16-bit samples; 2 channels are mixed down to mono in the
 * caller's buffer, any other count is taken as mono; any rate above 0 is converted to
 * 48000 Hz) of track `trackId`, to be mixed into the live video's microphone signal. `unused`
 * is not read. */
QVN_EXPORT void qvn_Livestream_AddGameAudioToInput(int16_t* samples, size_t count,
                                                   int32_t sampleRate, int32_t channels,
                                                   int32_t unused, int64_t trackId);

/* A game-audio mixer the host owns: up to one second of 48000 Hz mono per track. A handle is
 * used from one thread at a time. */
typedef struct qvnCapturedAudioRenderer* qvnCapturedAudioRendererHandle;

QVN_EXPORT qvnCapturedAudioRendererHandle qvn_CapturedAudioRenderer_New(void);
/* Null: nothing. */
QVN_EXPORT void qvn_CapturedAudioRenderer_Delete(qvnCapturedAudioRendererHandle handle);
/* Buffers one block, as qvn_Livestream_AddGameAudioToInput does. */
QVN_EXPORT void qvn_CapturedAudioRenderer_StorePCM(qvnCapturedAudioRendererHandle handle,
                                                   int16_t* samples, size_t count,
                                                   int32_t sampleRate, int32_t channels,
                                                   int32_t unused, int64_t trackId);
/* Adds the buffered audio of every track into `out` (16-bit wrap-around; zero `out` first for
 * game audio alone), no more samples than the shortest non-empty track holds; returns that
 * count (0 without tracks). */
QVN_EXPORT size_t qvn_CapturedAudioRenderer_RetrievePCM(qvnCapturedAudioRendererHandle handle,
                                                        int16_t* out, size_t count);

#endif /* QVN_AUDIO_H */
