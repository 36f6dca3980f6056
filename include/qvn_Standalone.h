/* Standalone start-up: starting the library without the platform's local runtime service, with
 * e-mail and password credentials or with an access token the host already holds.
 *
 * Two start-ups are asynchronous. They return a request id at once; the library signs in on a
 * worker thread and then posts one message with that request id, whose PlatformInitialize
 * payload (qvn_Message_GetPlatformInitialize) holds the outcome: SUCCESS, UNKNOWN (the web API
 * could not be reached, or answered something unusable) or INVALID_CREDENTIALS. Request exports
 * may be called meanwhile: their requests are held until the start-up has succeeded. After a
 * failure the host may call a start-up export again.
 *
 * Two start-ups are synchronous: they return once the library is initialized.
 *
 * Nothing here logs an e-mail address, a password or a token. */
#ifndef QVN_STANDALONE_H
#define QVN_STANDALONE_H

#include "qvn_Enums.h"
#include "qvn_Types.h"

/* The only version of qvnStandaloneInitParams there is. */
#define QVN_STANDALONE_INIT_PARAMS_VERSION 1

/* Arguments of qvn_Platform_InitializeStandaloneQuiven. The library copies every text before
 * the export returns. */
typedef struct qvnStandaloneInitParams {
    /* QVN_STANDALONE_INIT_PARAMS_VERSION. */
    int32_t version;
    /* The account's e-mail address; null counts as empty. */
    const char* email;
    /* The account's password; null counts as empty. */
    const char* password;
    /* The application's id. */
    qvnID appId;
    /* Web-API base URL to use instead of the built-in one ("https://host[:port]", without a
     * trailing slash); null or empty selects the built-in one. */
    const char* apiBaseUrlOverride;
} qvnStandaloneInitParams;

/* Asynchronous start-up from credentials: signs in with the e-mail address and password, then
 * as the application. The message has the type qvnMessage_Platform_InitializeStandaloneQuiven;
 * a refused sign-in gives INVALID_CREDENTIALS.
 * Returns the request id; 0 (after one log line, and no message follows) for a null `params`
 * or a version other than QVN_STANDALONE_INIT_PARAMS_VERSION. */
QVN_EXPORT qvnRequest
qvn_Platform_InitializeStandaloneQuiven(const qvnStandaloneInitParams* params);

/* Asynchronous start-up from an access token the host holds (for example a service token),
 * against the built-in web-API base URL. The message has the type
 * qvnMessage_PlatformInitializeWithAccessToken. An `appID` of 0 and a null `accessToken` are
 * logged at once; they, and an empty `accessToken`, are answered by an error message of that type
 * (code 8) instead of a PlatformInitialize payload. Returns the request id; 0 only when the
 * request could not be queued (logged). */
QVN_EXPORT qvnRequest qvn_PlatformInitializeWithAccessToken(qvnID appID, const char* accessToken);

/* Synchronous start-up from a user access token against `apiBaseUrl` ("https://host[:port]",
 * no trailing slash). Looks the user up first; when the web API cannot be reached or refuses,
 * the library still starts, for user id 0. Returns SUCCESS once the library is initialized;
 * UNKNOWN after a log line when `apiBaseUrl` or `accessToken` is null, when the library was
 * already initialized (it stays as it was) or when the start-up failed. A teardown called while
 * it runs ends it: the look-up is cut short, nothing is initialized, and UNKNOWN is returned
 * after the line "a teardown ended this start-up; nothing was initialized". */
QVN_EXPORT qvnPlatformInitializeResult qvn_PlatformInitializeStandaloneAccessTokenWithRequestURI(
    const char* apiBaseUrl, const char* accessToken);

/* qvn_PlatformInitializeStandaloneAccessTokenWithRequestURI with the built-in web-API base URL. */
QVN_EXPORT qvnPlatformInitializeResult
qvn_PlatformInitializeStandaloneAccessToken(const char* accessToken);

#endif /* QVN_STANDALONE_H */
