/* Abuse-report recordings. Every accessor takes the handle of its record first and reads it
 * without changing it; texts and handles it returns belong to the message and stay valid until
 * qvn_FreeMessage. A null handle logs "<export>: got a null handle, returning a zero value" and
 * returns the zero value given in the accessor's comment (for an enumeration its _Unknown
 * value). */
#ifndef QVN_ABUSEREPORTS_H
#define QVN_ABUSEREPORTS_H

#include "qvn_Handles.h"
#include "qvn_Types.h"

/* AbuseReportRecording */

/* The id of the recording that a later report may attach ("recording_uuid"). Null handle: null. */
QVN_EXPORT const char* qvn_AbuseReportRecording_GetRecordingUuid(
    const qvnAbuseReportRecordingHandle obj);

#endif /* QVN_ABUSEREPORTS_H */
