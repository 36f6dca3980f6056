// Accessors of the LivestreamingStatus record.

#include "capi/accessor.h"
#include "models/livestreaming.h"
#include "qvn_Livestreaming.h"

// clang-format off
QVN_ACCESSOR(qvn_LivestreamingStatus_GetCommentsVisible, bool, LivestreamingStatus, comments_visible_)
QVN_ACCESSOR(qvn_LivestreamingStatus_GetIsPaused, bool, LivestreamingStatus, is_paused_)
QVN_ACCESSOR(qvn_LivestreamingStatus_GetLivestreamingEnabled, bool, LivestreamingStatus, livestreaming_enabled_)
QVN_ACCESSOR(qvn_LivestreamingStatus_GetLivestreamingType, int32_t, LivestreamingStatus, livestreaming_type_)
QVN_ACCESSOR(qvn_LivestreamingStatus_GetMicEnabled, bool, LivestreamingStatus, mic_enabled_)
// clang-format on
