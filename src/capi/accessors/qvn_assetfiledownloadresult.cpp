// Accessors of the AssetFileDownloadResult record.

#include "capi/accessor.h"
#include "models/assetfile.h"
#include "qvn_AssetFiles.h"

// clang-format off
QVN_ACCESSOR(qvn_AssetFileDownloadResult_GetAssetId, qvnID, AssetFileDownloadResult, asset_id_)
QVN_ACCESSOR(qvn_AssetFileDownloadResult_GetFilepath, const char*, AssetFileDownloadResult, filepath_)
// clang-format on
