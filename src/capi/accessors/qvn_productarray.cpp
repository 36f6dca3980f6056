// Accessors of the ProductArray record.

#include "capi/accessor.h"
#include "models/purchase.h"
#include "qvn_Purchases.h"

// clang-format off
QVN_ACCESSOR_ELEMENT(qvn_ProductArray_GetElement, qvnProductHandle, ProductArray, data_, size_t)
QVN_ACCESSOR_SIZE(qvn_ProductArray_GetSize, size_t, ProductArray, data_)
QVN_ACCESSOR(qvn_ProductArray_GetNextUrl, const char*, ProductArray, next_)
QVN_ACCESSOR_NOT_EMPTY(qvn_ProductArray_HasNextPage, ProductArray, next_)
// clang-format on
