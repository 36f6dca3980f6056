// Accessors of the UserAndRoomArray record.

#include "capi/accessor.h"
#include "models/room.h"
#include "qvn_Users.h"

// clang-format off
QVN_ACCESSOR_ELEMENT(qvn_UserAndRoomArray_GetElement, qvnUserAndRoomHandle, UserAndRoomArray, data_, size_t)
QVN_ACCESSOR_SIZE(qvn_UserAndRoomArray_GetSize, size_t, UserAndRoomArray, data_)
QVN_ACCESSOR(qvn_UserAndRoomArray_GetNextUrl, const char*, UserAndRoomArray, next_)
QVN_ACCESSOR_NOT_EMPTY(qvn_UserAndRoomArray_HasNextPage, UserAndRoomArray, next_)
// clang-format on
