// Accessors of the LinkedAccountArray record.

#include "capi/accessor.h"
#include "models/user.h"
#include "qvn_LinkedAccounts.h"

// clang-format off
QVN_ACCESSOR_ELEMENT(qvn_LinkedAccountArray_GetElement, qvnLinkedAccountHandle, LinkedAccountArray, data_, size_t)
QVN_ACCESSOR_SIZE(qvn_LinkedAccountArray_GetSize, size_t, LinkedAccountArray, data_)
// clang-format on
