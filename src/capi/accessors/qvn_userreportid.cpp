// Accessors of the UserReportID record.

#include "capi/accessor.h"
#include "models/launch.h"
#include "qvn_Users.h"

// clang-format off
QVN_ACCESSOR(qvn_UserReportID_GetDidCancel, bool, UserReportID, did_cancel_)
QVN_ACCESSOR(qvn_UserReportID_GetID, qvnID, UserReportID, user_report_id_)
// clang-format on
