/* Entry points of engine plug-ins that drive integration tests: a test platform on a built-in
 * test application, a synchronous wait for a message, and a reset between test runs. Call them
 * from one thread. */
#ifndef QVN_UNITY_H
#define QVN_UNITY_H

#include "qvn_Message.h"
#include "qvn_MessageType.h"
#include "qvn_Types.h"

/* Switches the library into engine plug-in mode, installs `logFunction` as the log sink when it
 * is not null, and initializes the platform for the first built-in test application. Returns
 * nothing; a failure is logged as "qvn_UnityInitTestPlatform: caught an ..." with its text. */
QVN_EXPORT void qvn_UnityInitTestPlatform(qvnLogFunction logFunction);

/* Waits up to 30 seconds for a queued message of `type`, checking every 16 milliseconds, and
 * returns it (the caller owns it and frees it with qvn_FreeMessage). Messages of other types
 * taken from the queue meanwhile are freed. Returns null after the line
 * "qvn_UnityGetMessageSync: caught an QVNPlatformException: Message not found" when none came. */
QVN_EXPORT qvnMessageHandle qvn_UnityGetMessageSync(qvnMessageType type);

/* Puts the default log sink back, destroys the current platform when it is initialized, every
 * test platform of a test user and every test user. Every handle of them becomes invalid. The
 * engine plug-in mode stays on. */
QVN_EXPORT void qvn_UnityResetTestPlatform(void);

#endif /* QVN_UNITY_H */
