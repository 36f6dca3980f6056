// Accessors of the AssetFileDeleteResult record.

#include "capi/accessor.h"
#include "models/assetfile.h"
#include "qvn_AssetFiles.h"

// clang-format off
QVN_ACCESSOR(qvn_AssetFileDeleteResult_GetAssetFileId, qvnID, AssetFileDeleteResult, asset_file_id_)
QVN_ACCESSOR(qvn_AssetFileDeleteResult_GetAssetId, qvnID, AssetFileDeleteResult, asset_id_)
QVN_ACCESSOR(qvn_AssetFileDeleteResult_GetFilepath, const char*, AssetFileDeleteResult, filepath_)
QVN_ACCESSOR(qvn_AssetFileDeleteResult_GetSuccess, bool, AssetFileDeleteResult, success_)
// clang-format on
