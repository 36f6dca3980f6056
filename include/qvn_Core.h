/* Core exports: logging, identifiers. */
#ifndef QVN_CORE_H
#define QVN_CORE_H

#include "qvn_Types.h"

/* Replaces the library's log sink with `func`; null silences all logging. The default sink
 * is not restored by this call. Returns nothing. */
QVN_EXPORT void qvn_SetPlatformLogFunc(qvnLogFunction func);

#endif /* QVN_CORE_H */
