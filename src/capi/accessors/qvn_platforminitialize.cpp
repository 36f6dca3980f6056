// Accessors of the PlatformInitialize record.

#include "capi/accessor.h"
#include "models/appstatus.h"
#include "qvn_System.h"

// clang-format off
QVN_ACCESSOR(qvn_PlatformInitialize_GetResult, qvnPlatformInitializeResult, PlatformInitialize, result_)
// clang-format on
