// Accessors of the AssetFileDownloadUpdate record.

#include "capi/accessor.h"
#include "models/assetfile.h"
#include "qvn_AssetFiles.h"

// clang-format off
QVN_ACCESSOR(qvn_AssetFileDownloadUpdate_GetAssetFileId, qvnID, AssetFileDownloadUpdate, asset_file_id_)
QVN_ACCESSOR(qvn_AssetFileDownloadUpdate_GetAssetId, qvnID, AssetFileDownloadUpdate, asset_id_)
QVN_ACCESSOR(qvn_AssetFileDownloadUpdate_GetBytesTotal, uint32_t, AssetFileDownloadUpdate, bytes_total_)
QVN_ACCESSOR(qvn_AssetFileDownloadUpdate_GetBytesTransferred, int32_t, AssetFileDownloadUpdate, bytes_transferred_)
QVN_ACCESSOR(qvn_AssetFileDownloadUpdate_GetCompleted, bool, AssetFileDownloadUpdate, completed_)
// clang-format on
