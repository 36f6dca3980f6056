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

#endif /* QVN_PURCHASES_H */
