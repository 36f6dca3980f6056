// Accessors of the CloudStorageMetadata record.

#include "capi/accessor.h"
#include "models/cloudstorage.h"
#include "qvn_CloudStorage.h"

// clang-format off
QVN_ACCESSOR(qvn_CloudStorageMetadata_GetBucket, const char*, CloudStorageMetadata, bucket_)
QVN_ACCESSOR(qvn_CloudStorageMetadata_GetCounter, int64_t, CloudStorageMetadata, counter_)
QVN_ACCESSOR(qvn_CloudStorageMetadata_GetDataSize, uint32_t, CloudStorageMetadata, data_size_)
QVN_ACCESSOR(qvn_CloudStorageMetadata_GetExtraData, const char*, CloudStorageMetadata, extra_data_)
QVN_ACCESSOR(qvn_CloudStorageMetadata_GetKey, const char*, CloudStorageMetadata, key_)
QVN_ACCESSOR(qvn_CloudStorageMetadata_GetSaveTime, uint64_t, CloudStorageMetadata, save_time_)
QVN_ACCESSOR(qvn_CloudStorageMetadata_GetStatus, qvnCloudStorageDataStatus, CloudStorageMetadata, status_)
QVN_ACCESSOR(qvn_CloudStorageMetadata_GetVersionHandle, const char*, CloudStorageMetadata, version_handle_)
// clang-format on
