/* Progress of streaming HTTP transfers. Every accessor takes the handle of its record first and
 * reads it without changing it; texts and handles it returns belong to the message and stay
 * valid until qvn_FreeMessage. A null handle logs "<export>: got a null handle, returning a zero
 * value" and returns the zero value given in the accessor's comment (for an enumeration its
 * _Unknown value). */
#ifndef QVN_HTTPTRANSFER_H
#define QVN_HTTPTRANSFER_H

#include "qvn_Handles.h"
#include "qvn_Types.h"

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
