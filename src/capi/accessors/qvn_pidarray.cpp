// Accessors of the PidArray record.

#include "capi/accessor.h"
#include "models/appstatus.h"
#include "qvn_System.h"

// clang-format off
QVN_ACCESSOR_ELEMENT(qvn_PidArray_GetElement, qvnPidHandle, PidArray, data_, size_t)
QVN_ACCESSOR_SIZE(qvn_PidArray_GetSize, size_t, PidArray, data_)
// clang-format on
