// Accessors of the SdkAccountArray record.

#include "capi/accessor.h"
#include "models/user.h"
#include "qvn_Users.h"

// clang-format off
QVN_ACCESSOR_ELEMENT(qvn_SdkAccountArray_GetElement, qvnSdkAccountHandle, SdkAccountArray, data_, size_t)
QVN_ACCESSOR_SIZE(qvn_SdkAccountArray_GetSize, size_t, SdkAccountArray, data_)
// clang-format on
