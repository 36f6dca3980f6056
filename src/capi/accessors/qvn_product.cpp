// Accessors of the Product record.

#include "capi/accessor.h"
#include "models/purchase.h"
#include "qvn_Purchases.h"

// clang-format off
QVN_ACCESSOR(qvn_Product_GetDescription, const char*, Product, description_)
QVN_ACCESSOR(qvn_Product_GetFormattedPrice, const char*, Product, formatted_price_)
QVN_ACCESSOR(qvn_Product_GetName, const char*, Product, name_)
QVN_ACCESSOR(qvn_Product_GetSKU, const char*, Product, sku_)
// clang-format on
