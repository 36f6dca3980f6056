// Accessors of the CloudStorageConflictMetadata record.

#include "capi/accessor.h"
#include "models/cloudstorage.h"
#include "qvn_CloudStorage.h"

// clang-format off
QVN_ACCESSOR(qvn_CloudStorageConflictMetadata_GetLocal, qvnCloudStorageMetadataHandle, CloudStorageConflictMetadata, local_)
QVN_ACCESSOR(qvn_CloudStorageConflictMetadata_GetRemote, qvnCloudStorageMetadataHandle, CloudStorageConflictMetadata, remote_)
// clang-format on
