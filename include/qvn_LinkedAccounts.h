/* Accounts of outside services linked to the user. Every accessor takes the handle of its record
 * first and reads it without changing it; texts and handles it returns belong to the message and
 * stay valid until qvn_FreeMessage. A null handle logs "<export>: got a null handle, returning a
 * zero value" and returns the zero value given in the accessor's comment (for an enumeration its
 * _Unknown value). */
#ifndef QVN_LINKEDACCOUNTS_H
#define QVN_LINKEDACCOUNTS_H

#include "qvn_Enums.h"
#include "qvn_Handles.h"
#include "qvn_Types.h"

/* LinkedAccount */

/* The service's access token ("access_token"). A secret: keep it out of logs. Null handle: null. */
QVN_EXPORT const char* qvn_LinkedAccount_GetAccessToken(const qvnLinkedAccountHandle obj);

/* The service ("service_provider"; qvnServiceProvider_Unknown for a word it does not know). Null
 * handle: qvnServiceProvider_Unknown. */
QVN_EXPORT qvnServiceProvider
qvn_LinkedAccount_GetServiceProvider(const qvnLinkedAccountHandle obj);

/* The user's id at that service, as text ("user_id"). Null handle: null. */
QVN_EXPORT const char* qvn_LinkedAccount_GetUserId(const qvnLinkedAccountHandle obj);

/* LinkedAccountArray */

/* Element `index` of the list, in reply order. An index at or past the size logs
 * "qvn_LinkedAccountArray_GetElement: caught an std::exception: invalid vector<T> subscript" and
 * returns null. Null handle: null. */
QVN_EXPORT qvnLinkedAccountHandle
qvn_LinkedAccountArray_GetElement(const qvnLinkedAccountArrayHandle obj, size_t index);

/* The number of elements. Null handle: 0. */
QVN_EXPORT size_t qvn_LinkedAccountArray_GetSize(const qvnLinkedAccountArrayHandle obj);

#endif /* QVN_LINKEDACCOUNTS_H */
