/* Applications: ids, versions, installed applications and coordinated launches. Every accessor
 * takes the handle of its record first and reads it without changing it; texts and handles it
 * returns belong to the message and stay valid until qvn_FreeMessage. A null handle logs
 * "<export>: got a null handle, returning a zero value" and returns the zero value given in the
 * accessor's comment (for an enumeration its _Unknown value). */
#ifndef QVN_APPLICATIONS_H
#define QVN_APPLICATIONS_H

#include "qvn_Handles.h"
#include "qvn_Types.h"

/* Application */

/* The application's id ("id"). Null handle: 0. */
QVN_EXPORT qvnID qvn_Application_GetID(const qvnApplicationHandle obj);

/* ApplicationVersion */

/* The installed version code ("currentVersionCode"). Null handle: 0. */
QVN_EXPORT int32_t qvn_ApplicationVersion_GetCurrentCode(const qvnApplicationVersionHandle obj);

/* The installed version name ("currentVersion"). Null handle: null. */
QVN_EXPORT const char* qvn_ApplicationVersion_GetCurrentName(const qvnApplicationVersionHandle obj);

/* The latest version code ("latestVersionCode"). Null handle: 0. */
QVN_EXPORT int32_t qvn_ApplicationVersion_GetLatestCode(const qvnApplicationVersionHandle obj);

/* The latest version name ("latestVersion"). Null handle: null. */
QVN_EXPORT const char* qvn_ApplicationVersion_GetLatestName(const qvnApplicationVersionHandle obj);

/* CalApplicationFinalized */

/* Milliseconds until the chosen application launches ("countdown_ms"). Null handle: 0. */
QVN_EXPORT int32_t
qvn_CalApplicationFinalized_GetCountdownMS(const qvnCalApplicationFinalizedHandle obj);

/* The chosen application's id ("id"). Null handle: 0. */
QVN_EXPORT qvnID qvn_CalApplicationFinalized_GetID(const qvnCalApplicationFinalizedHandle obj);

/* The launch details as text ("launch_details"). Null handle: null. */
QVN_EXPORT const char* qvn_CalApplicationFinalized_GetLaunchDetails(
    const qvnCalApplicationFinalizedHandle obj);

/* CalApplicationProposed */

/* The proposed application's id ("id"). Null handle: 0. */
QVN_EXPORT qvnID qvn_CalApplicationProposed_GetID(const qvnCalApplicationProposedHandle obj);

/* CalApplicationSuggestion */

/* The suggested application's id ("id"). Null handle: 0. */
QVN_EXPORT qvnID qvn_CalApplicationSuggestion_GetID(const qvnCalApplicationSuggestionHandle obj);

/* Why the application is suggested ("social_context"). Null handle: null. */
QVN_EXPORT const char* qvn_CalApplicationSuggestion_GetSocialContext(
    const qvnCalApplicationSuggestionHandle obj);

/* CalApplicationSuggestionArray */

/* Element `index` of the list, in reply order. An index at or past the size logs
 * "qvn_CalApplicationSuggestionArray_GetElement: caught an std::exception: invalid vector<T>
 * subscript" and returns null. Null handle: null. */
QVN_EXPORT qvnCalApplicationSuggestionHandle qvn_CalApplicationSuggestionArray_GetElement(
    const qvnCalApplicationSuggestionArrayHandle obj, size_t index);

/* The number of elements. Null handle: 0. */
QVN_EXPORT size_t
qvn_CalApplicationSuggestionArray_GetSize(const qvnCalApplicationSuggestionArrayHandle obj);

/* InstalledApplication */

/* The application's id as text ("application_id"). Null handle: null. */
QVN_EXPORT const char* qvn_InstalledApplication_GetApplicationId(
    const qvnInstalledApplicationHandle obj);

/* The package name ("package_name"). Null handle: null. */
QVN_EXPORT const char* qvn_InstalledApplication_GetPackageName(
    const qvnInstalledApplicationHandle obj);

/* The installation status as the reply words it ("status"). Null handle: null. */
QVN_EXPORT const char* qvn_InstalledApplication_GetStatus(const qvnInstalledApplicationHandle obj);

/* The installed version code ("version_code"). Null handle: 0. */
QVN_EXPORT int32_t qvn_InstalledApplication_GetVersionCode(const qvnInstalledApplicationHandle obj);

/* The installed version name ("version_name"). Null handle: null. */
QVN_EXPORT const char* qvn_InstalledApplication_GetVersionName(
    const qvnInstalledApplicationHandle obj);

/* InstalledApplicationArray */

/* Element `index` of the list, in reply order. An index at or past the size logs
 * "qvn_InstalledApplicationArray_GetElement: caught an std::exception: invalid vector<T>
 * subscript" and returns null. Null handle: null. */
QVN_EXPORT qvnInstalledApplicationHandle qvn_InstalledApplicationArray_GetElement(
    const qvnInstalledApplicationArrayHandle obj, size_t index);

/* The number of elements. Null handle: 0. */
QVN_EXPORT size_t
qvn_InstalledApplicationArray_GetSize(const qvnInstalledApplicationArrayHandle obj);

#endif /* QVN_APPLICATIONS_H */
