// Accessors of the SdkAccount record.

#include "capi/accessor.h"
#include "models/user.h"
#include "qvn_Users.h"

// clang-format off
QVN_ACCESSOR(qvn_SdkAccount_GetAccountType, qvnSdkAccountType, SdkAccount, account_type_)
QVN_ACCESSOR(qvn_SdkAccount_GetUserId, qvnID, SdkAccount, user_id_)
// clang-format on
