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

/* Requests. Each returns at once with the id of its request (0 when nothing was queued) and
 * posts at most one message of the type named in its comment later, with that id; a failure
 * arrives as an error message of the same type. An ID argument of 0 logs "<export>: <argument>
 * was zero, which is not a valid ID, ignoring request", an enumeration's unknown value logs
 * "<export>: got an invalid enum value for <argument>, ignoring request", a null text that must
 * be given logs "<export>: <argument> was null, ignoring request"; each returns 0. Texts and
 * options records are copied before the export returns. Where the comment says that no back end
 * answers, the request id is never answered. */

/* The older id-only set: no back end answers these. Answers would be qvnMessage_AssetFile_Download
 * (AssetFileDownloadResult), qvnMessage_AssetFile_DownloadCancel (AssetFileDownloadCancelResult),
 * qvnMessage_AssetFile_Delete (AssetFileDeleteResult) and qvnMessage_AssetFile_Status
 * (AssetDetails). */
QVN_EXPORT qvnRequest qvn_AssetFile_Download(qvnID assetFileID);
QVN_EXPORT qvnRequest qvn_AssetFile_DownloadCancel(qvnID assetFileID);
QVN_EXPORT qvnRequest qvn_AssetFile_Delete(qvnID assetFileID);
QVN_EXPORT qvnRequest qvn_AssetFile_Status(qvnID assetFileID);

/* Download, cancel, delete and status by asset-file id or by file name, and the list of asset
 * files. The platform's local runtime service answers them; the standalone back end does not.
 * Download progress arrives as qvnMessage_Notification_AssetFile_DownloadUpdate. Answers:
 * qvnMessage_AssetFile_DownloadById / _DownloadByName (AssetFileDownloadResult),
 * qvnMessage_AssetFile_DownloadCancelById / _DownloadCancelByName
 * (AssetFileDownloadCancelResult), qvnMessage_AssetFile_DeleteById / _DeleteByName
 * (AssetFileDeleteResult), qvnMessage_AssetFile_StatusById / _StatusByName (AssetDetails),
 * qvnMessage_AssetFile_GetList (AssetDetailsArray). */
QVN_EXPORT qvnRequest qvn_AssetFile_DownloadById(qvnID assetFileID);
QVN_EXPORT qvnRequest qvn_AssetFile_DownloadCancelById(qvnID assetFileID);
QVN_EXPORT qvnRequest qvn_AssetFile_DeleteById(qvnID assetFileID);
QVN_EXPORT qvnRequest qvn_AssetFile_StatusById(qvnID assetFileID);
QVN_EXPORT qvnRequest qvn_AssetFile_DownloadByName(const char* assetFileName);
QVN_EXPORT qvnRequest qvn_AssetFile_DownloadCancelByName(const char* assetFileName);
QVN_EXPORT qvnRequest qvn_AssetFile_DeleteByName(const char* assetFileName);
QVN_EXPORT qvnRequest qvn_AssetFile_StatusByName(const char* assetFileName);
QVN_EXPORT qvnRequest qvn_AssetFile_GetList(void);

/* The current language pack, and switching to the pack of a language tag. The standalone back
 * end does not answer. Answers: qvnMessage_LanguagePack_GetCurrent (AssetDetails),
 * qvnMessage_LanguagePack_SetCurrent (AssetFileDownloadResult). */
QVN_EXPORT qvnRequest qvn_LanguagePack_GetCurrent(void);
QVN_EXPORT qvnRequest qvn_LanguagePack_SetCurrent(const char* tag);

#endif /* QVN_ASSETFILES_H */
