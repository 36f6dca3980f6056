// Accessors of the Application record.

#include "c_wrapper/accessor.h"
#include "models/room.h"
#include "qvn_Applications.h"

// clang-format off
QVN_ACCESSOR(qvn_Application_GetID, qvnID, Application, id_)
// clang-format on
