/* The platform's lifetime as a whole. */
#ifndef QVN_CONTEXT_H
#define QVN_CONTEXT_H

#include "qvn_Types.h"

/* True once an initialization has completed, until teardown begins. Never logs. */
QVN_EXPORT bool qvn_IsPlatformInitialized(void);

/* Tears the platform down, also one whose initialization is still running: waits 3 seconds for
 * work in flight, then stops every worker and destroys everything, including messages never
 * popped. Does nothing when there is nothing to tear down. A new initialization may follow. */
QVN_EXPORT void qvn_PlatformTeardownPlugin(void);

#endif /* QVN_CONTEXT_H */
