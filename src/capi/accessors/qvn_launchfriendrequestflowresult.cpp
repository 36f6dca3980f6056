// Accessors of the LaunchFriendRequestFlowResult record.

#include "capi/accessor.h"
#include "models/launch.h"
#include "qvn_Launch.h"

// clang-format off
QVN_ACCESSOR(qvn_LaunchFriendRequestFlowResult_GetDidCancel, bool, LaunchFriendRequestFlowResult, did_cancel_)
QVN_ACCESSOR(qvn_LaunchFriendRequestFlowResult_GetDidSendRequest, bool, LaunchFriendRequestFlowResult, did_send_request_)
// clang-format on
