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

#endif /* QVN_LIVESTREAMING_H */
