// Accessors of the CalApplicationSuggestion record.

#include "capi/accessor.h"
#include "models/cal.h"
#include "qvn_Applications.h"

// clang-format off
QVN_ACCESSOR(qvn_CalApplicationSuggestion_GetID, qvnID, CalApplicationSuggestion, id_)
QVN_ACCESSOR(qvn_CalApplicationSuggestion_GetSocialContext, const char*, CalApplicationSuggestion, social_context_)
// clang-format on
