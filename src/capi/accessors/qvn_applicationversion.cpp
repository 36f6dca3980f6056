// Accessors of the ApplicationVersion record.

#include "capi/accessor.h"
#include "models/achievement.h"
#include "qvn_Applications.h"

// clang-format off
QVN_ACCESSOR(qvn_ApplicationVersion_GetCurrentCode, int32_t, ApplicationVersion, current_version_code_)
QVN_ACCESSOR(qvn_ApplicationVersion_GetCurrentName, const char*, ApplicationVersion, current_version_)
QVN_ACCESSOR(qvn_ApplicationVersion_GetLatestCode, int32_t, ApplicationVersion, latest_version_code_)
QVN_ACCESSOR(qvn_ApplicationVersion_GetLatestName, const char*, ApplicationVersion, latest_version_)
// clang-format on
