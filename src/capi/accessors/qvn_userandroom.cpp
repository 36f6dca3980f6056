// Accessors of the UserAndRoom record.

#include "capi/accessor.h"
#include "models/room.h"
#include "qvn_Users.h"

// clang-format off
QVN_ACCESSOR_OPTIONAL(qvn_UserAndRoom_GetRoom, qvnRoomHandle, UserAndRoom, has_room_, room_)
QVN_ACCESSOR(qvn_UserAndRoom_GetUser, qvnUserHandle, UserAndRoom, user_)
// clang-format on
