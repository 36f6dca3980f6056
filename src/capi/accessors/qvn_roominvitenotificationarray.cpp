// Accessors of the RoomInviteNotificationArray record.

#include "capi/accessor.h"
#include "models/room.h"
#include "qvn_Rooms.h"

// clang-format off
QVN_ACCESSOR_ELEMENT(qvn_RoomInviteNotificationArray_GetElement, qvnRoomInviteNotificationHandle, RoomInviteNotificationArray, data_, size_t)
QVN_ACCESSOR_SIZE(qvn_RoomInviteNotificationArray_GetSize, size_t, RoomInviteNotificationArray, data_)
QVN_ACCESSOR(qvn_RoomInviteNotificationArray_GetNextUrl, const char*, RoomInviteNotificationArray, next_)
QVN_ACCESSOR_NOT_EMPTY(qvn_RoomInviteNotificationArray_HasNextPage, RoomInviteNotificationArray, next_)
// clang-format on
