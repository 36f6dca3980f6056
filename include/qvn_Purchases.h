/* Purchases: the accessors of products, prices and purchases.
 *
 * Every accessor takes the handle of its record first and reads it without changing it; texts
 * and handles it returns belong to the message and stay valid until qvn_FreeMessage. A null
 * handle logs "<export>: got a null handle, returning a zero value" and returns the zero value
 * given in the accessor's comment. */
#ifndef QVN_PURCHASES_H
#define QVN_PURCHASES_H

#include "qvn_Enums.h"
#include "qvn_Handles.h"
#include "qvn_Types.h"

/* Price */

/* The amount in hundredths of the currency unit. Null handle: 0. */
QVN_EXPORT uint32_t qvn_Price_GetAmountInHundredths(const qvnPriceHandle obj);

/* The currency code. Null handle: null. */
QVN_EXPORT const char* qvn_Price_GetCurrency(const qvnPriceHandle obj);

/* The price as displayed. Null handle: null. */
QVN_EXPORT const char* qvn_Price_GetFormatted(const qvnPriceHandle obj);

/* Product */

/* The offer's description. Null handle: null. */
QVN_EXPORT const char* qvn_Product_GetDescription(const qvnProductHandle obj);

/* The offer's price as displayed. Null handle: null. */
QVN_EXPORT const char* qvn_Product_GetFormattedPrice(const qvnProductHandle obj);

/* The offer's name. Null handle: null. */
QVN_EXPORT const char* qvn_Product_GetName(const qvnProductHandle obj);

/* The product's SKU ("sku"). Null handle: null. */
QVN_EXPORT const char* qvn_Product_GetSKU(const qvnProductHandle obj);

/* ProductArray */

/* The element at `index` (0-based); an index at or past the size logs "invalid vector<T> subscript"
 * and returns null. Null handle: null. */
QVN_EXPORT qvnProductHandle qvn_ProductArray_GetElement(const qvnProductArrayHandle obj,
                                                        size_t index);

/* The number of elements on this page. Null handle: 0. */
QVN_EXPORT size_t qvn_ProductArray_GetSize(const qvnProductArrayHandle obj);

/* The URL of the next page, empty when there is none. Null handle: null. */
QVN_EXPORT const char* qvn_ProductArray_GetNextUrl(const qvnProductArrayHandle obj);

/* Whether there is a next page. Null handle: false. */
QVN_EXPORT bool qvn_ProductArray_HasNextPage(const qvnProductArrayHandle obj);

/* Purchase */

/* When the purchase expires ("expiration_time"), 0 when absent. Null handle: 0. */
QVN_EXPORT uint64_t qvn_Purchase_GetExpirationTime(const qvnPurchaseHandle obj);

/* When it was granted ("grant_time"). Null handle: 0. */
QVN_EXPORT uint64_t qvn_Purchase_GetGrantTime(const qvnPurchaseHandle obj);

/* The purchase's id ("id"). Null handle: 0. */
QVN_EXPORT qvnID qvn_Purchase_GetPurchaseID(const qvnPurchaseHandle obj);

/* The SKU of the item bought. Null handle: null. */
QVN_EXPORT const char* qvn_Purchase_GetSKU(const qvnPurchaseHandle obj);

/* PurchaseArray */

/* The element at `index` (0-based); an index at or past the size logs "invalid vector<T> subscript"
 * and returns null. Null handle: null. */
QVN_EXPORT qvnPurchaseHandle qvn_PurchaseArray_GetElement(const qvnPurchaseArrayHandle obj,
                                                          size_t index);

/* The number of elements on this page. Null handle: 0. */
QVN_EXPORT size_t qvn_PurchaseArray_GetSize(const qvnPurchaseArrayHandle obj);

/* The URL of the next page, empty when there is none. Null handle: null. */
QVN_EXPORT const char* qvn_PurchaseArray_GetNextUrl(const qvnPurchaseArrayHandle obj);

/* Whether there is a next page. Null handle: false. */
QVN_EXPORT bool qvn_PurchaseArray_HasNextPage(const qvnPurchaseArrayHandle obj);

/* Requests. Each returns at once with the id of its request (0 when nothing was queued) and
 * posts at most one message of the type named in its comment later, with that id; a failure
 * arrives as an error message of the same type. An ID argument of 0 logs "<export>: <argument>
 * was zero, which is not a valid ID, ignoring request", an enumeration's unknown value logs
 * "<export>: got an invalid enum value for <argument>, ignoring request", a null text that must
 * be given logs "<export>: <argument> was null, ignoring request"; each returns 0. Texts and
 * options records are copied before the export returns. Where the comment says that no back end
 * answers, the request id is never answered. */

/* Uses up a consumable purchase. Answer: qvnMessage_IAP_ConsumePurchase (no payload). */
QVN_EXPORT qvnRequest qvn_IAP_ConsumePurchase(const char* sku);

/* The products of `count` SKUs (a count of 0 or less asks for none). Answer:
 * qvnMessage_IAP_GetProductsBySKU (ProductArray). */
QVN_EXPORT qvnRequest qvn_IAP_GetProductsBySKU(const char** skus, int count);

/* The signed-in user's purchases. Answer: qvnMessage_IAP_GetViewerPurchases (PurchaseArray). */
QVN_EXPORT qvnRequest qvn_IAP_GetViewerPurchases(void);

/* The next page of a product or purchase list. A list without a next page logs "<export>: array
 * has no next page" and returns 0. Answer: qvnMessage_IAP_GetNextProductArrayPage
 * (ProductArray) or qvnMessage_IAP_GetNextPurchaseArrayPage (PurchaseArray). */
QVN_EXPORT qvnRequest qvn_IAP_GetNextProductArrayPage(qvnProductArrayHandle handle);
QVN_EXPORT qvnRequest qvn_IAP_GetNextPurchaseArrayPage(qvnPurchaseArrayHandle handle);

/* The purchases the platform keeps for offline use. Both back ends answer the error "Not
 * supported on this Platform.". Answer: qvnMessage_IAP_GetViewerPurchasesDurableCache
 * (PurchaseArray). */
QVN_EXPORT qvnRequest qvn_IAP_GetViewerPurchasesDurableCache(void);

/* Opens the platform's checkout for a SKU. The standalone back end does not answer. Answer:
 * qvnMessage_IAP_LaunchCheckoutFlow (Purchase). */
QVN_EXPORT qvnRequest qvn_IAP_LaunchCheckoutFlow(const char* sku);

#endif /* QVN_PURCHASES_H */
