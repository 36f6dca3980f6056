// Accessors of the Application record.

#include "capi/accessor.h"
#include "models/room.h"
#include "qvn_Applications.h"

// clang-format off
QVN_ACCESSOR(qvn_Application_GetID, qvnID, Application, id_)
// clang-format on
