/* The platform's lifetime as a whole. */
#ifndef QVN_CONTEXT_H
#define QVN_CONTEXT_H

#include "qvn_Types.h"

/* True once an initialization has completed, until teardown begins. Never logs. */
QVN_EXPORT bool qvn_IsPlatformInitialized(void);

/* The id of the logged-in user. Before initialization (or after teardown) returns 0 and logs
 * "qvn_GetLoggedInUserID: caught an QVNPlatformException: Context::Get: Called before context
 * was initialized". */
QVN_EXPORT qvnID qvn_GetLoggedInUserID(void);

/* The logged-in user's language tag ("en_US"), owned by the library and valid until teardown.
 * Before initialization returns null after the same kind of line as qvn_GetLoggedInUserID. */
QVN_EXPORT const char* qvn_GetLoggedInUserLocale(void);

/* Replaces the cached access token with a copy of `accessToken`; requests that run afterwards
 * send it. Tells neither the back end nor the server. Before initialization, or with a null
 * text, nothing changes and one line is logged (the token itself is never logged). */
QVN_EXPORT void qvn_SetDeveloperAccessToken(const char* accessToken);

/* Forgets the cached access token, so that the next request that needs one asks the back end
 * for a new one. Before initialization nothing changes and one line is logged. */
QVN_EXPORT void qvn_LogoutUser(void);

/* Ends the process at once (abort). Does not return. */
QVN_EXPORT void qvn_CrashApplication(void);

/* Tears the platform down, also one whose initialization is still running: waits 3 seconds for
 * work in flight, then stops every worker and destroys everything, including messages never
 * popped. A synchronous start-up running on another thread, from its first moment on, is ended
 * (it initializes nothing) and waited for, at most 3 seconds; calls waiting for the local
 * service stop waiting when the teardown begins. Does nothing when there is nothing to tear
 * down. A new initialization may follow.
 * Called from inside the log function or the microphone filter (whose thread may be in the
 * middle of the library's work), it does nothing but log "qvn_PlatformTeardownPlugin: called
 * from inside the host's log function or microphone filter, where the library is still at
 * work; ignoring": call it again once that function has returned. */
QVN_EXPORT void qvn_PlatformTeardownPlugin(void);

#endif /* QVN_CONTEXT_H */
