/* Calls of the host's own choosing: web-API paths and whole URLs answered with their reply text,
 * and streaming uploads with the accessors of their progress. Every accessor takes the handle of
 * its record first and reads it without changing it; texts and handles it returns belong to the
 * message and stay valid until qvn_FreeMessage. A null handle logs "<export>: got a null handle,
 * returning a zero value" and returns the zero value given in the accessor's comment (for an
 * enumeration its _Unknown value). */
#ifndef QVN_HTTPTRANSFER_H
#define QVN_HTTPTRANSFER_H

#include "qvn_Handles.h"
#include "qvn_KeyValuePair.h"
#include "qvn_MessageType.h"
#include "qvn_Types.h"

/* Requests. Each returns at once with the id of its request (0 when nothing was queued) and
 * posts one message later, with that id, whose payload is the reply's text (read it with
 * qvn_Message_GetString); a failure arrives as an error message of the same type. The types
 * have no public name: qvnMessageType_ToString gives "UNKNOWN" for them. A null text that must
 * be given logs "<export>: <argument> was null, ignoring request" and returns 0. Texts and pairs
 * are copied before the export returns.
 *
 * Every call goes through the library's HTTP client: only https:// URLs (plain http:// only of
 * loopback hosts), TLS 1.2 or later with the peer's certificate and host name verified against
 * the library's built-in roots and the operator's certificates, the signed-in user's access token
 * as the bearer token, redirects followed within https:// only. Secret query values are masked in
 * the library's log lines. */

/* GET of `path` below the versioned web-API root ("me", "me/friends?fields=id"). Answer:
 * qvnMessage_SkeinAPI_Get (text). */
QVN_EXPORT qvnRequest qvn_SkeinAPI_Get(const char* path);

/* POST of `path` below the versioned web-API root, with an empty body. Answer:
 * qvnMessage_SkeinAPI_Post (text). */
QVN_EXPORT qvnRequest qvn_SkeinAPI_Post(const char* path);

/* GET of the whole URL `url`, sent exactly as given. Answer: qvnMessage_HTTP_Get (text). */
QVN_EXPORT qvnRequest qvn_HTTP_Get(const char* url);

/* GET of `url` with the reply body written to the file `diskFile` (created or replaced). Answer:
 * qvnMessage_HTTP_GetToFile, whose text is the file's path; error 8 when the file cannot be
 * opened. */
QVN_EXPORT qvnRequest qvn_HTTP_GetToFile(const char* url, const char* diskFile);

/* GET of the whole URL `url` (such as a page URL an earlier list handed out), "app_version"
 * added. Answer: a message of `messageType`, made from the reply as for that type's own request;
 * an unknown type, or a reply its record cannot be read from, gives error 10. A null `url` logs
 * "<export>: url was null, ignoring request" and returns 0. */
QVN_EXPORT qvnRequest qvn_HTTP_GetWithMessageType(const char* url, qvnMessageType messageType);

/* POST to the whole URL `url`, with an empty body. Answer: qvnMessage_HTTP_Post (text). */
QVN_EXPORT qvnRequest qvn_HTTP_Post(const char* url);

/* Multipart POST to `url`: the file `filePath` (read when the request is sent) as the part
 * `filePartName`, then one text part per string pair of `postParams` in order (a later key
 * replaces an earlier part); a pair of another type is left out after the line "Found
 * non-string value for key: <key>". `accessToken` replaces the user's token for this call (null:
 * the user's). A null `postParams` with a count logs "<export>: postParams was null, ignoring
 * request". Answer: qvnMessage_HTTP_MultiPartPost (text); error 8 when the file cannot be read. */
QVN_EXPORT qvnRequest qvn_HTTP_MultiPartPost(const char* url, const char* filePartName,
                                             const char* filePath, const char* accessToken,
                                             qvnKeyValuePair* postParams, unsigned int numParams);

/* Starts a streaming upload: a chunked POST to `url` with the `numHeaders` pairs of `headers` as
 * header lines (each read as key and string value), whose body the host writes with
 * qvn_HTTP_Write and ends with qvn_HTTP_WriteEOM. "User-Agent" (the library's) and
 * "Authorization: OAuth <the user's token>" are added unless a pair has exactly that key. Returns
 * the transfer's id, drawn from the request ids (never equal to one). Every piece of the reply
 * arrives as a qvnMessage_Notification_HTTP_Transfer message (HttpTransferUpdate) with that id,
 * then one update with IsCompleted true, or an error message of that type (error 3 transport
 * failure, 6 "Non-OK HTTP response" with the status, 6 "Idle timeout exceeded" after 60 s without
 * a byte either way). Returns 0 after the line "<export>: caught an QVNPlatformException: <text>"
 * without an initialized library, for a null `url`, a null `headers` with a count, or a URL the
 * client does not call (above). */
QVN_EXPORT qvnRequest qvn_HTTP_StartTransfer(const char* url, qvnKeyValuePair* headers,
                                             size_t numHeaders);

/* Appends `length` bytes at `bytes` (copied) to the body of transfer `transferId`. Returns false
 * when no transfer has that id (never started, or already ended); bytes written after
 * qvn_HTTP_WriteEOM are dropped, still with true. Without an initialized library: the line
 * above and false. */
QVN_EXPORT bool qvn_HTTP_Write(qvnRequest transferId, const void* bytes, size_t length);

/* Ends the body of transfer `transferId`; an unknown id is ignored. Without an initialized
 * library: the line above. */
QVN_EXPORT void qvn_HTTP_WriteEOM(qvnRequest transferId);

/* HttpTransferUpdate */

/* The bytes of this piece of the reply, qvn_HttpTransferUpdate_GetSize of them (zero bytes
 * included). Null handle: null. */
QVN_EXPORT const void* qvn_HttpTransferUpdate_GetBytes(const qvnHttpTransferUpdateHandle obj);

/* The transfer's id (the id qvn_HTTP_StartTransfer returned). Null handle: 0. */
QVN_EXPORT uint64_t qvn_HttpTransferUpdate_GetID(const qvnHttpTransferUpdateHandle obj);

/* The number of bytes of this piece; 0 in the final update. Null handle: 0. */
QVN_EXPORT size_t qvn_HttpTransferUpdate_GetSize(const qvnHttpTransferUpdateHandle obj);

/* Whether this is the final update of the transfer. Null handle: false. */
QVN_EXPORT bool qvn_HttpTransferUpdate_IsCompleted(const qvnHttpTransferUpdateHandle obj);

#endif /* QVN_HTTPTRANSFER_H */
