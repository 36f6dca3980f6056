// Accessors of the UserProof record.

#include "capi/accessor.h"
#include "models/user.h"
#include "qvn_Users.h"

// clang-format off
QVN_ACCESSOR(qvn_UserProof_GetNonce, const char*, UserProof, nonce_)
// clang-format on
