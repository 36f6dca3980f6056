// Accessors of the TeamArray record.

#include "capi/accessor.h"
#include "models/room.h"
#include "qvn_Rooms.h"

// clang-format off
QVN_ACCESSOR_ELEMENT(qvn_TeamArray_GetElement, qvnTeamHandle, TeamArray, data_, size_t)
QVN_ACCESSOR_SIZE(qvn_TeamArray_GetSize, size_t, TeamArray, data_)
// clang-format on
