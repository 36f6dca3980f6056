// Accessors of the TestUserAppAccessArray record.

#include "capi/accessor.h"
#include "models/testuser.h"
#include "qvn_TestUsers.h"

// clang-format off
QVN_ACCESSOR_ELEMENT(qvn_TestUserAppAccessArray_GetElement, qvnTestUserAppAccessHandle, TestUserAppAccessArray, data_, size_t)
QVN_ACCESSOR_SIZE(qvn_TestUserAppAccessArray_GetSize, size_t, TestUserAppAccessArray, data_)
// clang-format on
