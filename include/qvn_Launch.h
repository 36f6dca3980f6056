/* Launch details and the outcomes of the system flows. Every accessor takes the handle of its
 * record first and reads it without changing it; texts and handles it returns belong to the
 * message and stay valid until qvn_FreeMessage. A null handle logs "<export>: got a null handle,
 * returning a zero value" and returns the zero value given in the accessor's comment (for an
 * enumeration its _Unknown value). */
#ifndef QVN_LAUNCH_H
#define QVN_LAUNCH_H

#include "qvn_Enums.h"
#include "qvn_Handles.h"
#include "qvn_Types.h"

/* The launch details the platform holds for this application, owned by the platform (the host
 * does not free them); null when there are none. Before the platform is initialized: null after
 * the line "qvn_ApplicationLifecycle_GetLaunchDetails: caught an QVNPlatformException:
 * Context::Get: Called before context was initialized". */
QVN_EXPORT qvnLaunchDetailsHandle qvn_ApplicationLifecycle_GetLaunchDetails(void);

/* LaunchBlockFlowResult */

/* Whether the user blocked ("did_block"). Null handle: false. */
QVN_EXPORT bool qvn_LaunchBlockFlowResult_GetDidBlock(const qvnLaunchBlockFlowResultHandle obj);

/* Whether the user cancelled the flow ("did_cancel"). Null handle: false. */
QVN_EXPORT bool qvn_LaunchBlockFlowResult_GetDidCancel(const qvnLaunchBlockFlowResultHandle obj);

/* LaunchDetails */

/* The deep-link message of the launch ("deeplink_message"). Null handle: null. */
QVN_EXPORT const char* qvn_LaunchDetails_GetDeeplinkMessage(const qvnLaunchDetailsHandle obj);

/* The destination launched into ("destination_api_name"). Null handle: null. */
QVN_EXPORT const char* qvn_LaunchDetails_GetDestinationApiName(const qvnLaunchDetailsHandle obj);

/* Where the launch came from ("launch_source"). Null handle: null. */
QVN_EXPORT const char* qvn_LaunchDetails_GetLaunchSource(const qvnLaunchDetailsHandle obj);

/* The room to join ("room_id"). Null handle: 0. */
QVN_EXPORT qvnID qvn_LaunchDetails_GetRoomID(const qvnLaunchDetailsHandle obj);

/* The users of the launch ("users"); null, without a log line, when the launch carried none.
 * Null handle: null. */
QVN_EXPORT qvnUserArrayHandle qvn_LaunchDetails_GetUsers(const qvnLaunchDetailsHandle obj);

/* How the application was launched ("type"; qvnLaunchType_Unknown for a word it does not know).
 * Null handle: qvnLaunchType_Unknown. */
QVN_EXPORT qvnLaunchType qvn_LaunchDetails_GetLaunchType(const qvnLaunchDetailsHandle obj);

/* LaunchFriendRequestFlowResult */

/* Whether the user cancelled the flow ("did_cancel"). Null handle: false. */
QVN_EXPORT bool qvn_LaunchFriendRequestFlowResult_GetDidCancel(
    const qvnLaunchFriendRequestFlowResultHandle obj);

/* Whether a friend request was sent ("did_send_request"). Null handle: false. */
QVN_EXPORT bool qvn_LaunchFriendRequestFlowResult_GetDidSendRequest(
    const qvnLaunchFriendRequestFlowResultHandle obj);

/* LaunchReportFlowResult */

/* Whether the user cancelled the flow ("did_cancel"). Null handle: false. */
QVN_EXPORT bool qvn_LaunchReportFlowResult_GetDidCancel(const qvnLaunchReportFlowResultHandle obj);

/* The id of the filed report ("user_report_id"); 0 when none was filed. Null handle: 0. */
QVN_EXPORT qvnID
qvn_LaunchReportFlowResult_GetUserReportId(const qvnLaunchReportFlowResultHandle obj);

/* LaunchUnblockFlowResult */

/* Whether the user cancelled the flow ("did_cancel"). Null handle: false. */
QVN_EXPORT bool qvn_LaunchUnblockFlowResult_GetDidCancel(
    const qvnLaunchUnblockFlowResultHandle obj);

/* Whether the user unblocked ("did_unblock"). Null handle: false. */
QVN_EXPORT bool qvn_LaunchUnblockFlowResult_GetDidUnblock(
    const qvnLaunchUnblockFlowResultHandle obj);

#endif /* QVN_LAUNCH_H */
