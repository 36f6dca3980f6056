// Accessors of the CloudStorageUpdateResponse record.

#include "capi/accessor.h"
#include "models/cloudstorage.h"
#include "qvn_CloudStorage.h"

// clang-format off
QVN_ACCESSOR(qvn_CloudStorageUpdateResponse_GetBucket, const char*, CloudStorageUpdateResponse, bucket_)
QVN_ACCESSOR(qvn_CloudStorageUpdateResponse_GetKey, const char*, CloudStorageUpdateResponse, key_)
QVN_ACCESSOR(qvn_CloudStorageUpdateResponse_GetStatus, qvnCloudStorageUpdateStatus, CloudStorageUpdateResponse, status_)
QVN_ACCESSOR(qvn_CloudStorageUpdateResponse_GetVersionHandle, const char*, CloudStorageUpdateResponse, version_handle_)
// clang-format on
