/* Applications: ids, versions, installed applications and coordinated launches. Every accessor
 * takes the handle of its record first and reads it without changing it; texts and handles it
 * returns belong to the message and stay valid until qvn_FreeMessage. A null handle logs
 * "<export>: got a null handle, returning a zero value" and returns the zero value given in the
 * accessor's comment (for an enumeration its _Unknown value). */
#ifndef QVN_APPLICATIONS_H
#define QVN_APPLICATIONS_H

#include "qvn_Handles.h"
#include "qvn_Options.h"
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

/* Requests. Each returns at once with the id of its request (0 when nothing was queued) and
 * posts at most one message of the type named in its comment later, with that id; a failure
 * arrives as an error message of the same type. An ID argument of 0 logs "<export>: <argument>
 * was zero, which is not a valid ID, ignoring request", an enumeration's unknown value logs
 * "<export>: got an invalid enum value for <argument>, ignoring request", a null text that must
 * be given logs "<export>: <argument> was null, ignoring request"; each returns 0. Texts and
 * options records are copied before the export returns. Where the comment says that no back end
 * answers, the request id is never answered. */

/* The application's installed and latest versions. Answer: qvnMessage_Application_GetVersion
 * (ApplicationVersion). */
QVN_EXPORT qvnRequest qvn_Application_GetVersion(void);

/* Launches another application, with the options' deeplink message (null options: none). The
 * standalone back end does not answer. Answer: qvnMessage_Application_LaunchOtherApp (text). */
QVN_EXPORT qvnRequest qvn_Application_LaunchOtherApp(qvnID appID,
                                                     qvnApplicationOptionsHandle deeplinkOptions);

/* The installed applications. Both back ends answer the error "Not supported on this
 * Platform.". Answer: qvnMessage_Application_GetInstalledApplications
 * (InstalledApplicationArray). */
QVN_EXPORT qvnRequest qvn_Application_GetInstalledApplications(void);

/* The session key of the application's life cycle. The standalone back end answers "Not
 * supported on this Platform.". Answer: qvnMessage_ApplicationLifecycle_GetSessionKey (text). */
QVN_EXPORT qvnRequest qvn_ApplicationLifecycle_GetSessionKey(void);

/* Registers by session key. The standalone back end answers "Not supported on this Platform.".
 * Answer: qvnMessage_ApplicationLifecycle_RegisterSessionKey (no payload). */
QVN_EXPORT qvnRequest qvn_ApplicationLifecycle_RegisterSessionKey(const char* sessionKey);

/* The process ids registered for the session. The standalone back end answers "Not supported on
 * this Platform.". Answer: qvnMessage_ApplicationLifecycle_GetRegisteredPIDs (PidArray). */
QVN_EXPORT qvnRequest qvn_ApplicationLifecycle_GetRegisteredPIDs(void);

/* Coordinated launch: proposes an application to a group (`userCount` user ids; a null list or a
 * count of 0 or less sends none). groupingObject is tested first, then the application id.
 * Answer: qvnMessage_Cal_ProposeApplication (no payload). */
QVN_EXPORT qvnRequest qvn_Cal_ProposeApplication(qvnID groupingObject, const qvnID* userIDs,
                                                 int userCount, qvnID proposed_application_ID);

/* Coordinated launch: the applications suggested for a group. Answer:
 * qvnMessage_Cal_GetSuggestedApplications (CalApplicationSuggestionArray). */
QVN_EXPORT qvnRequest qvn_Cal_GetSuggestedApplications(qvnID groupingObject, const qvnID* userIDs,
                                                       int userCount);

/* Coordinated launch: settles the application a group launches. Answer:
 * qvnMessage_Cal_FinalizeApplication (CalApplicationFinalized). */
QVN_EXPORT qvnRequest qvn_Cal_FinalizeApplication(qvnID groupingObject, const qvnID* userIDs,
                                                  int userCount, qvnID finalized_application_ID);

/* Not usable: always logs "qvn_Application_ExecuteCoordinatedLaunch: caught an
 * QVNPlatformException: Does not have all the params for CAL. Do not use" and returns 0. */
QVN_EXPORT qvnRequest qvn_Application_ExecuteCoordinatedLaunch(uint64_t unused1, uint64_t unused2);

#endif /* QVN_APPLICATIONS_H */
