/* Rich-presence destinations. Every accessor takes the handle of its record first and reads it
 * without changing it; texts and handles it returns belong to the message and stay valid until
 * qvn_FreeMessage. A null handle logs "<export>: got a null handle, returning a zero value" and
 * returns the zero value given in the accessor's comment (for an enumeration its _Unknown
 * value). */
#ifndef QVN_DESTINATIONS_H
#define QVN_DESTINATIONS_H

#include "qvn_Handles.h"
#include "qvn_Types.h"

/* Destination */

/* The destination's name ("api_name"). Null handle: null. */
QVN_EXPORT const char* qvn_Destination_GetApiName(const qvnDestinationHandle obj);

/* The deep-link message ("deeplink_message"). Null handle: null. */
QVN_EXPORT const char* qvn_Destination_GetDeeplinkMessage(const qvnDestinationHandle obj);

/* The name shown to users ("display_name"). Null handle: null. */
QVN_EXPORT const char* qvn_Destination_GetDisplayName(const qvnDestinationHandle obj);

/* DestinationArray */

/* Element `index` of the list, in reply order. An index at or past the size logs
 * "qvn_DestinationArray_GetElement: caught an std::exception: invalid vector<T> subscript" and
 * returns null. Null handle: null. */
QVN_EXPORT qvnDestinationHandle qvn_DestinationArray_GetElement(const qvnDestinationArrayHandle obj,
                                                                size_t index);

/* The next-page URL ("" when there is no next page). Null handle: null. */
QVN_EXPORT const char* qvn_DestinationArray_GetNextUrl(const qvnDestinationArrayHandle obj);

/* The number of elements. Null handle: 0. */
QVN_EXPORT size_t qvn_DestinationArray_GetSize(const qvnDestinationArrayHandle obj);

/* Whether the next-page URL is not empty. Null handle: false. */
QVN_EXPORT bool qvn_DestinationArray_HasNextPage(const qvnDestinationArrayHandle obj);

#endif /* QVN_DESTINATIONS_H */
