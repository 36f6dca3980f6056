// Accessors of the Team record.

#include "capi/accessor.h"
#include "models/room.h"
#include "qvn_Rooms.h"

// clang-format off
QVN_ACCESSOR(qvn_Team_GetAssignedUsers, qvnUserArrayHandle, Team, assigned_users_)
QVN_ACCESSOR(qvn_Team_GetMaxUsers, int32_t, Team, max_users_)
QVN_ACCESSOR(qvn_Team_GetMinUsers, int32_t, Team, min_users_)
QVN_ACCESSOR(qvn_Team_GetName, const char*, Team, name_)
// clang-format on
