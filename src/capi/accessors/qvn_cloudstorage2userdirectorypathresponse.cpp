// Accessors of the CloudStorage2UserDirectoryPathResponse record.

#include "capi/accessor.h"
#include "models/cloudstoragedata.h"
#include "qvn_CloudStorage.h"

// clang-format off
QVN_ACCESSOR(qvn_CloudStorage2UserDirectoryPathResponse_GetPath, const char*, CloudStorage2UserDirectoryPathResponse, path_)
// clang-format on
