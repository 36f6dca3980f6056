/* Test users: the accessors of test-user records.
 *
 * Every accessor takes the handle of its record first and reads it without changing it; texts
 * and handles it returns belong to the message and stay valid until qvn_FreeMessage. A null
 * handle logs "<export>: got a null handle, returning a zero value" and returns the zero value
 * given in the accessor's comment. */
#ifndef QVN_TESTUSERS_H
#define QVN_TESTUSERS_H

#include "qvn_Enums.h"
#include "qvn_Handles.h"
#include "qvn_Types.h"

/* TestUser */

/* The test user's access token. Null handle: null. */
QVN_EXPORT const char* qvn_TestUser_GetAccessToken(const qvnTestUserHandle obj);

/* Its application accesses, null when absent. Null handle: null. */
QVN_EXPORT qvnTestUserAppAccessArrayHandle
qvn_TestUser_GetAppAccessArray(const qvnTestUserHandle obj);

/* Its accesses on the second account system, null when absent. Null handle: null. */
QVN_EXPORT qvnTestUserAppAccessArrayHandle
qvn_TestUser_GetZvAppAccessArray(const qvnTestUserHandle obj);

/* The friend's access token, empty when absent. Null handle: null. */
QVN_EXPORT const char* qvn_TestUser_GetFriendAccessToken(const qvnTestUserHandle obj);

/* The friend's application accesses, null when absent. Null handle: null. */
QVN_EXPORT qvnTestUserAppAccessArrayHandle
qvn_TestUser_GetFriendAppAccessArray(const qvnTestUserHandle obj);

/* The alias. Null handle: null. */
QVN_EXPORT const char* qvn_TestUser_GetUserAlias(const qvnTestUserHandle obj);

/* The id on the second account system. Null handle: 0. */
QVN_EXPORT qvnID qvn_TestUser_GetUserZvid(const qvnTestUserHandle obj);

/* The user's id. Null handle: 0. */
QVN_EXPORT qvnID qvn_TestUser_GetUserId(const qvnTestUserHandle obj);

/* TestUserAppAccess */

/* The token for the application. Null handle: null. */
QVN_EXPORT const char* qvn_TestUserAppAccess_GetAccessToken(const qvnTestUserAppAccessHandle obj);

/* The application. Null handle: 0. */
QVN_EXPORT qvnID qvn_TestUserAppAccess_GetAppId(const qvnTestUserAppAccessHandle obj);

/* The user. Null handle: 0. */
QVN_EXPORT qvnID qvn_TestUserAppAccess_GetUserId(const qvnTestUserAppAccessHandle obj);

/* TestUserAppAccessArray */

/* The element at `index` (0-based); an index at or past the size logs "invalid vector<T> subscript"
 * and returns null. Null handle: null. */
QVN_EXPORT qvnTestUserAppAccessHandle
qvn_TestUserAppAccessArray_GetElement(const qvnTestUserAppAccessArrayHandle obj, size_t index);

/* The number of elements on this page. Null handle: 0. */
QVN_EXPORT size_t qvn_TestUserAppAccessArray_GetSize(const qvnTestUserAppAccessArrayHandle obj);

#endif /* QVN_TESTUSERS_H */
