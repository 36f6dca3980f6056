/* Core exports: logging, application events, identifiers. */
#ifndef QVN_CORE_H
#define QVN_CORE_H

#include "qvn_Types.h"

/* Replaces the library's log sink with `func`; null silences all logging. The default sink
 * is not restored by this call. Returns nothing. `func` runs on whichever thread logs, the
 * library's own included, and may call any export but qvn_PlatformTeardownPlugin; the work
 * that logged the line is not disturbed (live-video and party-chat work started from there
 * runs once it is done). */
QVN_EXPORT void qvn_SetPlatformLogFunc(qvnLogFunction func);

/* Writes the decimal text of `id` and its terminator into `buffer` of `size` bytes.
 * Returns true on success; false when `buffer` is null or too small (21 bytes always
 * suffice), in which case nothing is written. */
QVN_EXPORT bool qvnID_ToString(char* buffer, size_t size, qvnID id);

/* Parses `text` as unsigned decimal (leading white space and one '+' are accepted, nothing
 * after the digits) and stores it in `*out`. Returns true on success; false when `out` or
 * `text` is null, the text is empty, starts with '-', is not entirely a number or is out of
 * range, in which case `*out` is left unchanged. */
QVN_EXPORT bool qvnID_FromString(qvnID* out, const char* text);

/* Reports the application event `eventName` with `count` parameters from `items` (key and
 * value texts, read during the call) to the platform back end. Does nothing, and logs nothing,
 * before initialization. Returns nothing; the back end's failures are not reported. */
QVN_EXPORT void qvn_Log_NewEvent(const char* eventName, const qvnLogItem* items, size_t count);

/* qvn_Log_NewEvent with the event name "Unknown". */
QVN_EXPORT void qvn_Log_Event(const qvnLogItem* items, size_t count);

/* Deprecated, kept for old plug-ins: logs "qvn_GetVanegards is deprecated" and returns an empty
 * text that the library owns (never null; the host does not free it). Needs no initialization. */
QVN_EXPORT const char* qvn_GetVanegards(void);

#endif /* QVN_CORE_H */
