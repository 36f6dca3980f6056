// Accessors of the LivestreamingVideoStats record.

#include "capi/accessor.h"
#include "models/livestreaming.h"
#include "qvn_Livestreaming.h"

// clang-format off
QVN_ACCESSOR(qvn_LivestreamingVideoStats_GetCommentCount, int32_t, LivestreamingVideoStats, comment_count_)
QVN_ACCESSOR(qvn_LivestreamingVideoStats_GetReactionCount, int32_t, LivestreamingVideoStats, reaction_count_)
QVN_ACCESSOR(qvn_LivestreamingVideoStats_GetTotalViews, const char*, LivestreamingVideoStats, total_views_)
// clang-format on
