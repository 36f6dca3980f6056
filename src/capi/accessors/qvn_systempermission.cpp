// Accessors of the SystemPermission record.

#include "capi/accessor.h"
#include "models/systemstate.h"
#include "qvn_System.h"

// clang-format off
QVN_ACCESSOR(qvn_SystemPermission_GetHasPermission, bool, SystemPermission, has_permission_)
QVN_ACCESSOR(qvn_SystemPermission_GetPermissionGrantStatus, qvnPermissionGrantStatus, SystemPermission, permission_grant_status_)
// clang-format on
