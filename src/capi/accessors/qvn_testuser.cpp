// Accessors of the TestUser record.

#include "capi/accessor.h"
#include "models/testuser.h"
#include "qvn_TestUsers.h"

// clang-format off
QVN_ACCESSOR(qvn_TestUser_GetAccessToken, const char*, TestUser, access_token_)
QVN_ACCESSOR_OPTIONAL(qvn_TestUser_GetAppAccessArray, qvnTestUserAppAccessArrayHandle, TestUser, has_app_access_array_, app_access_array_)
QVN_ACCESSOR_OPTIONAL(qvn_TestUser_GetZvAppAccessArray, qvnTestUserAppAccessArrayHandle, TestUser, has_zv_app_access_array_, zv_app_access_array_)
QVN_ACCESSOR(qvn_TestUser_GetFriendAccessToken, const char*, TestUser, friend_access_token_)
QVN_ACCESSOR_OPTIONAL(qvn_TestUser_GetFriendAppAccessArray, qvnTestUserAppAccessArrayHandle, TestUser, has_friend_app_access_array_, friend_app_access_array_)
QVN_ACCESSOR(qvn_TestUser_GetUserAlias, const char*, TestUser, user_alias_)
QVN_ACCESSOR(qvn_TestUser_GetUserZvid, qvnID, TestUser, user_zvid_)
QVN_ACCESSOR(qvn_TestUser_GetUserId, qvnID, TestUser, user_id_)
// clang-format on
