// Accessors of the InstalledApplication record.

#include "capi/accessor.h"
#include "models/appstatus.h"
#include "qvn_Applications.h"

// clang-format off
QVN_ACCESSOR(qvn_InstalledApplication_GetApplicationId, const char*, InstalledApplication, application_id_)
QVN_ACCESSOR(qvn_InstalledApplication_GetPackageName, const char*, InstalledApplication, package_name_)
QVN_ACCESSOR(qvn_InstalledApplication_GetStatus, const char*, InstalledApplication, status_)
QVN_ACCESSOR(qvn_InstalledApplication_GetVersionCode, int32_t, InstalledApplication, version_code_)
QVN_ACCESSOR(qvn_InstalledApplication_GetVersionName, const char*, InstalledApplication, version_name_)
// clang-format on
