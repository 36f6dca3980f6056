// Accessors of the LeaderboardUpdateStatus record.

#include "capi/accessor.h"
#include "models/appstatus.h"
#include "qvn_Leaderboards.h"

// clang-format off
QVN_ACCESSOR(qvn_LeaderboardUpdateStatus_GetDidUpdate, bool, LeaderboardUpdateStatus, did_update_)
// clang-format on
