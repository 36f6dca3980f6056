// Accessors of the SystemVoipState record.

#include "capi/accessor.h"
#include "models/systemstate.h"
#include "qvn_System.h"

// clang-format off
QVN_ACCESSOR(qvn_SystemVoipState_GetMicrophoneMuted, qvnVoipMuteState, SystemVoipState, microphone_muted_)
QVN_ACCESSOR(qvn_SystemVoipState_GetStatus, qvnSystemVoipStatus, SystemVoipState, status_)
// clang-format on
