// Accessors of the User record.

#include "capi/accessor.h"
#include "models/user.h"
#include "qvn_Users.h"

// clang-format off
QVN_ACCESSOR(qvn_User_GetID, qvnID, User, id_)
QVN_ACCESSOR(qvn_User_GetImageUrl, const char*, User, profile_url_)
QVN_ACCESSOR_EXPR(qvn_User_GetInviteToken, const char*, User, m.token_.empty() ? nullptr : m.token_.c_str())
QVN_ACCESSOR(qvn_User_GetQuivenID, const char*, User, alias_)
QVN_ACCESSOR(qvn_User_GetPresence, const char*, User, presence_)
QVN_ACCESSOR(qvn_User_GetPresenceDeeplinkMessage, const char*, User, presence_deeplink_message_)
QVN_ACCESSOR(qvn_User_GetPresenceDestinationApiName, const char*, User, presence_destination_api_name_)
QVN_ACCESSOR(qvn_User_GetPresenceStatus, qvnUserPresenceStatus, User, presence_status_)
QVN_ACCESSOR(qvn_User_GetSmallImageUrl, const char*, User, profile_url_small_)
// clang-format on
