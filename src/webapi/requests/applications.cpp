// Builders of the purchase, destination and coordinated-launch calls.

#include "base/helpers.h"
#include "webapi/requests/fieldlists.h"
#include "webapi/requests/requests.h"

namespace QVN {
namespace Platform {

namespace {

// Ids are written as unsigned decimal text, both in paths and in parameters.
std::string Id(qvnID id) {
    return ToString(static_cast<uint64_t>(id));
}

// The user ids of a coordinated launch; a negative count counts as none.
std::string UserIds(const qvnID* userIDs, int count) {
    // Without the test, a count of -1 would convert to 4294967295 and the list would be read far
    // beyond the host's array.
    return FormatIdList(userIDs, count > 0 ? static_cast<uint32_t>(count) : 0u, ",");
}

}  // namespace

std::unique_ptr<HttpRequest> MakeIAPGetProductsBySKURequest(const char* const* skus, int count) {
    auto request = std::make_unique<HttpRequest>(kHttpGet, "application/available_purchases",
                                                 qvnMessage_IAP_GetProductsBySKU);
    // Braces pick fields of a nested object: the price is read inside the current offer, which is
    // itself inside the product.
    request->params_["fields"] =
        "sku,current_offer{description,name,price{currency,amount_in_hundredths,formatted}}";
    std::string list;
    for (int i = 0; skus != nullptr && i < count; ++i) {
        // The comma depends on the index, not on whether the list has text, so a null entry leaves
        // an empty place: {"a", null, "b"} gives "a,,b". A null array or a count of zero or less
        // gives an empty "skus".
        if (i != 0) list += ",";
        if (skus[i] != nullptr) list += skus[i];
    }
    request->params_["skus"] = list;
    return request;
}

std::unique_ptr<HttpRequest> MakeIAPGetViewerPurchasesRequest() {
    auto request = std::make_unique<HttpRequest>(kHttpGet, "application/viewer_purchases",
                                                 qvnMessage_IAP_GetViewerPurchases);
    request->params_["fields"] = "id,grant_time,expiration_time,item{sku}";
    return request;
}

std::unique_ptr<HttpRequest> MakeIAPConsumePurchaseRequest(const char* sku) {
    auto request = std::make_unique<HttpRequest>(kHttpPost, "application/consume_entitlement",
                                                 qvnMessage_IAP_ConsumePurchase);
    // Null is replaced first because assigning a null pointer to a std::string is undefined
    // behaviour. The sku travels in the query string although this is a POST, as no parts are
    // added.
    request->params_["sku"] = sku != nullptr ? sku : "";
    return request;
}

std::unique_ptr<HttpRequest> MakeRichPresenceGetDestinationsRequest() {
    auto request = std::make_unique<HttpRequest>(kHttpGet, "application/destinations",
                                                 qvnMessage_RichPresence_GetDestinations);
    request->params_["fields"] = FieldLists::DestinationFields();
    return request;
}

// The grouping object appears only in the path here: id 42 gives "42/cal_propose_app". The other
// two coordinated-launch calls repeat it as "grouping_object_id".
std::unique_ptr<HttpRequest> MakeCalProposeApplicationRequest(qvnID groupingObject,
                                                              const qvnID* userIDs, int count,
                                                              qvnID proposedApplicationID) {
    auto request = std::make_unique<HttpRequest>(kHttpPost, Id(groupingObject) + "/cal_propose_app",
                                                 qvnMessage_Cal_ProposeApplication);
    request->params_["user_ids"] = UserIds(userIDs, count);
    request->params_["app_id"] = Id(proposedApplicationID);
    return request;
}

// A read, hence GET, and the only one of the three without "app_id": the applications are what the
// reply is expected to name.
std::unique_ptr<HttpRequest> MakeCalGetSuggestedApplicationsRequest(qvnID groupingObject,
                                                                    const qvnID* userIDs,
                                                                    int count) {
    auto request = std::make_unique<HttpRequest>(kHttpGet, Id(groupingObject) + "/cal_suggestions",
                                                 qvnMessage_Cal_GetSuggestedApplications);
    request->params_["user_ids"] = UserIds(userIDs, count);
    request->params_["grouping_object_id"] = Id(groupingObject);
    return request;
}

// Carries the same user list and "app_id" as a proposal, so the path and the message type are what
// mark the choice as final. Nothing here checks that the application was proposed before; the
// caller has to keep that order if it matters.
std::unique_ptr<HttpRequest> MakeCalFinalizeApplicationRequest(qvnID groupingObject,
                                                               const qvnID* userIDs, int count,
                                                               qvnID finalizedApplicationID) {
    auto request = std::make_unique<HttpRequest>(
        kHttpPost, Id(groupingObject) + "/cal_finalize_app", qvnMessage_Cal_FinalizeApplication);
    request->params_["user_ids"] = UserIds(userIDs, count);
    request->params_["grouping_object_id"] = Id(groupingObject);
    request->params_["app_id"] = Id(finalizedApplicationID);
    return request;
}

}  // namespace Platform
}  // namespace QVN
