// Accessors of the AssetDetailsArray record.

#include "capi/accessor.h"
#include "models/assetfile.h"
#include "qvn_AssetFiles.h"

// clang-format off
QVN_ACCESSOR_ELEMENT(qvn_AssetDetailsArray_GetElement, qvnAssetDetailsHandle, AssetDetailsArray, data_, size_t)
QVN_ACCESSOR_SIZE(qvn_AssetDetailsArray_GetSize, size_t, AssetDetailsArray, data_)
// clang-format on
