// Accessors of the InstalledApplicationArray record.

#include "capi/accessor.h"
#include "models/appstatus.h"
#include "qvn_Applications.h"

// clang-format off
QVN_ACCESSOR_ELEMENT(qvn_InstalledApplicationArray_GetElement, qvnInstalledApplicationHandle, InstalledApplicationArray, data_, size_t)
QVN_ACCESSOR_SIZE(qvn_InstalledApplicationArray_GetSize, size_t, InstalledApplicationArray, data_)
// clang-format on
