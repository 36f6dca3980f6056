// Accessors of the RoomInviteNotification record.

#include "capi/accessor.h"
#include "models/room.h"
#include "qvn_Rooms.h"

// clang-format off
QVN_ACCESSOR(qvn_RoomInviteNotification_GetID, qvnID, RoomInviteNotification, id_)
QVN_ACCESSOR(qvn_RoomInviteNotification_GetRoomID, qvnID, RoomInviteNotification, room_id_)
QVN_ACCESSOR(qvn_RoomInviteNotification_GetSenderID, qvnID, RoomInviteNotification, sender_id_)
QVN_ACCESSOR(qvn_RoomInviteNotification_GetSentTime, uint64_t, RoomInviteNotification, sent_time_)
// clang-format on
