/* Asset files: details, download progress and results, language packs. Every accessor takes the
 * handle of its record first and reads it without changing it; texts and handles it returns
 * belong to the message and stay valid until qvn_FreeMessage. A null handle logs "<export>: got
 * a null handle, returning a zero value" and returns the zero value given in the accessor's
 * comment (for an enumeration its _Unknown value). */
#ifndef QVN_ASSETFILES_H
#define QVN_ASSETFILES_H

#include "qvn_Handles.h"
#include "qvn_Types.h"

/* AssetDetails */

/* The asset's id ("asset_id"). Null handle: 0. */
QVN_EXPORT qvnID qvn_AssetDetails_GetAssetId(const qvnAssetDetailsHandle obj);

/* The kind of asset ("asset_type"). Null handle: null. */
QVN_EXPORT const char* qvn_AssetDetails_GetAssetType(const qvnAssetDetailsHandle obj);

/* The download status as the reply words it ("download_status"). Null handle: null. */
QVN_EXPORT const char* qvn_AssetDetails_GetDownloadStatus(const qvnAssetDetailsHandle obj);

/* Where the asset is stored ("filepath"). Null handle: null. */
QVN_EXPORT const char* qvn_AssetDetails_GetFilepath(const qvnAssetDetailsHandle obj);

/* The purchase status as the reply words it ("iap_status"). Null handle: null. */
QVN_EXPORT const char* qvn_AssetDetails_GetIapStatus(const qvnAssetDetailsHandle obj);

/* The language of a language-pack asset ("language"); null, without a log line, when the details
 * carry none. Null handle: null. */
QVN_EXPORT qvnLanguagePackInfoHandle qvn_AssetDetails_GetLanguage(const qvnAssetDetailsHandle obj);

/* The asset's metadata text ("metadata"). Null handle: null. */
QVN_EXPORT const char* qvn_AssetDetails_GetMetadata(const qvnAssetDetailsHandle obj);

/* AssetDetailsArray */

/* Element `index` of the list, in reply order. An index at or past the size logs
 * "qvn_AssetDetailsArray_GetElement: caught an std::exception: invalid vector<T> subscript" and
 * returns null. Null handle: null. */
QVN_EXPORT qvnAssetDetailsHandle
qvn_AssetDetailsArray_GetElement(const qvnAssetDetailsArrayHandle obj, size_t index);

/* The number of elements. Null handle: 0. */
QVN_EXPORT size_t qvn_AssetDetailsArray_GetSize(const qvnAssetDetailsArrayHandle obj);

/* AssetFileDeleteResult */

/* The asset file's id ("asset_file_id"). Null handle: 0. */
QVN_EXPORT qvnID qvn_AssetFileDeleteResult_GetAssetFileId(const qvnAssetFileDeleteResultHandle obj);

/* The asset's id ("asset_id"). Null handle: 0. */
QVN_EXPORT qvnID qvn_AssetFileDeleteResult_GetAssetId(const qvnAssetFileDeleteResultHandle obj);

/* The deleted file ("filepath"). Null handle: null. */
QVN_EXPORT const char* qvn_AssetFileDeleteResult_GetFilepath(
    const qvnAssetFileDeleteResultHandle obj);

/* Whether the file was deleted ("success"). Null handle: false. */
QVN_EXPORT bool qvn_AssetFileDeleteResult_GetSuccess(const qvnAssetFileDeleteResultHandle obj);

/* AssetFileDownloadCancelResult */

/* The asset file's id ("asset_file_id"). Null handle: 0. */
QVN_EXPORT qvnID
qvn_AssetFileDownloadCancelResult_GetAssetFileId(const qvnAssetFileDownloadCancelResultHandle obj);

/* The asset's id ("asset_id"). Null handle: 0. */
QVN_EXPORT qvnID
qvn_AssetFileDownloadCancelResult_GetAssetId(const qvnAssetFileDownloadCancelResultHandle obj);

/* The file of the cancelled download ("filepath"). Null handle: null. */
QVN_EXPORT const char* qvn_AssetFileDownloadCancelResult_GetFilepath(
    const qvnAssetFileDownloadCancelResultHandle obj);

/* Whether the download was cancelled ("success"). Null handle: false. */
QVN_EXPORT bool qvn_AssetFileDownloadCancelResult_GetSuccess(
    const qvnAssetFileDownloadCancelResultHandle obj);

/* AssetFileDownloadResult */

/* The asset's id ("asset_id"). Null handle: 0. */
QVN_EXPORT qvnID qvn_AssetFileDownloadResult_GetAssetId(const qvnAssetFileDownloadResultHandle obj);

/* Where the download is stored ("filepath"). Null handle: null. */
QVN_EXPORT const char* qvn_AssetFileDownloadResult_GetFilepath(
    const qvnAssetFileDownloadResultHandle obj);

/* AssetFileDownloadUpdate */

/* The asset file's id ("asset_file_id"). Null handle: 0. */
QVN_EXPORT qvnID
qvn_AssetFileDownloadUpdate_GetAssetFileId(const qvnAssetFileDownloadUpdateHandle obj);

/* The asset's id ("asset_id"). Null handle: 0. */
QVN_EXPORT qvnID qvn_AssetFileDownloadUpdate_GetAssetId(const qvnAssetFileDownloadUpdateHandle obj);

/* The size of the download in bytes ("bytes_total"). Null handle: 0. */
QVN_EXPORT uint32_t
qvn_AssetFileDownloadUpdate_GetBytesTotal(const qvnAssetFileDownloadUpdateHandle obj);

/* The bytes downloaded so far, signed ("bytes_transferred"). Null handle: 0. */
QVN_EXPORT int32_t
qvn_AssetFileDownloadUpdate_GetBytesTransferred(const qvnAssetFileDownloadUpdateHandle obj);

/* Whether the download has finished ("completed"). Null handle: false. */
QVN_EXPORT bool qvn_AssetFileDownloadUpdate_GetCompleted(
    const qvnAssetFileDownloadUpdateHandle obj);

/* LanguagePackInfo */

/* The language's English name ("english_name"). Null handle: null. */
QVN_EXPORT const char* qvn_LanguagePackInfo_GetEnglishName(const qvnLanguagePackInfoHandle obj);

/* The language's own name for itself ("native_name"). Null handle: null. */
QVN_EXPORT const char* qvn_LanguagePackInfo_GetNativeName(const qvnLanguagePackInfoHandle obj);

/* The language tag ("tag"). Null handle: null. */
QVN_EXPORT const char* qvn_LanguagePackInfo_GetTag(const qvnLanguagePackInfoHandle obj);

#endif /* QVN_ASSETFILES_H */
