// Accessors of the LinkedAccount record.

#include "capi/accessor.h"
#include "models/user.h"
#include "qvn_LinkedAccounts.h"

// clang-format off
QVN_ACCESSOR(qvn_LinkedAccount_GetAccessToken, const char*, LinkedAccount, access_token_)
QVN_ACCESSOR(qvn_LinkedAccount_GetServiceProvider, qvnServiceProvider, LinkedAccount, service_provider_)
QVN_ACCESSOR(qvn_LinkedAccount_GetUserId, const char*, LinkedAccount, user_id_)
// clang-format on
