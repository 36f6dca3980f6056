/* Rich-presence destinations. Every accessor takes the handle of its record first and reads it
 * without changing it; texts and handles it returns belong to the message and stay valid until
 * qvn_FreeMessage. A null handle logs "<export>: got a null handle, returning a zero value" and
 * returns the zero value given in the accessor's comment (for an enumeration its _Unknown
 * value). */
#ifndef QVN_DESTINATIONS_H
#define QVN_DESTINATIONS_H

#include "qvn_Handles.h"
#include "qvn_Options.h"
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

/* Requests. Each returns at once with the id of its request (0 when nothing was queued) and
 * posts at most one message of the type named in its comment later, with that id; a failure
 * arrives as an error message of the same type. An ID argument of 0 logs "<export>: <argument>
 * was zero, which is not a valid ID, ignoring request", an enumeration's unknown value logs
 * "<export>: got an invalid enum value for <argument>, ignoring request", a null text that must
 * be given logs "<export>: <argument> was null, ignoring request"; each returns 0. Texts and
 * options records are copied before the export returns. Where the comment says that no back end
 * answers, the request id is never answered. */

/* Sets the user's rich presence from the options (read now; null logs "<export>:
 * richPresenceOptions was null, ignoring request" and returns 0). The standalone back end sends
 * it with the next presence heartbeat, at once when it changed, and answers success. Answer:
 * qvnMessage_RichPresence_Set (no payload). */
QVN_EXPORT qvnRequest qvn_RichPresence_Set(qvnRichPresenceOptionsHandle richPresenceOptions);

/* Clears the user's rich presence. Answer: qvnMessage_RichPresence_Clear (no payload). */
QVN_EXPORT qvnRequest qvn_RichPresence_Clear(void);

/* The application's destinations. Answer: qvnMessage_RichPresence_GetDestinations
 * (DestinationArray). */
QVN_EXPORT qvnRequest qvn_RichPresence_GetDestinations(void);

/* The next page of a destination list; one without a next page logs "<export>: array has no
 * next page" and returns 0. Answer: qvnMessage_RichPresence_GetNextDestinationArrayPage
 * (DestinationArray). */
QVN_EXPORT qvnRequest
qvn_RichPresence_GetNextDestinationArrayPage(qvnDestinationArrayHandle handle);

#endif /* QVN_DESTINATIONS_H */
