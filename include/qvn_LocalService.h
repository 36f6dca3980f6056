/* Local-service start-up: starting the library through the platform's local runtime service on
 * the same machine, which supplies the signed-in user, the access token and the settings, and
 * carries the system flows, asset files, language packs, rich presence and system voice.
 *
 * The synchronous start-ups return once the library is initialized. A service that cannot be
 * reached is no failure: the library starts for user id 0, and later requests to the service
 * fail with "Wex not connected". They return SUCCESS; UNKNOWN after a log line when
 * `appID` is null or the start-up failed. When the library is already initialized it stays as
 * it was and SUCCESS is returned. A teardown called while one runs ends it, also while it
 * waits for a busy or silent service: it stops waiting, initializes nothing and returns UNKNOWN
 * after the line "a teardown ended this start-up; nothing was initialized".
 *
 * The asynchronous start-ups return a request id at once (0 after a log line when nothing could
 * be queued) and later post one message of type qvnMessage_PlatformInitializeWindowsAsynchronous
 * with that id, whose PlatformInitialize payload holds the outcome: SUCCESS, or UNKNOWN when the
 * start-up failed. Request exports may be called meanwhile: their requests are held until the
 * library is initialized. A second asynchronous call answers SUCCESS under its own id once the
 * library is initialized.
 *
 * `appID` is the application's id as decimal text; it is copied before the export returns. The
 * variants differ only in the engine named in the user agent. */
#ifndef QVN_LOCALSERVICE_H
#define QVN_LOCALSERVICE_H

#include "qvn_Enums.h"
#include "qvn_Types.h"

/* Engine "Native". */
QVN_EXPORT qvnPlatformInitializeResult qvn_PlatformInitializeWindows(const char* appID);
/* Engine "Unity". */
QVN_EXPORT qvnPlatformInitializeResult qvn_PlatformInitializeUnityWindows(const char* appID);
/* Engine "Unreal". */
QVN_EXPORT qvnPlatformInitializeResult qvn_PlatformInitializeUnrealWindows(const char* appID);

/* Engine "Native". */
QVN_EXPORT qvnRequest qvn_PlatformInitializeWindowsAsynchronous(const char* appID);
/* Engine "Unity". */
QVN_EXPORT qvnRequest qvn_PlatformInitializeUnityWindowsAsynchronous(const char* appID);

#endif /* QVN_LOCALSERVICE_H */
