// Accessors of the CloudStorageMetadataArray record.

#include "capi/accessor.h"
#include "models/cloudstorage.h"
#include "qvn_CloudStorage.h"

// clang-format off
QVN_ACCESSOR_ELEMENT(qvn_CloudStorageMetadataArray_GetElement, qvnCloudStorageMetadataHandle, CloudStorageMetadataArray, data_, size_t)
QVN_ACCESSOR(qvn_CloudStorageMetadataArray_GetNextUrl, const char*, CloudStorageMetadataArray, next_)
QVN_ACCESSOR_SIZE(qvn_CloudStorageMetadataArray_GetSize, size_t, CloudStorageMetadataArray, data_)
QVN_ACCESSOR_NOT_EMPTY(qvn_CloudStorageMetadataArray_HasNextPage, CloudStorageMetadataArray, next_)
// clang-format on
