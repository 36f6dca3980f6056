// Accessors of the CalApplicationSuggestionArray record.

#include "capi/accessor.h"
#include "models/cal.h"
#include "qvn_Applications.h"

// clang-format off
QVN_ACCESSOR_ELEMENT(qvn_CalApplicationSuggestionArray_GetElement, qvnCalApplicationSuggestionHandle, CalApplicationSuggestionArray, data_, size_t)
QVN_ACCESSOR_SIZE(qvn_CalApplicationSuggestionArray_GetSize, size_t, CalApplicationSuggestionArray, data_)
// clang-format on
