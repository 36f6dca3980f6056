// Accessors of the ShareMediaResult record.

#include "capi/accessor.h"
#include "models/launch.h"
#include "qvn_System.h"

// clang-format off
QVN_ACCESSOR(qvn_ShareMediaResult_GetStatus, qvnShareMediaStatus, ShareMediaResult, status_)
// clang-format on
