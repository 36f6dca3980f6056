// Accessors of the LaunchBlockFlowResult record.

#include "capi/accessor.h"
#include "models/launch.h"
#include "qvn_Launch.h"

// clang-format off
QVN_ACCESSOR(qvn_LaunchBlockFlowResult_GetDidBlock, bool, LaunchBlockFlowResult, did_block_)
QVN_ACCESSOR(qvn_LaunchBlockFlowResult_GetDidCancel, bool, LaunchBlockFlowResult, did_cancel_)
// clang-format on
