/* Options records: what a host fills before it calls a request export that takes one.
 *
 * A record is created with its Create export (all fields zero or empty, unless its comment says
 * otherwise), filled with the setters, handed to any number of request exports and released
 * with its Destroy export (a null handle does nothing). The request exports read a record while
 * they run and copy what they need, so a record may be destroyed as soon as the export returns.
 * Setters take the handle first and do not test it; they store their argument unchanged (no
 * range test of enumeration values); a text setter stores a copy of the text. Pair setters
 * append a pair of copies (setting a key twice keeps both pairs, in call order); given a null
 * key or value they only log "<export>: key was null, ignoring" or "<export>: value was null,
 * ignoring" (the key is tested first). Clear exports empty their list. None of these exports
 * returns anything. */
#ifndef QVN_OPTIONS_H
#define QVN_OPTIONS_H

#include "qvn_Enums.h"
#include "qvn_Types.h"

typedef struct qvnAbuseReportOptions* qvnAbuseReportOptionsHandle;
typedef struct qvnApplicationOptions* qvnApplicationOptionsHandle;
typedef struct qvnMatchmakingOptions* qvnMatchmakingOptionsHandle;
typedef struct qvnRichPresenceOptions* qvnRichPresenceOptionsHandle;
typedef struct qvnRoomOptions* qvnRoomOptionsHandle;
typedef struct qvnUserOptions* qvnUserOptionsHandle;
typedef struct qvnVoipOptions* qvnVoipOptionsHandle;

/* Abuse report: how a report flow starts (qvn_User_LaunchReportFlow2). */
QVN_EXPORT qvnAbuseReportOptionsHandle qvn_AbuseReportOptions_Create(void);
QVN_EXPORT void qvn_AbuseReportOptions_Destroy(qvnAbuseReportOptionsHandle handle);
/* Whether the flow hides the people chooser (false after Create). */
QVN_EXPORT void qvn_AbuseReportOptions_SetPreventPeopleChooser(qvnAbuseReportOptionsHandle handle,
                                                               bool value);
/* What the report is about (0 after Create: the flow then reports a user). */
QVN_EXPORT void qvn_AbuseReportOptions_SetReportType(qvnAbuseReportOptionsHandle handle,
                                                     qvnAbuseReportType value);

/* Application: the deep-link message of an application launch. */
QVN_EXPORT qvnApplicationOptionsHandle qvn_ApplicationOptions_Create(void);
QVN_EXPORT void qvn_ApplicationOptions_Destroy(qvnApplicationOptionsHandle handle);
QVN_EXPORT void qvn_ApplicationOptions_SetDeeplinkMessage(qvnApplicationOptionsHandle handle,
                                                          const char* value);

/* Matchmaking: room creation and enqueue settings. Create leaves the join policy at 5 (not
 * set) and the maximum user count at 0, so neither is sent until set. */
QVN_EXPORT qvnMatchmakingOptionsHandle qvn_MatchmakingOptions_Create(void);
QVN_EXPORT void qvn_MatchmakingOptions_Destroy(qvnMatchmakingOptionsHandle handle);
QVN_EXPORT void qvn_MatchmakingOptions_SetCreateRoomDataStoreString(
    qvnMatchmakingOptionsHandle handle, const char* key, const char* value);
QVN_EXPORT void qvn_MatchmakingOptions_ClearCreateRoomDataStore(qvnMatchmakingOptionsHandle handle);
QVN_EXPORT void qvn_MatchmakingOptions_SetCreateRoomJoinPolicy(qvnMatchmakingOptionsHandle handle,
                                                               qvnRoomJoinPolicy value);
QVN_EXPORT void qvn_MatchmakingOptions_SetCreateRoomMaxUsers(qvnMatchmakingOptionsHandle handle,
                                                             uint32_t value);
QVN_EXPORT void qvn_MatchmakingOptions_AddEnqueueAdditionalUser(qvnMatchmakingOptionsHandle handle,
                                                                qvnID userID);
QVN_EXPORT void qvn_MatchmakingOptions_ClearEnqueueAdditionalUsers(
    qvnMatchmakingOptionsHandle handle);
QVN_EXPORT void qvn_MatchmakingOptions_SetEnqueueDataSettingsInt(qvnMatchmakingOptionsHandle handle,
                                                                 const char* key, int value);
QVN_EXPORT void qvn_MatchmakingOptions_SetEnqueueDataSettingsDouble(
    qvnMatchmakingOptionsHandle handle, const char* key, double value);
QVN_EXPORT void qvn_MatchmakingOptions_SetEnqueueDataSettingsString(
    qvnMatchmakingOptionsHandle handle, const char* key, const char* value);
QVN_EXPORT void qvn_MatchmakingOptions_ClearEnqueueDataSettings(qvnMatchmakingOptionsHandle handle);
QVN_EXPORT void qvn_MatchmakingOptions_SetEnqueueIsDebug(qvnMatchmakingOptionsHandle handle,
                                                         bool value);
QVN_EXPORT void qvn_MatchmakingOptions_SetEnqueueQueryKey(qvnMatchmakingOptionsHandle handle,
                                                          const char* value);

/* Rich presence: the presence a host announces. */
QVN_EXPORT qvnRichPresenceOptionsHandle qvn_RichPresenceOptions_Create(void);
QVN_EXPORT void qvn_RichPresenceOptions_Destroy(qvnRichPresenceOptionsHandle handle);
QVN_EXPORT void qvn_RichPresenceOptions_SetApiName(qvnRichPresenceOptionsHandle handle,
                                                   const char* value);
QVN_EXPORT void qvn_RichPresenceOptions_SetArgsString(qvnRichPresenceOptionsHandle handle,
                                                      const char* key, const char* value);
QVN_EXPORT void qvn_RichPresenceOptions_ClearArgs(qvnRichPresenceOptionsHandle handle);
QVN_EXPORT void qvn_RichPresenceOptions_SetCurrentCapacity(qvnRichPresenceOptionsHandle handle,
                                                           uint32_t value);
QVN_EXPORT void qvn_RichPresenceOptions_SetDeeplinkMessageOverride(
    qvnRichPresenceOptionsHandle handle, const char* value);
QVN_EXPORT void qvn_RichPresenceOptions_SetEndTime(qvnRichPresenceOptionsHandle handle,
                                                   uint64_t value);
QVN_EXPORT void qvn_RichPresenceOptions_SetExtraContext(qvnRichPresenceOptionsHandle handle,
                                                        qvnRichPresenceExtraContext value);
QVN_EXPORT void qvn_RichPresenceOptions_SetIsIdle(qvnRichPresenceOptionsHandle handle, bool value);
QVN_EXPORT void qvn_RichPresenceOptions_SetIsJoinable(qvnRichPresenceOptionsHandle handle,
                                                      bool value);
QVN_EXPORT void qvn_RichPresenceOptions_SetJoinableId(qvnRichPresenceOptionsHandle handle,
                                                      const char* value);
QVN_EXPORT void qvn_RichPresenceOptions_SetMaxCapacity(qvnRichPresenceOptionsHandle handle,
                                                       uint32_t value);
QVN_EXPORT void qvn_RichPresenceOptions_SetStartTime(qvnRichPresenceOptionsHandle handle,
                                                     uint64_t value);

/* Room: the data store and update flag of room creation and joining, and the filters of
 * qvn_Room_GetInvitableUsers2. */
QVN_EXPORT qvnRoomOptionsHandle qvn_RoomOptions_Create(void);
QVN_EXPORT void qvn_RoomOptions_Destroy(qvnRoomOptionsHandle handle);
QVN_EXPORT void qvn_RoomOptions_SetDataStoreString(qvnRoomOptionsHandle handle, const char* key,
                                                   const char* value);
QVN_EXPORT void qvn_RoomOptions_ClearDataStore(qvnRoomOptionsHandle handle);
QVN_EXPORT void qvn_RoomOptions_SetExcludeRecentlyMet(qvnRoomOptionsHandle handle, bool value);
QVN_EXPORT void qvn_RoomOptions_SetMaxUserResults(qvnRoomOptionsHandle handle, uint32_t value);
QVN_EXPORT void qvn_RoomOptions_SetOrdering(qvnRoomOptionsHandle handle, qvnUserOrdering value);
QVN_EXPORT void qvn_RoomOptions_SetRecentlyMetTimeWindow(qvnRoomOptionsHandle handle,
                                                         qvnTimeWindow value);
QVN_EXPORT void qvn_RoomOptions_SetRoomId(qvnRoomOptionsHandle handle, qvnID value);
QVN_EXPORT void qvn_RoomOptions_SetTurnOffUpdates(qvnRoomOptionsHandle handle, bool value);

/* User: the filters of the recently-met request and the services of linked accounts. */
QVN_EXPORT qvnUserOptionsHandle qvn_UserOptions_Create(void);
QVN_EXPORT void qvn_UserOptions_Destroy(qvnUserOptionsHandle handle);
QVN_EXPORT void qvn_UserOptions_SetMaxUsers(qvnUserOptionsHandle handle, uint32_t value);
QVN_EXPORT void qvn_UserOptions_AddServiceProvider(qvnUserOptionsHandle handle,
                                                   qvnServiceProvider value);
QVN_EXPORT void qvn_UserOptions_ClearServiceProviders(qvnUserOptionsHandle handle);
QVN_EXPORT void qvn_UserOptions_SetTimeWindow(qvnUserOptionsHandle handle, qvnTimeWindow value);

/* VoIP: settings of new voice connections. Create sets the bitrate to B32000 and DTX to
 * ENABLED. */
QVN_EXPORT qvnVoipOptionsHandle qvn_VoipOptions_Create(void);
QVN_EXPORT void qvn_VoipOptions_Destroy(qvnVoipOptionsHandle handle);
QVN_EXPORT void qvn_VoipOptions_SetBitrateForNewConnections(qvnVoipOptionsHandle handle,
                                                            qvnVoipBitrate value);
QVN_EXPORT void qvn_VoipOptions_SetCreateNewConnectionUseDtx(qvnVoipOptionsHandle handle,
                                                             qvnVoipDtxState value);

#endif /* QVN_OPTIONS_H */
