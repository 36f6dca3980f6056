// Accessors of the Destination record.

#include "capi/accessor.h"
#include "models/appstatus.h"
#include "qvn_Destinations.h"

// clang-format off
QVN_ACCESSOR(qvn_Destination_GetApiName, const char*, Destination, api_name_)
QVN_ACCESSOR(qvn_Destination_GetDeeplinkMessage, const char*, Destination, deeplink_message_)
QVN_ACCESSOR(qvn_Destination_GetDisplayName, const char*, Destination, display_name_)
// clang-format on
