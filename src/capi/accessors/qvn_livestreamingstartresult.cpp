// Accessors of the LivestreamingStartResult record.

#include "capi/accessor.h"
#include "models/livestreaming.h"
#include "qvn_Livestreaming.h"

// clang-format off
QVN_ACCESSOR(qvn_LivestreamingStartResult_GetStreamingResult, qvnLivestreamingStartStatus, LivestreamingStartResult, streaming_result_)
// clang-format on
