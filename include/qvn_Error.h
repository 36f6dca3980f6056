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

/* The error code. Null handle: 0. */
QVN_EXPORT int32_t qvn_Error_GetCode(const qvnErrorHandle obj);

/* The HTTP status of the reply (-1 when the request never got one). Null handle: 0. */
QVN_EXPORT int32_t qvn_Error_GetHttpCode(const qvnErrorHandle obj);

#endif /* QVN_ERROR_H */
