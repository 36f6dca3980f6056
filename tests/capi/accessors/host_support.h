/* Test-only helpers for the C host program: a host cannot build messages, so these make them
 * with the library's message factory (or, for payloads the library fills itself, with the
 * message classes). Not part of the library. */
#ifndef QVN_TEST_HOST_SUPPORT_H
#define QVN_TEST_HOST_SUPPORT_H

#include "qvn_Platform.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The message the factory builds from a reply text (raw flag off). */
qvnMessageHandle qvn_test_FromReply(qvnMessageType type, const char* json, qvnRequest requestId);
/* The same with the raw flag set (a text message while in Unity mode). */
qvnMessageHandle qvn_test_FromRawReply(qvnMessageType type, const char* json, qvnRequest requestId);
/* An error message carrying Error(code, text, HTTP status 500, "shown"). */
qvnMessageHandle qvn_test_ErrorMessage(qvnMessageType type, int code, const char* text,
                                       qvnRequest requestId);
/* A message of a payload the library fills itself: "HttpTransferUpdate", "CloudStorageData",
 * "PlatformInitialize" or "MatchmakingBrowseResult"; null for any other name. */
qvnMessageHandle qvn_test_LocalMessage(const char* payload, qvnRequest requestId);
/* The first public message type (by name) whose payload is `payload` ("Room", "Empty"), else
 * the first internal one; 0 when there is none. */
qvnMessageType qvn_test_TypeOfPayload(const char* payload);
/* Switches the process's Unity mode. */
void qvn_test_SetUnityMode(bool on);

/* The C host program; returns the number of failed checks (details on standard error). */
int qvn_test_host_messages(void);

#ifdef __cplusplus
}
#endif

#endif /* QVN_TEST_HOST_SUPPORT_H */
