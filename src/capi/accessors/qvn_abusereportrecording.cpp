// Accessors of the AbuseReportRecording record.

#include "capi/accessor.h"
#include "models/launch.h"
#include "qvn_AbuseReports.h"

// clang-format off
QVN_ACCESSOR(qvn_AbuseReportRecording_GetRecordingUuid, const char*, AbuseReportRecording, recording_uuid_)
// clang-format on
