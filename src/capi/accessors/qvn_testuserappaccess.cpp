// Accessors of the TestUserAppAccess record.

#include "capi/accessor.h"
#include "models/testuser.h"
#include "qvn_TestUsers.h"

// clang-format off
QVN_ACCESSOR(qvn_TestUserAppAccess_GetAccessToken, const char*, TestUserAppAccess, access_token_)
QVN_ACCESSOR(qvn_TestUserAppAccess_GetAppId, qvnID, TestUserAppAccess, app_id_)
QVN_ACCESSOR(qvn_TestUserAppAccess_GetUserId, qvnID, TestUserAppAccess, user_id_)
// clang-format on
