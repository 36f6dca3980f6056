/* Core exports: logging, identifiers. */
#ifndef QVN_CORE_H
#define QVN_CORE_H

#include "qvn_Types.h"

/* Replaces the library's log sink with `func`; null silences all logging. The default sink
 * is not restored by this call. Returns nothing. */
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

#endif /* QVN_CORE_H */
