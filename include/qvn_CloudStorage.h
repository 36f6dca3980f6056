/* Cloud storage: descriptions of stored blobs, loaded data and update results. Every accessor
 * takes the handle of its record first and reads it without changing it; texts and handles it
 * returns belong to the message and stay valid until qvn_FreeMessage. A null handle logs
 * "<export>: got a null handle, returning a zero value" and returns the zero value given in the
 * accessor's comment (for an enumeration its _Unknown value). */
#ifndef QVN_CLOUDSTORAGE_H
#define QVN_CLOUDSTORAGE_H

#include "qvn_Enums.h"
#include "qvn_Handles.h"
#include "qvn_Types.h"

/* CloudStorage2UserDirectoryPathResponse */

/* The directory of the user's files. Null handle: null. */
QVN_EXPORT const char* qvn_CloudStorage2UserDirectoryPathResponse_GetPath(
    const qvnCloudStorage2UserDirectoryPathResponseHandle obj);

/* CloudStorageConflictMetadata */

/* The local description ("local"); the same address as `obj`. Null handle: null. */
QVN_EXPORT qvnCloudStorageMetadataHandle
qvn_CloudStorageConflictMetadata_GetLocal(const qvnCloudStorageConflictMetadataHandle obj);

/* The remote description ("remote"). Null handle: null. */
QVN_EXPORT qvnCloudStorageMetadataHandle
qvn_CloudStorageConflictMetadata_GetRemote(const qvnCloudStorageConflictMetadataHandle obj);

/* CloudStorageData */

/* The bucket the data was loaded from. Null handle: null. */
QVN_EXPORT const char* qvn_CloudStorageData_GetBucket(const qvnCloudStorageDataHandle obj);

/* The loaded bytes, qvn_CloudStorageData_GetDataSize of them (zero bytes included, no
 * terminating zero). Null handle: null. */
QVN_EXPORT const void* qvn_CloudStorageData_GetData(const qvnCloudStorageDataHandle obj);

/* The number of loaded bytes. Null handle: 0. */
QVN_EXPORT uint32_t qvn_CloudStorageData_GetDataSize(const qvnCloudStorageDataHandle obj);

/* The key the data was loaded from. Null handle: null. */
QVN_EXPORT const char* qvn_CloudStorageData_GetKey(const qvnCloudStorageDataHandle obj);

/* CloudStorageMetadata */

/* The bucket ("bucket"). Null handle: null. */
QVN_EXPORT const char* qvn_CloudStorageMetadata_GetBucket(const qvnCloudStorageMetadataHandle obj);

/* The blob's counter ("counter"). Null handle: 0. */
QVN_EXPORT int64_t qvn_CloudStorageMetadata_GetCounter(const qvnCloudStorageMetadataHandle obj);

/* The blob's size in bytes ("data_size"). Null handle: 0. */
QVN_EXPORT uint32_t qvn_CloudStorageMetadata_GetDataSize(const qvnCloudStorageMetadataHandle obj);

/* The caller's extra text ("extra_data"). Null handle: null. */
QVN_EXPORT const char* qvn_CloudStorageMetadata_GetExtraData(
    const qvnCloudStorageMetadataHandle obj);

/* The key ("key"). Null handle: null. */
QVN_EXPORT const char* qvn_CloudStorageMetadata_GetKey(const qvnCloudStorageMetadataHandle obj);

/* When the blob was saved ("save_time"). Null handle: 0. */
QVN_EXPORT uint64_t qvn_CloudStorageMetadata_GetSaveTime(const qvnCloudStorageMetadataHandle obj);

/* How the local and the remote copy compare ("status"). Null handle:
 * qvnCloudStorageDataStatus_Unknown. */
QVN_EXPORT qvnCloudStorageDataStatus
qvn_CloudStorageMetadata_GetStatus(const qvnCloudStorageMetadataHandle obj);

/* The handle of this version ("version_handle"). Null handle: null. */
QVN_EXPORT const char* qvn_CloudStorageMetadata_GetVersionHandle(
    const qvnCloudStorageMetadataHandle obj);

/* CloudStorageMetadataArray */

/* Element `index` of the list, in reply order. An index at or past the size logs
 * "qvn_CloudStorageMetadataArray_GetElement: caught an std::exception: invalid vector<T>
 * subscript" and returns null. Null handle: null. */
QVN_EXPORT qvnCloudStorageMetadataHandle qvn_CloudStorageMetadataArray_GetElement(
    const qvnCloudStorageMetadataArrayHandle obj, size_t index);

/* The next-page URL ("" when there is no next page). Null handle: null. */
QVN_EXPORT const char* qvn_CloudStorageMetadataArray_GetNextUrl(
    const qvnCloudStorageMetadataArrayHandle obj);

/* The number of elements. Null handle: 0. */
QVN_EXPORT size_t
qvn_CloudStorageMetadataArray_GetSize(const qvnCloudStorageMetadataArrayHandle obj);

/* Whether the next-page URL is not empty. Null handle: false. */
QVN_EXPORT bool qvn_CloudStorageMetadataArray_HasNextPage(
    const qvnCloudStorageMetadataArrayHandle obj);

/* CloudStorageUpdateResponse */

/* The bucket ("bucket"). Null handle: null. */
QVN_EXPORT const char* qvn_CloudStorageUpdateResponse_GetBucket(
    const qvnCloudStorageUpdateResponseHandle obj);

/* The key ("key"). Null handle: null. */
QVN_EXPORT const char* qvn_CloudStorageUpdateResponse_GetKey(
    const qvnCloudStorageUpdateResponseHandle obj);

/* The outcome of the update ("status"). Null handle: qvnCloudStorageUpdateStatus_Unknown. */
QVN_EXPORT qvnCloudStorageUpdateStatus
qvn_CloudStorageUpdateResponse_GetStatus(const qvnCloudStorageUpdateResponseHandle obj);

/* The handle of the version now stored ("version_handle"). Null handle: null. */
QVN_EXPORT const char* qvn_CloudStorageUpdateResponse_GetVersionHandle(
    const qvnCloudStorageUpdateResponseHandle obj);

#endif /* QVN_CLOUDSTORAGE_H */
