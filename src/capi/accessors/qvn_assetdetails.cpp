// Accessors of the AssetDetails record.

#include "capi/accessor.h"
#include "models/assetfile.h"
#include "qvn_AssetFiles.h"

// clang-format off
QVN_ACCESSOR(qvn_AssetDetails_GetAssetId, qvnID, AssetDetails, asset_id_)
QVN_ACCESSOR(qvn_AssetDetails_GetAssetType, const char*, AssetDetails, asset_type_)
QVN_ACCESSOR(qvn_AssetDetails_GetDownloadStatus, const char*, AssetDetails, download_status_)
QVN_ACCESSOR(qvn_AssetDetails_GetFilepath, const char*, AssetDetails, filepath_)
QVN_ACCESSOR(qvn_AssetDetails_GetIapStatus, const char*, AssetDetails, iap_status_)
QVN_ACCESSOR_OPTIONAL(qvn_AssetDetails_GetLanguage, qvnLanguagePackInfoHandle, AssetDetails, has_language_, language_)
QVN_ACCESSOR(qvn_AssetDetails_GetMetadata, const char*, AssetDetails, metadata_)
// clang-format on
