/* System records: process ids, the outcome of initialization, media sharing, system
 * permissions and the system VoIP state.
 *
 * Every accessor takes the handle of its record first and reads it without changing it; texts
 * and handles it returns belong to the message and stay valid until qvn_FreeMessage. A null
 * handle logs "<export>: got a null handle, returning a zero value" and returns the zero value
 * given in the accessor's comment. */
#ifndef QVN_SYSTEM_H
#define QVN_SYSTEM_H

#include "qvn_Enums.h"
#include "qvn_Handles.h"
#include "qvn_Types.h"

/* Pid */

/* The id text ("id"). Null handle: null. */
QVN_EXPORT const char* qvn_Pid_GetId(const qvnPidHandle obj);

/* PidArray */

/* The element at `index` (0-based); an index at or past the size logs "invalid vector<T> subscript"
 * and returns null. Null handle: null. */
QVN_EXPORT qvnPidHandle qvn_PidArray_GetElement(const qvnPidArrayHandle obj, size_t index);

/* The number of elements on this page. Null handle: 0. */
QVN_EXPORT size_t qvn_PidArray_GetSize(const qvnPidArrayHandle obj);

/* PlatformInitialize */

/* The outcome of initialization ("result"). Null handle: qvnPlatformInitializeResult_Unknown (-7).
 */
QVN_EXPORT qvnPlatformInitializeResult
qvn_PlatformInitialize_GetResult(const qvnPlatformInitializeHandle obj);

/* ShareMediaResult */

/* The outcome ("status"). Null handle: qvnShareMediaStatus_Unknown. */
QVN_EXPORT qvnShareMediaStatus qvn_ShareMediaResult_GetStatus(const qvnShareMediaResultHandle obj);

/* SystemPermission */

/* Whether the permission is held. Null handle: false. */
QVN_EXPORT bool qvn_SystemPermission_GetHasPermission(const qvnSystemPermissionHandle obj);

/* The grant status. Null handle: qvnPermissionGrantStatus_Unknown. */
QVN_EXPORT qvnPermissionGrantStatus
qvn_SystemPermission_GetPermissionGrantStatus(const qvnSystemPermissionHandle obj);

/* SystemVoipState */

/* Whether the microphone is muted. Null handle: qvnVoipMuteState_Unknown. */
QVN_EXPORT qvnVoipMuteState
qvn_SystemVoipState_GetMicrophoneMuted(const qvnSystemVoipStateHandle obj);

/* The system VoIP status. Null handle: qvnSystemVoipStatus_Unknown. */
QVN_EXPORT qvnSystemVoipStatus qvn_SystemVoipState_GetStatus(const qvnSystemVoipStateHandle obj);

/* Requests. Each returns at once with the id of its request (0 when nothing was queued) and
 * posts at most one message of the type named in its comment later, with that id; a failure
 * arrives as an error message of the same type. An ID argument of 0 logs "<export>: <argument>
 * was zero, which is not a valid ID, ignoring request", an enumeration's unknown value logs
 * "<export>: got an invalid enum value for <argument>, ignoring request", a null text that must
 * be given logs "<export>: <argument> was null, ignoring request"; each returns 0. Texts and
 * options records are copied before the export returns. Where the comment says that no back end
 * answers, the request id is never answered. */

/* Shares media through the platform. contentType is tested first, then both texts. No back end
 * answers. Answer: qvnMessage_Media_ShareToZentrova (ShareMediaResult). */
QVN_EXPORT qvnRequest qvn_Media_ShareToZentrova(const char* firstText, const char* secondText,
                                                qvnMediaContentType contentType);

/* The status of a system permission. Both back ends answer the error "Not implemented on this
 * platform yet.". Answer: qvnMessage_SystemPermissions_GetStatus (SystemPermission). */
QVN_EXPORT qvnRequest qvn_SystemPermissions_GetStatus(qvnPermissionType permType);

/* Opens the system's settings page of a permission. Never answered. */
QVN_EXPORT qvnRequest qvn_SystemPermissions_LaunchDeeplink(qvnPermissionType permType);

/* Colocation maps. No back end answers these. Answers: qvnMessage_Colocation_GetCurrentMapUuid
 * (text), qvnMessage_Colocation_ShareMap and qvnMessage_Colocation_RequestMap (no payload). */
QVN_EXPORT qvnRequest qvn_Colocation_GetCurrentMapUuid(void);
QVN_EXPORT qvnRequest qvn_Colocation_ShareMap(const char* uuid);
QVN_EXPORT qvnRequest qvn_Colocation_RequestMap(const char* uuid);

/* Suppresses or restores the system voice chat. On success the answer carries the new
 * system-voice state; the standalone back end answers "Not supported on this Platform.".
 * Answer: qvnMessage_Voip_SetSystemVoipSuppressed (SystemVoipState). */
QVN_EXPORT qvnRequest qvn_Voip_SetSystemVoipSuppressed(bool suppressed);

#endif /* QVN_SYSTEM_H */
