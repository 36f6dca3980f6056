// Accessors of the Error record.

#include "qvn_Error.h"

#include "base/error.h"
#include "capi/accessor.h"

// clang-format off
QVN_ACCESSOR(qvn_Error_GetDisplayableMessage, const char*, Error, displayableMessage)
QVN_ACCESSOR(qvn_Error_GetMessage, const char*, Error, message)
QVN_ACCESSOR(qvn_Error_GetCode, int32_t, Error, code)
QVN_ACCESSOR(qvn_Error_GetHttpCode, int32_t, Error, httpCode)
// clang-format on
