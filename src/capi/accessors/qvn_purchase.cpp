// Accessors of the Purchase record.

#include "capi/accessor.h"
#include "models/purchase.h"
#include "qvn_Purchases.h"

// clang-format off
QVN_ACCESSOR(qvn_Purchase_GetExpirationTime, uint64_t, Purchase, expiration_time_)
QVN_ACCESSOR(qvn_Purchase_GetGrantTime, uint64_t, Purchase, grant_time_)
QVN_ACCESSOR(qvn_Purchase_GetPurchaseID, qvnID, Purchase, id_)
QVN_ACCESSOR(qvn_Purchase_GetSKU, const char*, Purchase, sku_)
// clang-format on
