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

#endif /* QVN_SYSTEM_H */
