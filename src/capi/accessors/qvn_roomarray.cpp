// Accessors of the RoomArray record.

#include "capi/accessor.h"
#include "models/room.h"
#include "qvn_Rooms.h"

// clang-format off
QVN_ACCESSOR_ELEMENT(qvn_RoomArray_GetElement, qvnRoomHandle, RoomArray, data_, size_t)
QVN_ACCESSOR_SIZE(qvn_RoomArray_GetSize, size_t, RoomArray, data_)
QVN_ACCESSOR(qvn_RoomArray_GetNextUrl, const char*, RoomArray, next_)
QVN_ACCESSOR_NOT_EMPTY(qvn_RoomArray_HasNextPage, RoomArray, next_)
// clang-format on
