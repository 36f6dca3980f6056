// The request exports of asset files and language packs.

#include <string>

#include "capi/capi_support.h"
#include "features/platformrequests/platformrequests.h"
#include "qvn_AssetFiles.h"

using namespace QVN::Platform;

// Turns host calls on asset files and language packs into platform requests. An export with an
// argument first checks it as an ID or a text; QVN_SUBMIT then runs a lambda that builds the
// request and gives the host a qvnRequest for it. The lambdas capture arguments by reference, so
// building must finish before the export returns. No state is kept here between calls.
QVN_EXPORT qvnRequest qvn_AssetFile_Download(qvnID assetFileID) {
    QVN_CHECK_ID(assetFileID);
    return QVN_SUBMIT([&] { return MakeAssetFileDownloadRequest(assetFileID); });
}

QVN_EXPORT qvnRequest qvn_AssetFile_DownloadCancel(qvnID assetFileID) {
    QVN_CHECK_ID(assetFileID);
    return QVN_SUBMIT([&] { return MakeAssetFileDownloadCancelRequest(assetFileID); });
}

QVN_EXPORT qvnRequest qvn_AssetFile_Delete(qvnID assetFileID) {
    QVN_CHECK_ID(assetFileID);
    return QVN_SUBMIT([&] { return MakeAssetFileDeleteRequest(assetFileID); });
}

QVN_EXPORT qvnRequest qvn_AssetFile_Status(qvnID assetFileID) {
    QVN_CHECK_ID(assetFileID);
    return QVN_SUBMIT([&] { return MakeAssetFileStatusRequest(assetFileID); });
}

// The ById exports have builders of their own and do not forward to the exports without the
// suffix, even though both take the same ID. A change to one set therefore does not reach the
// other.
QVN_EXPORT qvnRequest qvn_AssetFile_DownloadById(qvnID assetFileID) {
    QVN_CHECK_ID(assetFileID);
    return QVN_SUBMIT([&] { return MakeAssetFileDownloadByIdRequest(assetFileID); });
}

QVN_EXPORT qvnRequest qvn_AssetFile_DownloadCancelById(qvnID assetFileID) {
    QVN_CHECK_ID(assetFileID);
    return QVN_SUBMIT([&] { return MakeAssetFileDownloadCancelByIdRequest(assetFileID); });
}

QVN_EXPORT qvnRequest qvn_AssetFile_DeleteById(qvnID assetFileID) {
    QVN_CHECK_ID(assetFileID);
    return QVN_SUBMIT([&] { return MakeAssetFileDeleteByIdRequest(assetFileID); });
}

QVN_EXPORT qvnRequest qvn_AssetFile_StatusById(qvnID assetFileID) {
    QVN_CHECK_ID(assetFileID);
    return QVN_SUBMIT([&] { return MakeAssetFileStatusByIdRequest(assetFileID); });
}

// The ByName exports identify the file by text, so they use the text check in place of the ID
// check. The name is not looked up here.
QVN_EXPORT qvnRequest qvn_AssetFile_DownloadByName(const char* assetFileName) {
    QVN_CHECK_TEXT(assetFileName);
    return QVN_SUBMIT([&] { return MakeAssetFileDownloadByNameRequest(assetFileName); });
}

QVN_EXPORT qvnRequest qvn_AssetFile_DownloadCancelByName(const char* assetFileName) {
    QVN_CHECK_TEXT(assetFileName);
    return QVN_SUBMIT([&] { return MakeAssetFileDownloadCancelByNameRequest(assetFileName); });
}

QVN_EXPORT qvnRequest qvn_AssetFile_DeleteByName(const char* assetFileName) {
    QVN_CHECK_TEXT(assetFileName);
    return QVN_SUBMIT([&] { return MakeAssetFileDeleteByNameRequest(assetFileName); });
}

QVN_EXPORT qvnRequest qvn_AssetFile_StatusByName(const char* assetFileName) {
    QVN_CHECK_TEXT(assetFileName);
    return QVN_SUBMIT([&] { return MakeAssetFileStatusByNameRequest(assetFileName); });
}

QVN_EXPORT qvnRequest qvn_AssetFile_GetList(void) {
    return QVN_SUBMIT([] { return MakeAssetFileListRequest(); });
}

QVN_EXPORT qvnRequest qvn_LanguagePack_GetCurrent(void) {
    return QVN_SUBMIT([] { return MakeLanguagePackGetCurrentRequest(); });
}

// The tag is checked only as a text argument. Whether it names a language pack that can be used is
// left to the request.
QVN_EXPORT qvnRequest qvn_LanguagePack_SetCurrent(const char* tag) {
    QVN_CHECK_TEXT(tag);
    return QVN_SUBMIT([&] { return MakeLanguagePackSetCurrentRequest(tag); });
}
