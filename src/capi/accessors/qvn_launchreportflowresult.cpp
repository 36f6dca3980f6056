// Accessors of the LaunchReportFlowResult record.

#include "capi/accessor.h"
#include "models/launch.h"
#include "qvn_Launch.h"

// clang-format off
QVN_ACCESSOR(qvn_LaunchReportFlowResult_GetDidCancel, bool, LaunchReportFlowResult, did_cancel_)
QVN_ACCESSOR(qvn_LaunchReportFlowResult_GetUserReportId, qvnID, LaunchReportFlowResult, user_report_id_)
// clang-format on
