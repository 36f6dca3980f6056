// Accessors of the Price record.

#include "capi/accessor.h"
#include "models/purchase.h"
#include "qvn_Purchases.h"

// clang-format off
QVN_ACCESSOR(qvn_Price_GetAmountInHundredths, uint32_t, Price, amount_in_hundredths_)
QVN_ACCESSOR(qvn_Price_GetCurrency, const char*, Price, currency_)
QVN_ACCESSOR(qvn_Price_GetFormatted, const char*, Price, formatted_)
// clang-format on
