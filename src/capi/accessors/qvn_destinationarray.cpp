// Accessors of the DestinationArray record.

#include "capi/accessor.h"
#include "models/appstatus.h"
#include "qvn_Destinations.h"

// clang-format off
QVN_ACCESSOR_ELEMENT(qvn_DestinationArray_GetElement, qvnDestinationHandle, DestinationArray, data_, size_t)
QVN_ACCESSOR(qvn_DestinationArray_GetNextUrl, const char*, DestinationArray, next_)
QVN_ACCESSOR_SIZE(qvn_DestinationArray_GetSize, size_t, DestinationArray, data_)
QVN_ACCESSOR_NOT_EMPTY(qvn_DestinationArray_HasNextPage, DestinationArray, next_)
// clang-format on
