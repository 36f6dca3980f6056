// Accessors of the LivestreamingApplicationStatus record.

#include "capi/accessor.h"
#include "models/livestreaming.h"
#include "qvn_Livestreaming.h"

// clang-format off
QVN_ACCESSOR(qvn_LivestreamingApplicationStatus_GetStreamingEnabled, bool, LivestreamingApplicationStatus, streaming_enabled_)
// clang-format on
