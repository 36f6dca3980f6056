/* Entry points of engine plug-ins: start-ups in engine mode, a message put on the host queue,
 * and for integration tests a test platform on a built-in test application, a synchronous wait
 * for a message, and a reset between test runs. Call them from one thread.
 *
 * Engine mode (switched on by every export here but the reset, the queue and the wait, and
 * never off again): messages built from reply texts carry their JSON text and become typed on
 * first typed access. */
#ifndef QVN_UNITY_H
#define QVN_UNITY_H

#include "qvn_Handles.h"
#include "qvn_Message.h"
#include "qvn_MessageType.h"
#include "qvn_Types.h"

/* Engine mode on, then `logFunction` becomes the log sink when it is not null. */
QVN_EXPORT void qvn_UnityInitGlobals(qvnLogFunction logFunction);

/* Reset (as qvn_UnityResetTestPlatform), `logFunction` as the log sink when not null, the
 * synchronous local-service start-up for engine "Unity" (qvn_PlatformInitializeUnityWindows),
 * engine mode on. Returns true whatever the start-up gave. */
QVN_EXPORT bool qvn_UnityInitWrapperWindows(const char* appID, qvnLogFunction logFunction);

/* Reset, engine mode on, `logFunction` as the log sink when not null, then returns what
 * qvn_PlatformInitializeUnityWindowsAsynchronous returns (its message is a typed
 * PlatformInitialize message). */
QVN_EXPORT qvnRequest qvn_UnityInitWrapperWindowsAsynchronous(const char* appID,
                                                              qvnLogFunction logFunction);

/* Reset, `logFunction` as the log sink when not null, the synchronous standalone start-up with
 * `accessToken` (qvn_PlatformInitializeStandaloneAccessToken), engine mode on. Returns true
 * whatever the start-up gave. */
QVN_EXPORT bool qvn_UnityInitWrapperStandalone(const char* accessToken, qvnLogFunction logFunction);

/* Posts `json` (null counts as empty) as a message of `type` under a fresh request id of the
 * library's id sequence, as a reply text would be. Before initialization nothing is posted
 * and "qvn_UnityPutMessageOnQueue: caught an QVNPlatformException: Context::Get: Called before
 * context was initialized" is logged. */
QVN_EXPORT void qvn_UnityPutMessageOnQueue(qvnMessageType type, const char* json);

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

/* A new test user, made by the test platform of qvn_UnityInitTestPlatform (which is current
 * while it waits up to 30 seconds for the web API's reply; messages of other requests popped
 * from its queue meanwhile are freed). The handle stays valid until qvn_UnityResetTestPlatform.
 * Returns null after a line "qvn_UnityGetNewTestUser: caught an ..." when there is no test
 * platform ("Context::Get: Called before context was initialized"), no reply came ("Message not
 * found") or the reply is an error or no test user ("Failed to create test user"). */
QVN_EXPORT qvnTestUserHandle qvn_UnityGetNewTestUser(void);

/* As qvn_UnityGetNewTestUser, a test user made together with one friend. */
QVN_EXPORT qvnTestUserHandle qvn_UnityGetNewTestUserFriends(void);

/* The Context of the test user (signed in with its access token, its own push connection),
 * built on the first call and the same one afterwards; the current Context stays current.
 * Select it with qvn_UnitySetContext. Valid until qvn_UnityResetTestPlatform. Null for a null
 * handle, and after a line "qvn_UnityGetContextForUser: caught an ..." when there is no current
 * Context or the start-up failed. */
QVN_EXPORT void* qvn_UnityGetContextForUser(qvnTestUserHandle testUser);

/* As qvn_UnityGetContextForUser, the Context of the friend made with the test user; null (with
 * the line "...: The test user has no friend") for a user made without one. */
QVN_EXPORT void* qvn_UnityGetContextForUserFriend(qvnTestUserHandle testUser);

/* The test user's access token, alias and id; null, null and 0 for a null handle (no log line).
 * Texts belong to the test user. */
QVN_EXPORT const char* qvn_UnityTestUserGetAccessToken(qvnTestUserHandle testUser);
QVN_EXPORT qvnID qvn_UnityTestUserGetID(qvnTestUserHandle testUser);
QVN_EXPORT const char* qvn_UnityTestUserGetAlias(qvnTestUserHandle testUser);

/* Makes a Context from qvn_UnityGetContextForUser(Friend) the current one (every request and
 * qvn_PopMessage then use it); the previous one stays alive. A null pointer does nothing;
 * anything that is not a live test Context is ignored with the line "qvn_UnitySetContext: not
 * a test Context of this process, ignoring". */
QVN_EXPORT void qvn_UnitySetContext(void* context);

#endif /* QVN_UNITY_H */
