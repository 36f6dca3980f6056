// The request exports of purchases, applications, the application life cycle and coordinated
// application launches.

#include <memory>
#include <string>

#include "capi/capi_paging.h"
#include "capi/capi_support.h"
#include "features/platformrequests/platformrequests.h"
#include "qvn_Applications.h"
#include "qvn_Purchases.h"
#include "runtime/optionsrecords.h"
#include "webapi/requests/requests.h"

using namespace QVN::Platform;

// ---- Purchases -------------------------------------------------------------------------------

QVN_EXPORT qvnRequest qvn_IAP_ConsumePurchase(const char* sku) {
    // Only null is rejected here, with a log line and a return of 0; an empty sku passes and goes
    // on to the builder.
    QVN_CHECK_TEXT(sku);
    // Capturing by reference is sound because the lambda runs on this thread before the export
    // returns, while the parameters still exist.
    return QVN_SUBMIT([&] { return MakeIAPConsumePurchaseRequest(sku); });
}

QVN_EXPORT qvnRequest qvn_IAP_GetProductsBySKU(const char** skus, int count) {
    // Neither the array nor the count is tested here, so both reach the builder as the host gave
    // them. If the builder throws, the barrier turns that into a return of 0.
    return QVN_SUBMIT([&] { return MakeIAPGetProductsBySKURequest(skus, count); });
}

QVN_EXPORT qvnRequest qvn_IAP_GetViewerPurchases(void) {
    return QVN_SUBMIT([] { return MakeIAPGetViewerPurchasesRequest(); });
}

QVN_EXPORT qvnRequest qvn_IAP_GetNextProductArrayPage(qvnProductArrayHandle handle) {
    // The handle supplies the URL that the lambda turns into a request. The lambda fixes the
    // message type, so a follow-up page answers under this type and not under that of the query
    // that gave the first page.
    return QVN_SUBMIT_NEXT_PAGE(handle, [](const std::string& url) {
        return MakePageRequest(url, qvnMessage_IAP_GetNextProductArrayPage);
    });
}

QVN_EXPORT qvnRequest qvn_IAP_GetNextPurchaseArrayPage(qvnPurchaseArrayHandle handle) {
    // Purchases need their own page type, although the request is built from a URL in the same way
    // as for products.
    return QVN_SUBMIT_NEXT_PAGE(handle, [](const std::string& url) {
        return MakePageRequest(url, qvnMessage_IAP_GetNextPurchaseArrayPage);
    });
}

QVN_EXPORT qvnRequest qvn_IAP_GetViewerPurchasesDurableCache(void) {
    return QVN_SUBMIT([] { return MakeIAPGetViewerPurchasesDurableCacheRequest(); });
}

QVN_EXPORT qvnRequest qvn_IAP_LaunchCheckoutFlow(const char* sku) {
    // The check stands before QVN_SUBMIT, so with a null sku no request is built and no message
    // will follow; the host gets only the 0.
    QVN_CHECK_TEXT(sku);
    return QVN_SUBMIT([&] { return MakeIAPCheckoutFlowRequest(sku); });
}

// ---- Applications and their life cycle --------------------------------------------------------

QVN_EXPORT qvnRequest qvn_Application_GetVersion(void) {
    return QVN_SUBMIT([] { return MakeApplicationVersionRequest(); });
}

QVN_EXPORT qvnRequest qvn_Application_LaunchOtherApp(qvnID appID,
                                                     qvnApplicationOptionsHandle deeplinkOptions) {
    // An appID of 0 ends the call here, before the options are looked at.
    QVN_CHECK_ID(appID);
    return QVN_SUBMIT([&] {
        // The options are optional: a null handle gives an empty message. Both branches yield a
        // separate std::string, so the request does not depend on the host's options record for
        // this text.
        return MakeLaunchOtherAppRequest(
            appID, deeplinkOptions != nullptr ? deeplinkOptions->deeplinkMessage : std::string());
    });
}

QVN_EXPORT qvnRequest qvn_Application_GetInstalledApplications(void) {
    return QVN_SUBMIT([] { return MakeInstalledApplicationsRequest(); });
}

QVN_EXPORT qvnRequest qvn_ApplicationLifecycle_GetSessionKey(void) {
    return QVN_SUBMIT([] { return MakeSessionKeyRequest(); });
}

QVN_EXPORT qvnRequest qvn_ApplicationLifecycle_RegisterSessionKey(const char* sessionKey) {
    // Must precede the builder call, so that a null key never reaches it.
    QVN_CHECK_TEXT(sessionKey);
    return QVN_SUBMIT([&] { return MakeRegisterSessionKeyRequest(sessionKey); });
}

QVN_EXPORT qvnRequest qvn_ApplicationLifecycle_GetRegisteredPIDs(void) {
    return QVN_SUBMIT([] { return MakeRegisteredPidsRequest(); });
}

// ---- Coordinated application launch -------------------------------------------------------------

QVN_EXPORT qvnRequest qvn_Cal_ProposeApplication(qvnID groupingObject, const qvnID* userIDs,
                                                 int userCount, qvnID proposed_application_ID) {
    // The checks run in order and the first failure returns. If both IDs are 0, only
    // groupingObject is logged.
    QVN_CHECK_ID(groupingObject);
    QVN_CHECK_ID(proposed_application_ID);
    return QVN_SUBMIT([&] {
        // The user list goes to the builder as pointer and count, with no test of either in this
        // export.
        return MakeCalProposeApplicationRequest(groupingObject, userIDs, userCount,
                                                proposed_application_ID);
    });
}

QVN_EXPORT qvnRequest qvn_Cal_GetSuggestedApplications(qvnID groupingObject, const qvnID* userIDs,
                                                       int userCount) {
    // The grouping ID is the one argument checked; the user list is handed over as given.
    QVN_CHECK_ID(groupingObject);
    return QVN_SUBMIT(
        [&] { return MakeCalGetSuggestedApplicationsRequest(groupingObject, userIDs, userCount); });
}

QVN_EXPORT qvnRequest qvn_Cal_FinalizeApplication(qvnID groupingObject, const qvnID* userIDs,
                                                  int userCount, qvnID finalized_application_ID) {
    // Both IDs must be non-zero, as in the proposal export, and a failure gives 0 without a
    // request.
    QVN_CHECK_ID(groupingObject);
    QVN_CHECK_ID(finalized_application_ID);
    return QVN_SUBMIT([&] {
        return MakeCalFinalizeApplicationRequest(groupingObject, userIDs, userCount,
                                                 finalized_application_ID);
    });
}

QVN_EXPORT qvnRequest qvn_Application_ExecuteCoordinatedLaunch(uint64_t /*unused1*/,
                                                               uint64_t /*unused2*/) {
    // The explicit return type is needed: a lambda that only throws would be deduced as void,
    // which SubmitRequest cannot take. The throw happens while building, so the Context is never
    // consulted, and the barrier logs the exception and returns 0.
    return QVN_SUBMIT([]() -> std::unique_ptr<Request> {
        throw QVNPlatformException("Does not have all the params for CAL. Do not use");
    });
}
