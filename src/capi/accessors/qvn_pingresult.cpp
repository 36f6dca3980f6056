// Accessors of the PingResult record.

#include "capi/accessor.h"
#include "models/networking.h"
#include "qvn_Networking.h"

// clang-format off
QVN_ACCESSOR(qvn_PingResult_GetID, uint64_t, PingResult, id_)
QVN_ACCESSOR(qvn_PingResult_GetPingTimeUsec, int64_t, PingResult, ping_time_usec_)
QVN_ACCESSOR_EXPR(qvn_PingResult_IsTimeout, bool, PingResult, m.ping_time_usec_ <= 0)
// clang-format on
