// Accessors of the OrgScopedID record.

#include "capi/accessor.h"
#include "models/user.h"
#include "qvn_Users.h"

// clang-format off
QVN_ACCESSOR(qvn_OrgScopedID_GetID, qvnID, OrgScopedID, org_scoped_id_)
// clang-format on
