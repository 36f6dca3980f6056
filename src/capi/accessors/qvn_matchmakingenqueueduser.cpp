// Accessors of the MatchmakingEnqueuedUser record.

#include "capi/accessor.h"
#include "models/room.h"
#include "qvn_Matchmaking.h"

// clang-format off
QVN_ACCESSOR_OPTIONAL(qvn_MatchmakingEnqueuedUser_GetCustomData, qvnDataStoreHandle, MatchmakingEnqueuedUser, has_custom_data_, custom_data_)
QVN_ACCESSOR_OPTIONAL(qvn_MatchmakingEnqueuedUser_GetUser, qvnUserHandle, MatchmakingEnqueuedUser, has_user_, user_)
QVN_ACCESSOR_ELEMENT(qvn_MatchmakingEnqueuedUser_GetAdditionalUserID, qvnID, MatchmakingEnqueuedUser, additional_user_ids_, uint32_t)
QVN_ACCESSOR_SIZE(qvn_MatchmakingEnqueuedUser_GetAdditionalUserIDsSize, uint32_t, MatchmakingEnqueuedUser, additional_user_ids_)
// clang-format on
