// Accessors of the CalApplicationFinalized record.

#include "capi/accessor.h"
#include "models/cal.h"
#include "qvn_Applications.h"

// clang-format off
QVN_ACCESSOR(qvn_CalApplicationFinalized_GetCountdownMS, int32_t, CalApplicationFinalized, countdown_ms_)
QVN_ACCESSOR(qvn_CalApplicationFinalized_GetID, qvnID, CalApplicationFinalized, id_)
QVN_ACCESSOR(qvn_CalApplicationFinalized_GetLaunchDetails, const char*, CalApplicationFinalized, launch_details_)
// clang-format on
