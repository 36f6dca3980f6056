// Accessors of the PurchaseArray record.

#include "capi/accessor.h"
#include "models/purchase.h"
#include "qvn_Purchases.h"

// clang-format off
QVN_ACCESSOR_ELEMENT(qvn_PurchaseArray_GetElement, qvnPurchaseHandle, PurchaseArray, data_, size_t)
QVN_ACCESSOR_SIZE(qvn_PurchaseArray_GetSize, size_t, PurchaseArray, data_)
QVN_ACCESSOR(qvn_PurchaseArray_GetNextUrl, const char*, PurchaseArray, next_)
QVN_ACCESSOR_NOT_EMPTY(qvn_PurchaseArray_HasNextPage, PurchaseArray, next_)
// clang-format on
