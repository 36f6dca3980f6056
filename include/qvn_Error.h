/* The error of a failed request. Every accessor takes the handle of its record first and reads
 * it without changing it; texts and handles it returns belong to the message and stay valid
 * until qvn_FreeMessage. A null handle logs "<export>: got a null handle, returning a zero
 * value" and returns the zero value given in the accessor's comment (for an enumeration its
 * _Unknown value). */
#ifndef QVN_ERROR_H
#define QVN_ERROR_H

#include "qvn_Handles.h"
#include "qvn_Types.h"

/* Error */

/* The text meant for the user ("" when there is none). Null handle: null. */
QVN_EXPORT const char* qvn_Error_GetDisplayableMessage(const qvnErrorHandle obj);

/* The error text ("" when there is none). Null handle: null. */
QVN_EXPORT const char* qvn_Error_GetMessage(const qvnErrorHandle obj);

/* The error code. Null handle: 0. The codes the library reports:
 *   -1  the active back end does not offer the operation ("Not implemented on this platform
 *       yet.", "Not supported on this Platform.")
 *    1  a local failure: a reply or text that could not be read, a failed conversion
 *    2  no access token for the presence heartbeat
 *    3  the HTTP transfer failed (message: the transfer library's text, HTTP code -1)
 *    6  HTTP status outside 200-299 (message: the reply body, HTTP code: the status), unless
 *       the body is the web API's error object, whose code replaces it: 1 to 10 become 20001
 *       to 20010, any other value (for example 100, wrong sign-in credentials) stays
 *    8  refused before anything was sent: an invalid argument, an output file not opened
 *   10  the reply is not the JSON expected ("Server response is not valid JSON.")
 * A back end may report codes of its own. */
QVN_EXPORT int32_t qvn_Error_GetCode(const qvnErrorHandle obj);

/* The HTTP status of the reply (-1 when the request never got one). Null handle: 0. */
QVN_EXPORT int32_t qvn_Error_GetHttpCode(const qvnErrorHandle obj);

#endif /* QVN_ERROR_H */
