/* Parties: the requests that create, join, leave, read and gather parties, and the
 * accessors of party records.
 *
 * Every accessor takes the handle of its record first and reads it without changing it; texts
 * and handles it returns belong to the message and stay valid until qvn_FreeMessage. A null
 * handle logs "<export>: got a null handle, returning a zero value" and returns the zero value
 * given in the accessor's comment. */
#ifndef QVN_PARTIES_H
#define QVN_PARTIES_H

#include "qvn_Enums.h"
#include "qvn_Handles.h"
#include "qvn_KeyValuePair.h"
#include "qvn_Options.h"
#include "qvn_Types.h"

/* Requests. Each returns at once with the id of its request (0 when nothing was queued) and
 * posts one message of the type named in its comment later, with that id; a failure arrives as
 * an error message of the same type. An ID argument of 0 logs "<export>: <argument> was zero,
 * which is not a valid ID, ignoring request" and returns 0 (only the first bad one is logged). */

/* Creates a party. Answer: qvnMessage_Party_Create (PartyID). */
QVN_EXPORT qvnRequest qvn_Party_Create(void);

/* Gathers a party's members in an application. Answer: qvnMessage_Party_GatherInApplication
 * (PartyID). */
QVN_EXPORT qvnRequest qvn_Party_GatherInApplication(qvnID partyID, qvnID appID);

/* Reads a party. Answer: qvnMessage_Party_Get (Party). */
QVN_EXPORT qvnRequest qvn_Party_Get(qvnID partyID);

/* The user's current party. Answer: qvnMessage_Party_GetCurrent (Party). */
QVN_EXPORT qvnRequest qvn_Party_GetCurrent(void);

/* A user's current party. Answer: qvnMessage_Party_GetCurrentForUser (Party). */
QVN_EXPORT qvnRequest qvn_Party_GetCurrentForUser(qvnID userID);

/* Invites a user to a party. Answer: qvnMessage_Party_Invite (PartyID). */
QVN_EXPORT qvnRequest qvn_Party_Invite(qvnID partyID, qvnID userID);

/* Joins a party. Answer: qvnMessage_Party_Join (PartyID). */
QVN_EXPORT qvnRequest qvn_Party_Join(qvnID partyID);

/* Leaves a party. Answer: qvnMessage_Party_Leave (no payload). */
QVN_EXPORT qvnRequest qvn_Party_Leave(qvnID partyID);

/* Party */

/* The party's id ("id"). Null handle: 0. */
QVN_EXPORT qvnID qvn_Party_GetID(const qvnPartyHandle obj);

/* The invited users ("invited_users"), null when absent. Null handle: null. */
QVN_EXPORT qvnUserArrayHandle qvn_Party_GetInvitedUsers(const qvnPartyHandle obj);

/* The leader ("leader"), null when absent. Null handle: null. */
QVN_EXPORT qvnUserHandle qvn_Party_GetLeader(const qvnPartyHandle obj);

/* The party's room ("room"), null when absent. Null handle: null. */
QVN_EXPORT qvnRoomHandle qvn_Party_GetRoom(const qvnPartyHandle obj);

/* The members ("users"), null when absent. Null handle: null. */
QVN_EXPORT qvnUserArrayHandle qvn_Party_GetUsers(const qvnPartyHandle obj);

/* PartyID */

/* The party's id ("party_id"). Null handle: 0. */
QVN_EXPORT qvnID qvn_PartyID_GetID(const qvnPartyIDHandle obj);

/* PartyUpdateNotification */

/* What happened ("action"). Null handle: qvnPartyUpdateAction_Unknown. */
QVN_EXPORT qvnPartyUpdateAction
qvn_PartyUpdateNotification_GetAction(const qvnPartyUpdateNotificationHandle obj);

/* The party ("party_id"). Null handle: 0. */
QVN_EXPORT qvnID qvn_PartyUpdateNotification_GetPartyId(const qvnPartyUpdateNotificationHandle obj);

/* Who caused the update ("sender_id"). Null handle: 0. */
QVN_EXPORT qvnID
qvn_PartyUpdateNotification_GetSenderId(const qvnPartyUpdateNotificationHandle obj);

/* When, as the server sent it ("update_timestamp"). Null handle: null. */
QVN_EXPORT const char* qvn_PartyUpdateNotification_GetUpdateTimestamp(
    const qvnPartyUpdateNotificationHandle obj);

/* The user's alias ("user_alias"). Null handle: null. */
QVN_EXPORT const char* qvn_PartyUpdateNotification_GetUserAlias(
    const qvnPartyUpdateNotificationHandle obj);

/* The user concerned ("user_id"). Null handle: 0. */
QVN_EXPORT qvnID qvn_PartyUpdateNotification_GetUserId(const qvnPartyUpdateNotificationHandle obj);

/* The user's name ("user_name"), empty when absent. Null handle: null. */
QVN_EXPORT const char* qvn_PartyUpdateNotification_GetUserName(
    const qvnPartyUpdateNotificationHandle obj);

/* ---- Party voice chat --------------------------------------------------------------------
 * None of these queues a request; they run on the caller's thread and need an initialized
 * platform (else "<export>: caught an QVNPlatformException: Context::Get: Called before context
 * was initialized" and the zero value). */

/* The platform's party voice chat, asked of the platform back end at once. A back end error is
 * logged as "<export>: <message>" ("Not supported on this Platform." in standalone mode, "Not
 * implemented on this platform yet." for the volume); qvn_Party_GetVoipVolume then returns 0. */
QVN_EXPORT void qvn_Party_StartVoip(qvnID partyID);
QVN_EXPORT void qvn_Party_StopVoip(void);
QVN_EXPORT void qvn_Party_SetVoipVolume(float volume);
QVN_EXPORT float qvn_Party_GetVoipVolume(void);

/* Party chat of the engine plug-ins. Unless said otherwise, without a party chat (a platform that
 * does not offer it) they log "<export>: caught an QVNPlatformException: Context::partyChat_ not
 * set up" and return 0, false or null. */

/* Joins the voice chat of party `partyID` (a running chat of the same party is kept, one of
 * another party replaced); a failed session is retried with back-off. Without a party chat:
 * logs "qvn_Party_PluginStartVoip: PartyChat module not set". */
QVN_EXPORT void qvn_Party_PluginStartVoip(qvnID partyID);
/* Leaves the party's voice chat (the session is hung up). Without a party chat: nothing. */
QVN_EXPORT void qvn_Party_PluginStopVoip(void);
/* Playback volume of the participants (1 = as received). */
QVN_EXPORT void qvn_Party_PluginSetVoipVolume(float volume);
QVN_EXPORT float qvn_Party_PluginGetVoipVolume(void);
/* Whether audio of `userID` arrived within the last second. Unknown user: false. */
QVN_EXPORT bool qvn_Party_PluginIsParticipantConnectedToTRS(qvnID userID);
/* Whether `userID` spoke above the silence level within the last second. Unknown user: false. */
QVN_EXPORT bool qvn_Party_PluginHasParticipantRecentlySpoken(qvnID userID);
/* Reads up to `outputBufferNumElements` samples (48000 Hz mono) of the oldest block kept of
 * `userID` and its RTP timestamp into `timestamp` (when not null); returns how many. Only with
 * passthrough on; 0 for an unknown user. Without a party chat: logs
 * "qvn_Party_PluginGetPCMWithTimestamp: SystemVoip module not set" and returns 0. */
QVN_EXPORT size_t qvn_Party_PluginGetPCMWithTimestamp(qvnID userID, int16_t* outputBuffer,
                                                      size_t outputBufferNumElements,
                                                      uint32_t* timestamp);
/* The user's own microphone mute state. Without a party chat: qvnVoipMuteState_Unknown. */
QVN_EXPORT qvnVoipMuteState qvn_Party_PluginGetVoipMicrophoneMuted(void);
/* Whether passthrough is on. Without a party chat: false. */
QVN_EXPORT bool qvn_Party_PluginGetVoipPassthrough(void);
/* SUPPRESSED while suppressed, ACTIVE while the session is connected, else UNAVAILABLE. Without a
 * party chat: qvnSystemVoipStatus_Unknown. */
QVN_EXPORT qvnSystemVoipStatus qvn_Party_PluginGetVoipStatus(void);
/* Deprecated: logs "qvn_Party_PluginGetSharedMemHandle: This function is deprecated, do not use"
 * and returns -1. No platform needed. */
QVN_EXPORT int32_t qvn_Party_PluginGetSharedMemHandle(void);

/* Video of the party chat. Writes the ids of at most `maxParticipants` participants that stream
 * video; returns how many (0 without a session). */
QVN_EXPORT size_t qvn_Party_PluginGetVideoStreamingParticipants(qvnID* participants,
                                                                size_t maxParticipants);
/* The library's video track of `userID`, null when it has none. */
QVN_EXPORT void* qvn_Party_PluginGetVideoStreamingTrackForParticipant(qvnID userID);
/* Streams the user's video under `streamName` (copied) with the party chat; game audio is mixed
 * into the microphone while streaming. The stream is reported to the platform. The next three
 * log "<export>: Called before init" without a party chat or back end. */
QVN_EXPORT void qvn_Party_PluginStartVideoStreaming(const char* streamName);
/* Ends video streaming; returns after it ended (called from the log function on the library's
 * thread: ends right after the work that logged, as that thread cannot wait for itself). */
QVN_EXPORT void qvn_Party_PluginStopVideoStreaming(void);
/* Mutes or unmutes the game audio mixed while streaming. */
QVN_EXPORT void qvn_Party_PluginSetGameAudioMuted(bool muted);
/* Buffers one block of game audio of track `trackId` (as qvn_Livestream_AddGameAudioToInput)
 * for the party chat's microphone signal. Without a party chat: logs
 * "qvn_Party_PluginAddGameAudioToInput: Called before init". */
QVN_EXPORT void qvn_Party_PluginAddGameAudioToInput(int16_t* samples, size_t count,
                                                    int32_t sampleRate, int32_t channels,
                                                    int32_t unused, int64_t trackId);

#endif /* QVN_PARTIES_H */
