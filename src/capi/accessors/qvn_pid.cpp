// Accessors of the Pid record.

#include "capi/accessor.h"
#include "models/appstatus.h"
#include "qvn_System.h"

// clang-format off
QVN_ACCESSOR(qvn_Pid_GetId, const char*, Pid, id_)
// clang-format on
