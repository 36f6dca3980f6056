// Accessors of the LaunchUnblockFlowResult record.

#include "capi/accessor.h"
#include "models/launch.h"
#include "qvn_Launch.h"

// clang-format off
QVN_ACCESSOR(qvn_LaunchUnblockFlowResult_GetDidCancel, bool, LaunchUnblockFlowResult, did_cancel_)
QVN_ACCESSOR(qvn_LaunchUnblockFlowResult_GetDidUnblock, bool, LaunchUnblockFlowResult, did_unblock_)
// clang-format on
