// Accessors of the UserArray record.

#include "capi/accessor.h"
#include "models/user.h"
#include "qvn_Users.h"

// clang-format off
QVN_ACCESSOR_ELEMENT(qvn_UserArray_GetElement, qvnUserHandle, UserArray, data_, size_t)
QVN_ACCESSOR_SIZE(qvn_UserArray_GetSize, size_t, UserArray, data_)
QVN_ACCESSOR(qvn_UserArray_GetNextUrl, const char*, UserArray, next_)
QVN_ACCESSOR_NOT_EMPTY(qvn_UserArray_HasNextPage, UserArray, next_)
// clang-format on
