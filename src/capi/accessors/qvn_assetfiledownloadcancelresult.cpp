// Accessors of the AssetFileDownloadCancelResult record.

#include "capi/accessor.h"
#include "models/assetfile.h"
#include "qvn_AssetFiles.h"

// clang-format off
QVN_ACCESSOR(qvn_AssetFileDownloadCancelResult_GetAssetFileId, qvnID, AssetFileDownloadCancelResult, asset_file_id_)
QVN_ACCESSOR(qvn_AssetFileDownloadCancelResult_GetAssetId, qvnID, AssetFileDownloadCancelResult, asset_id_)
QVN_ACCESSOR(qvn_AssetFileDownloadCancelResult_GetFilepath, const char*, AssetFileDownloadCancelResult, filepath_)
QVN_ACCESSOR(qvn_AssetFileDownloadCancelResult_GetSuccess, bool, AssetFileDownloadCancelResult, success_)
// clang-format on
