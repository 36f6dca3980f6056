// Accessors of the HttpTransferUpdate record.

#include "capi/accessor.h"
#include "models/httptransferupdate.h"
#include "qvn_HttpTransfer.h"

// clang-format off
QVN_ACCESSOR(qvn_HttpTransferUpdate_GetBytes, const void*, HttpTransferUpdate, bytes_)
QVN_ACCESSOR(qvn_HttpTransferUpdate_GetID, uint64_t, HttpTransferUpdate, id_)
QVN_ACCESSOR_SIZE(qvn_HttpTransferUpdate_GetSize, size_t, HttpTransferUpdate, bytes_)
QVN_ACCESSOR(qvn_HttpTransferUpdate_IsCompleted, bool, HttpTransferUpdate, completed_)
// clang-format on
