/* Voice: voice chat with peers over the peer-to-peer transport, free-standing voice encoders
 * and decoders that carry voice over the host's own transport, and the platform's system VoIP.
 *
 * Nothing here queues a request: every export runs on the caller's thread. The voice-chat and
 * system-VoIP exports need an initialized platform; without one they log "<export>: caught an
 * QVNPlatformException: Context::Get: Called before context was initialized" and return 0,
 * false or nothing. Without a networking object (or one without voice) the voice-chat exports
 * log the caught "Context::networking_ not set up" (or "Context::networking_->voip_ not set
 * up"). A peer without a voice connection is no error: readers return 0.
 *
 * Voice buffers are mono, 16-bit signed or 32-bit float (-1..1) samples at the output rate
 * (qvn_Voip_SetOutputSampleRate; 48000 Hz until then). */
#ifndef QVN_VOIP_H
#define QVN_VOIP_H

#include <stddef.h>
#include <stdint.h>

#include "qvn_Enums.h"
#include "qvn_Options.h"
#include "qvn_Types.h"

/* An Opus voice encoder of the host (48000 Hz mono float in, encoded voice stream out). */
typedef struct qvnVoipEncoder* qvnVoipEncoderHandle;
/* A voice decoder of the host (encoded voice stream in, 48000 Hz mono float out). */
typedef struct qvnVoipDecoder* qvnVoipDecoderHandle;

/* How qvn_Voip_CreateEncoderWithOptions makes an encoder. */
typedef struct qvnVoipEncoderConfig {
    /* Samples per frame at 48000 Hz (default 480, 10 ms): 120, 240, 480, 960, 1920, 2880, 3840,
     * 4800 or 5760 (2.5 to 120 ms). With any other size qvn_Voip_CreateEncoderWithOptions
     * returns null. */
    int32_t frameSize;
    /* Bits per second (default 32000). */
    int32_t bitrate;
    /* Kept and not read (default 30). */
    int32_t reserved;
} qvnVoipEncoderConfig;

/* The host's filter over captured microphone audio: `pcmData` holds `pcmDataLength` samples
 * (channels interleaved) that it may change in place; `frequency` is the sample rate and
 * `numChannels` the channel count. Runs on the voice library's audio thread. */
typedef void (*qvnVoipMicrophoneFilterCallback)(int16_t* pcmData, size_t pcmDataLength,
                                                int frequency, int numChannels);

/* ---- Voice chat with a peer ---------------------------------------------------------------- */

/* Starts a voice connection to `peerID`. */
QVN_EXPORT void qvn_Voip_Start(qvnID peerID);
/* Ends the voice connection to `peerID`; the peer is told. */
QVN_EXPORT void qvn_Voip_Stop(qvnID peerID);
/* Accepts the voice connection `peerID` asked for (qvnMessage_Notification_Voip_ConnectRequest). */
QVN_EXPORT void qvn_Voip_Accept(qvnID peerID);
/* Reads up to `outputBufferNumElements` samples of the peer's voice; returns how many. */
QVN_EXPORT size_t qvn_Voip_GetPCM(qvnID senderID, int16_t* outputBuffer,
                                  size_t outputBufferNumElements);
QVN_EXPORT size_t qvn_Voip_GetPCMFloat(qvnID senderID, float* outputBuffer,
                                       size_t outputBufferNumElements);
/* Samples of the peer's voice waiting to be read. */
QVN_EXPORT size_t qvn_Voip_GetPCMSize(qvnID senderID);
/* As qvn_Voip_GetPCM, from the oldest received block only; `timestamp` receives that block's
 * RTP timestamp. */
QVN_EXPORT size_t qvn_Voip_GetPCMWithTimestamp(qvnID senderID, int16_t* outputBuffer,
                                               size_t outputBufferNumElements, uint32_t* timestamp);
QVN_EXPORT size_t qvn_Voip_GetPCMWithTimestampFloat(qvnID senderID, float* outputBuffer,
                                                    size_t outputBufferNumElements,
                                                    uint32_t* timestamp);
/* The RTP timestamp of the voice connection's audio now (0 without one). */
QVN_EXPORT uint32_t qvn_Voip_GetSyncTimestamp(qvnID peerID);
/* Sets the rate of the voice read from peers. An unknown value logs "qvn_Voip_SetOutputSampleRate:
 * caught an QVNPlatformException: Unknown sample rate". */
QVN_EXPORT void qvn_Voip_SetOutputSampleRate(qvnVoipSampleRate rate);
/* Sets (null: removes) the filter run on every captured block; called from inside the filter,
 * from the next block on. */
QVN_EXPORT void qvn_Voip_SetMicrophoneFilterCallback(qvnVoipMicrophoneFilterCallback cb);
/* As qvn_Voip_SetMicrophoneFilterCallback, the filter seeing blocks of at most `bufferSize`
 * samples. A size above 48000 (a second of audio, longer than any captured block) is refused
 * with a log line; the filter set before stays. */
QVN_EXPORT void qvn_Voip_SetMicrophoneFilterCallbackWithFixedSizeBuffer(
    qvnVoipMicrophoneFilterCallback cb, size_t bufferSize);
/* Mutes or unmutes the microphone for every voice connection; with system-VoIP passthrough on
 * it goes to qvn_Voip_SetSystemVoipMicrophoneMuted. */
QVN_EXPORT void qvn_Voip_SetMicrophoneMuted(qvnVoipMuteState state);
/* Whether the voice connection to `peerID` uses discontinuous transmission
 * (qvnVoipDtxState_Unknown without one). */
QVN_EXPORT qvnVoipDtxState qvn_Voip_GetIsConnectionUsingDtx(qvnID peerID);
/* The bit rate the connection to `peerID` sends (local) or receives (remote) at;
 * qvnVoipBitrate_Unknown without one. */
QVN_EXPORT qvnVoipBitrate qvn_Voip_GetLocalBitrate(qvnID peerID);
QVN_EXPORT qvnVoipBitrate qvn_Voip_GetRemoteBitrate(qvnID peerID);
/* Bit rate and DTX for voice connections made from now on. A null handle logs
 * "qvn_Voip_SetNewConnectionOptions: caught an QVNPlatformException: Voip options must be passed
 * in to set new connection options". */
QVN_EXPORT void qvn_Voip_SetNewConnectionOptions(qvnVoipOptionsHandle voipOptions);

/* 7200: the most samples a voice connection keeps for the host (150 ms at 48000 Hz). No platform
 * needed. */
QVN_EXPORT int32_t qvn_Voip_GetOutputBufferMaxSize(void);
/* The difference a - b of two RTP timestamps (taken modulo 2^32 as a signed 32-bit number) in
 * microseconds at 48000 Hz, rounded toward zero. No platform needed. */
QVN_EXPORT int64_t qvn_Voip_GetSyncTimestampDifference(uint32_t lhs, uint32_t rhs);

/* ---- Voice encoders and decoders of the host ------------------------------------------------
 * The host owns each from its create export to its destroy export and uses it from one thread
 * at a time. Encoded voice stream: records of frame number (4 bytes), packet size (2 bytes),
 * two zero bytes (little-endian) and one Opus packet; the host carries it as it likes. */

/* A new encoder (480-sample frames, 32000 bit/s); null after a caught exception. */
QVN_EXPORT qvnVoipEncoderHandle qvn_Voip_CreateEncoder(void);
/* A new encoder with the caller's configuration (copied). A null `config` logs
 * "qvn_Voip_CreateEncoderWithOptions: got a null handle, returning a zero value" and returns
 * null; a frame size the codec does not take (it takes 120, 240, 480, 960, 1920, 2880, 3840,
 * 4800 and 5760 samples) logs "qvn_Voip_CreateEncoderWithOptions: frame size <n> is not one the
 * codec takes, returning a null handle" and returns null. */
QVN_EXPORT qvnVoipEncoderHandle
qvn_Voip_CreateEncoderWithOptions(const qvnVoipEncoderConfig* config);
/* Destroys the encoder (null: nothing). */
QVN_EXPORT void qvn_Voip_DestroyEncoder(qvnVoipEncoderHandle encoder);
/* A new decoder; null after a caught exception. */
QVN_EXPORT qvnVoipDecoderHandle qvn_Voip_CreateDecoder(void);
/* Destroys the decoder (null: nothing). */
QVN_EXPORT void qvn_Voip_DestroyDecoder(qvnVoipDecoderHandle decoder);

/* Appends `inputSize` samples (48000 Hz mono); each full frame becomes one record. */
QVN_EXPORT void qvn_VoipEncoder_AddPCM(qvnVoipEncoderHandle obj, const float* inputData,
                                       uint32_t inputSize);
/* Bytes of encoded records waiting: the capacity qvn_VoipEncoder_GetCompressedData needs. */
QVN_EXPORT size_t qvn_VoipEncoder_GetCompressedDataSize(qvnVoipEncoderHandle obj);
/* Takes every waiting byte into `outputBuffer` and returns the count. Only whole reads: a
 * capacity below the waiting count logs "outputBufferSize too small; only full reads are
 * permitted in this api." and returns 0; a null buffer with a non-zero capacity logs
 * "outputBuffer must not be NULL" and returns 0; nothing is taken then. */
QVN_EXPORT size_t qvn_VoipEncoder_GetCompressedData(qvnVoipEncoderHandle obj,
                                                    unsigned char* outputBuffer,
                                                    size_t outputBufferSize);
/* Reads the records of `inputSize` bytes into the decoder's 64-frame jitter buffer. */
QVN_EXPORT void qvn_VoipDecoder_Decode(qvnVoipDecoderHandle obj, const unsigned char* inputBuffer,
                                       size_t inputSize);
/* Writes the samples due for playout (30 ms behind the first frame, missing frames concealed)
 * and returns the count; 0 before the first frame. A capacity that is not a non-zero multiple
 * of the frame size logs "qvn_VoipDecoder_GetDecodedPCM: caught an QVNPlatformException:
 * outputBufferSize must be a multiple of voip frame size (<size>)" and returns 0. */
QVN_EXPORT size_t qvn_VoipDecoder_GetDecodedPCM(qvnVoipDecoderHandle obj, float* outputBuffer,
                                                size_t outputBufferSize);

/* ---- System VoIP --------------------------------------------------------------------------
 * Passed to the platform back end; the setters log their call first. A back end error is logged as
 * "<export>: <message>" (setters) or raised and caught (getters, which then return 0/false). */

QVN_EXPORT void qvn_Voip_SetSystemVoipPassthrough(bool passthrough);
QVN_EXPORT void qvn_Voip_SetSystemVoipMicrophoneMuted(qvnVoipMuteState state);
QVN_EXPORT bool qvn_Voip_GetSystemVoipPassthrough(void);
QVN_EXPORT qvnSystemVoipStatus qvn_Voip_GetSystemVoipStatus(void);
QVN_EXPORT qvnVoipMuteState qvn_Voip_GetSystemVoipMicrophoneMuted(void);

/* ---- System VoIP through party chat (engine plug-ins) ----------------------------------------
 * These act on the party chat of the initialized platform. Without a party chat (a platform
 * that does not offer it) they log "<export>: caught an QVNPlatformException: Context::
 * partyChat_ not set up" and return 0 (-1 where said). */

/* True pauses party chat (its connection is closed, the party is kept); false resumes it. */
QVN_EXPORT void qvn_Voip_PluginSetSystemVoipDisabled(bool disabled);
/* Deprecated: logs "qvn_Voip_PluginSetSystemVoipPassthrough is deprecated, use
 * qvn_Voip_PluginSetSystemVoipPassthrough2" and does nothing else. No platform needed. */
QVN_EXPORT void qvn_Voip_PluginSetSystemVoipPassthrough(bool passthrough);
/* Turns passthrough on or off: the participants' voice is kept for
 * qvn_Party_PluginGetPCMWithTimestamp and party chat's own playback stops. Returns the
 * shared-memory handle of the PCM transfer, -1 when there is none (always here) and on any
 * failure. */
QVN_EXPORT int32_t qvn_Voip_PluginSetSystemVoipPassthrough2(bool passthrough);
/* Suppresses party chat: the microphone is muted and playback stops. */
QVN_EXPORT void qvn_Voip_PluginSetSystemVoipSuppressed(bool suppressed);
/* Writes the ids of at most `maxPeers` participants of the party chat into `peers`; returns how
 * many. A null `peers` or `maxPeers` 0 gives 0. */
QVN_EXPORT size_t qvn_Voip_PluginGetSystemVoipPeers(qvnID* peers, size_t maxPeers);
/* The user's own microphone mute for party chat. Unmuting takes effect only with headphones
 * connected, in tune-in mode or with the platform's initial audio flag; muting always does. */
QVN_EXPORT void qvn_Voip_PluginSetMicrophoneMuted(qvnVoipMuteState state);

#endif /* QVN_VOIP_H */
