// Accessors of the LaunchDetails record.

#include "capi/accessor.h"
#include "models/launch.h"
#include "qvn_Launch.h"

// clang-format off
QVN_ACCESSOR(qvn_LaunchDetails_GetDeeplinkMessage, const char*, LaunchDetails, deeplink_message_)
QVN_ACCESSOR(qvn_LaunchDetails_GetDestinationApiName, const char*, LaunchDetails, destination_api_name_)
QVN_ACCESSOR(qvn_LaunchDetails_GetLaunchSource, const char*, LaunchDetails, launch_source_)
QVN_ACCESSOR(qvn_LaunchDetails_GetRoomID, qvnID, LaunchDetails, room_id_)
QVN_ACCESSOR_OPTIONAL(qvn_LaunchDetails_GetUsers, qvnUserArrayHandle, LaunchDetails, has_users_, users_)
QVN_ACCESSOR(qvn_LaunchDetails_GetLaunchType, qvnLaunchType, LaunchDetails, launch_type_)
// clang-format on
