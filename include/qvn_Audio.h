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

/* ---- Live video and casting ----
 * Each set-up replaces the previous session (without hanging it up) and returns at once; the
 * stream's reports reach the platform back end. Set-ups and stops take effect in the order
 * they were called; a set-up not yet under way when a later set-up or a stop is called is
 * dropped, and its session is never built. Called from the log function, they take effect
 * once the library's work that logged is done. */

/* A live stream on the social network to `targetId`. The two names are one export. */
QVN_EXPORT void qvn_Livestream_InitializeTRSConnection(const char* accessToken, qvnID targetId);
QVN_EXPORT void qvn_Livestream_InitializeTNBConnection(const char* accessToken, qvnID targetId);
/* Casting to `targetId` through the service at `baseUrl`: game audio mixed, microphone off,
 * 512 x 512 at 30 frames per second. */
QVN_EXPORT void qvn_Livestream_InitializeForCasting(const char* baseUrl, const char* accessToken,
                                                    const char* targetId);
/* As qvn_Livestream_InitializeForCasting with `first` as the height and `second` as the width
 * (both non-zero, else 512 x 512), `frameRate` (0: 30) and a bit rate of 3000. */
QVN_EXPORT void qvn_Livestream_InitializeForCastingWithVideoSpec(const char* baseUrl,
                                                                 const char* accessToken,
                                                                 const char* targetId,
                                                                 int32_t first, int32_t second,
                                                                 int32_t frameRate);
/* As above with the caller's bit rate (0: none). */
QVN_EXPORT void qvn_Livestream_InitializeForCastingWithVideoSpecAndBitrate(
    const char* baseUrl, const char* accessToken, const char* targetId, int32_t first,
    int32_t second, int32_t frameRate, int32_t bitrate);
/* Casting to a native receiver: `first` is the width and `second` the height. */
QVN_EXPORT void qvn_Livestream_InitializeForCastingNativeReceiver(
    const char* baseUrl, const char* accessToken, const char* targetId, int32_t first,
    int32_t second, int32_t frameRate, int32_t bitrate);
/* Names the stream and reports its status. */
QVN_EXPORT void qvn_Livestream_Start(const char* streamName);
/* Reports the end, then hangs up and releases the session. */
QVN_EXPORT void qvn_Livestream_Stop(void);
/* The host's microphone status: 1 keeps the microphone out of a live stream. */
QVN_EXPORT void qvn_Livestream_SetMicStatus(int32_t micStatus);
/* The stored microphone status; 1 on every failure. */
QVN_EXPORT int32_t qvn_Livestreaming_PluginGetMicrophoneMuted(void);
/* Logs the package name; nothing else. */
QVN_EXPORT void qvn_Livestream_StartUnsupportedPackage(const char* packageName);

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
