/* Livestreaming results. Every accessor takes the handle of its record first and reads it
 * without changing it; texts and handles it returns belong to the message and stay valid until
 * qvn_FreeMessage. A null handle logs "<export>: got a null handle, returning a zero value" and
 * returns the zero value given in the accessor's comment (for an enumeration its _Unknown
 * value). */
#ifndef QVN_LIVESTREAMING_H
#define QVN_LIVESTREAMING_H

#include "qvn_Enums.h"
#include "qvn_Handles.h"
#include "qvn_Types.h"

/* LivestreamingApplicationStatus */

/* Whether the application may be livestreamed ("streaming_enabled"). Null handle: false. */
QVN_EXPORT bool qvn_LivestreamingApplicationStatus_GetStreamingEnabled(
    const qvnLivestreamingApplicationStatusHandle obj);

/* LivestreamingStartResult */

/* The outcome named by "streaming_result_string" (qvnLivestreamingStartStatus_Unknown for a name
 * it does not know). Null handle: qvnLivestreamingStartStatus_Unknown. */
QVN_EXPORT qvnLivestreamingStartStatus
qvn_LivestreamingStartResult_GetStreamingResult(const qvnLivestreamingStartResultHandle obj);

/* LivestreamingStatus */

/* Whether comments are shown ("comments_visible"). Null handle: false. */
QVN_EXPORT bool qvn_LivestreamingStatus_GetCommentsVisible(const qvnLivestreamingStatusHandle obj);

/* Whether the stream is paused ("is_paused"). Null handle: false. */
QVN_EXPORT bool qvn_LivestreamingStatus_GetIsPaused(const qvnLivestreamingStatusHandle obj);

/* Whether livestreaming is on ("livestreaming_enabled"). Null handle: false. */
QVN_EXPORT bool qvn_LivestreamingStatus_GetLivestreamingEnabled(
    const qvnLivestreamingStatusHandle obj);

/* The kind of stream, as the reply numbers it ("livestreaming_type"). Null handle: 0. */
QVN_EXPORT int32_t
qvn_LivestreamingStatus_GetLivestreamingType(const qvnLivestreamingStatusHandle obj);

/* Whether the microphone is streamed ("mic_enabled"). Null handle: false. */
QVN_EXPORT bool qvn_LivestreamingStatus_GetMicEnabled(const qvnLivestreamingStatusHandle obj);

/* LivestreamingVideoStats */

/* The number of comments ("comment_count"). Null handle: 0. */
QVN_EXPORT int32_t
qvn_LivestreamingVideoStats_GetCommentCount(const qvnLivestreamingVideoStatsHandle obj);

/* The number of reactions ("reaction_count"). Null handle: 0. */
QVN_EXPORT int32_t
qvn_LivestreamingVideoStats_GetReactionCount(const qvnLivestreamingVideoStatsHandle obj);

/* The number of views as the reply words it ("total_views"). Null handle: null. */
QVN_EXPORT const char* qvn_LivestreamingVideoStats_GetTotalViews(
    const qvnLivestreamingVideoStatsHandle obj);

/* Requests. Each returns at once with the id of its request (0 when nothing was queued) and
 * posts at most one message of the type named in its comment later, with that id; a failure
 * arrives as an error message of the same type. An ID argument of 0 logs "<export>: <argument>
 * was zero, which is not a valid ID, ignoring request", an enumeration's unknown value logs
 * "<export>: got an invalid enum value for <argument>, ignoring request", a null text that must
 * be given logs "<export>: <argument> was null, ignoring request"; each returns 0. Texts and
 * options records are copied before the export returns. Where the comment says that no back end
 * answers, the request id is never answered. */

/* Livestreaming control. No back end answers these requests. Answer types:
 * qvnMessage_Livestreaming_GetStatus, _PauseStream, _ResumeStream and
 * _UpdateCommentsOverlayVisibility (LivestreamingStatus); _IsAllowedForApplication
 * (LivestreamingApplicationStatus); _StartStream and _StartPartyStream
 * (LivestreamingStartResult); _StopStream (LivestreamingVideoStats); _StopPartyStream and
 * _UpdateMicStatus (no payload). StartStream tests audience, then micStatus. */
QVN_EXPORT qvnRequest qvn_Livestreaming_GetStatus(void);
QVN_EXPORT qvnRequest qvn_Livestreaming_PauseStream(void);
QVN_EXPORT qvnRequest qvn_Livestreaming_ResumeStream(void);
QVN_EXPORT qvnRequest qvn_Livestreaming_IsAllowedForApplication(const char* packageName);
QVN_EXPORT qvnRequest qvn_Livestreaming_StartStream(qvnLivestreamingAudience audience,
                                                    qvnLivestreamingMicrophoneStatus micStatus);
QVN_EXPORT qvnRequest qvn_Livestreaming_StopStream(void);
QVN_EXPORT qvnRequest qvn_Livestreaming_StartPartyStream(void);
QVN_EXPORT qvnRequest qvn_Livestreaming_StopPartyStream(void);
QVN_EXPORT qvnRequest qvn_Livestreaming_UpdateMicStatus(qvnLivestreamingMicrophoneStatus micStatus);
QVN_EXPORT qvnRequest qvn_Livestreaming_UpdateCommentsOverlayVisibility(bool isVisible);

#endif /* QVN_LIVESTREAMING_H */
