// Accessors of the CalApplicationProposed record.

#include "capi/accessor.h"
#include "models/cal.h"
#include "qvn_Applications.h"

// clang-format off
QVN_ACCESSOR(qvn_CalApplicationProposed_GetID, qvnID, CalApplicationProposed, id_)
// clang-format on
