// Accessors of the CloudStorageData record.

#include "capi/accessor.h"
#include "models/cloudstoragedata.h"
#include "qvn_CloudStorage.h"

// clang-format off
QVN_ACCESSOR(qvn_CloudStorageData_GetBucket, const char*, CloudStorageData, bucket_)
QVN_ACCESSOR(qvn_CloudStorageData_GetData, const void*, CloudStorageData, data_)
QVN_ACCESSOR_SIZE(qvn_CloudStorageData_GetDataSize, uint32_t, CloudStorageData, data_)
QVN_ACCESSOR(qvn_CloudStorageData_GetKey, const char*, CloudStorageData, key_)
// clang-format on
