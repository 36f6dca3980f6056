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

/* Requests. Each returns a request id at once (0 when nothing was queued) and is answered later
 * by one message of the type named, with that id; failures arrive as error messages of the
 * same type. A null or empty text argument logs "<export>: caught an QVNPlatformException:
 * <argument> is null or empty" (bucket, then key, then the handle; the remote handle is named
 * "remote") and returns 0. In standalone mode the saves live in a private folder under
 * $TMPDIR that goes with the library; there is no remote copy, so nothing is ever in conflict
 * and the resolve requests fail. */

/* Removes the newest save of bucket and key. Answer: qvnMessage_CloudStorage_Delete
 * (CloudStorageUpdateResponse). */
QVN_EXPORT qvnRequest qvn_CloudStorage_Delete(const char* bucket, const char* key);

/* Loads the data of bucket and key. Answer: qvnMessage_CloudStorage_Load (CloudStorageData);
 * errors: "Data is in conflict." while the local copy is IN_CONFLICT, "No bucket/key combo
 * found." (standalone) when nothing was saved, "Failed file size check (found <n> expected
 * <m>) on <path>" when the stored file changed length. */
QVN_EXPORT qvnRequest qvn_CloudStorage_Load(const char* bucket, const char* key);

/* Lists the newest saves of exactly this bucket. Answer:
 * qvnMessage_CloudStorage_LoadBucketMetadata (CloudStorageMetadataArray, never paged). */
QVN_EXPORT qvnRequest qvn_CloudStorage_LoadBucketMetadata(const char* bucket);

/* Reads the local and the remote description of bucket and key. Answer:
 * qvnMessage_CloudStorage_LoadConflictMetadata (CloudStorageConflictMetadata). */
QVN_EXPORT qvnRequest qvn_CloudStorage_LoadConflictMetadata(const char* bucket, const char* key);

/* Loads one version by its handle: JSON text of an object with string members "bucket" and
 * "key", equal to the local or remote version handle of that pair. Answer:
 * qvnMessage_CloudStorage_LoadHandle (CloudStorageData); errors "Malformed handle." and
 * "Handle does not match local or remote." (standalone version handles never match). */
QVN_EXPORT qvnRequest qvn_CloudStorage_LoadHandle(const char* handle);

/* Reads the local description of bucket and key. Answer: qvnMessage_CloudStorage_LoadMetadata
 * (CloudStorageMetadata). */
QVN_EXPORT qvnRequest qvn_CloudStorage_LoadMetadata(const char* bucket, const char* key);

/* Settles a conflict in favour of the local copy, naming the remote version seen. Answer:
 * qvnMessage_CloudStorage_ResolveKeepLocal (CloudStorageUpdateResponse); standalone: always
 * the error "Not implemented for Standalone Platform". */
QVN_EXPORT qvnRequest qvn_CloudStorage_ResolveKeepLocal(const char* bucket, const char* key,
                                                        const char* remoteHandle);

/* As qvn_CloudStorage_ResolveKeepLocal, keeping the remote copy. Answer:
 * qvnMessage_CloudStorage_ResolveKeepRemote. */
QVN_EXPORT qvnRequest qvn_CloudStorage_ResolveKeepRemote(const char* bucket, const char* key,
                                                         const char* remoteHandle);

/* Saves `dataSize` bytes of `data` under bucket and key with the host's counter and extra text
 * (null: empty); the save time is taken now. The bytes are copied before the export returns:
 * the buffer may be reused or freed at once. A null `data` logs
 * "qvn_CloudStorage_Save: caught an QVNPlatformException: data is null" and returns 0. Two saves
 * of one pair within one millisecond: the second fails ("Save file already exists. ...").
 * Answer: qvnMessage_CloudStorage_Save (CloudStorageUpdateResponse). */
QVN_EXPORT qvnRequest qvn_CloudStorage_Save(const char* bucket, const char* key, const void* data,
                                            unsigned int dataSize, int64_t counter,
                                            const char* extraData);

/* Requests the next page of a list. Without one logs "<export>: array has no next page" and
 * returns 0. Answer: qvnMessage_CloudStorage_GetNextCloudStorageMetadataArrayPage. */
QVN_EXPORT qvnRequest
qvn_CloudStorage_GetNextCloudStorageMetadataArrayPage(qvnCloudStorageMetadataArrayHandle handle);

/* Asks for the user's cloud-storage directory. Answer:
 * qvnMessage_CloudStorage2_GetUserDirectoryPath (CloudStorage2UserDirectoryPathResponse); in
 * standalone mode no answer ever arrives. */
QVN_EXPORT qvnRequest qvn_CloudStorage2_GetUserDirectoryPath(void);

/* Synchronises with the cloud on the calling thread (blocking until the platform answers, or
 * until a teardown begins: the sync then returns at once, unfinished); does nothing before the
 * library is initialized or in standalone mode. */
QVN_EXPORT void qvn_CloudStorage_DebugSyncWithCloud(void);

#endif /* QVN_CLOUDSTORAGE_H */
