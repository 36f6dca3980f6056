// The cloud-storage request exports. They log under the tag "capi".

#include <memory>
#include <string>

#include "capi/capi_paging.h"
#include "capi/capi_support.h"
#include "features/cloudstorage/cloudstorageplatformintegration.h"
#include "features/cloudstorage/cloudstoragerequests.h"
#include "http/httpclient.h"
#include "qvn_CloudStorage.h"
#include "runtime/context.h"
#include "runtime/platformintegration.h"
#include "webapi/httprequest.h"

using QVN::Platform::CloudStorage2GetUserDirectoryPathRequest;
using QVN::Platform::CloudStorageDeleteRequest;
using QVN::Platform::CloudStorageLoadBucketMetadataRequest;
using QVN::Platform::CloudStorageLoadConflictMetadataRequest;
using QVN::Platform::CloudStorageLoadMetadataRequest;
using QVN::Platform::CloudStorageLoadRequest;
using QVN::Platform::CloudStorageResolveRequest;
using QVN::Platform::CloudStorageSaveRequest;

namespace {

// Checks the host's texts and builds the cloud-storage requests. Most exports do both inside the
// lambda given to QVN_SUBMIT, so a missing bucket, key or handle is thrown as an exception and
// ends at the export's barrier instead of reaching a request. Loading by key and loading by handle
// share one request type, as do the two ways of resolving a conflict. The debug sync stands apart:
// it builds no request and calls the platform's storage directly.
bool IsEmpty(const char* text) {
    return text == nullptr || text[0] == '\0';
}

// Throws "<what> is null or empty" for an empty text; the export's barrier logs it.
void RequireText(const char* text, const char* what) {
    if (IsEmpty(text)) throw QVNPlatformException(std::string(what) + " is null or empty");
}

std::unique_ptr<CloudStorageResolveRequest> MakeResolveRequest(const char* bucket, const char* key,
                                                               const char* remoteHandle,
                                                               int32_t keepRemote) {
    // The texts are tested in this order and the first empty one throws, so only that one is
    // reported. The third is reported as "remote", not by its parameter name.
    RequireText(bucket, "bucket");
    RequireText(key, "key");
    RequireText(remoteHandle, "remote");
    return std::make_unique<CloudStorageResolveRequest>(bucket, key, remoteHandle, keepRemote);
}

}  // namespace

QVN_EXPORT qvnRequest qvn_CloudStorage_Delete(const char* bucket, const char* key) {
    // The checks have to sit inside the lambda: they throw, and an exception raised outside it
    // would not pass through the guard.
    return QVN_SUBMIT([&] {
        RequireText(bucket, "bucket");
        RequireText(key, "key");
        return std::make_unique<CloudStorageDeleteRequest>(bucket, key);
    });
}

QVN_EXPORT qvnRequest qvn_CloudStorage_Load(const char* bucket, const char* key) {
    return QVN_SUBMIT([&] {
        RequireText(bucket, "bucket");
        RequireText(key, "key");
        // The empty handle and the false flag select loading by bucket and key;
        // qvn_CloudStorage_LoadHandle passes the opposite combination.
        return std::make_unique<CloudStorageLoadRequest>(bucket, key, std::string(), false);
    });
}

QVN_EXPORT qvnRequest qvn_CloudStorage_LoadBucketMetadata(const char* bucket) {
    return QVN_SUBMIT([&] {
        RequireText(bucket, "bucket");
        return std::make_unique<CloudStorageLoadBucketMetadataRequest>(bucket);
    });
}

QVN_EXPORT qvnRequest qvn_CloudStorage_LoadConflictMetadata(const char* bucket, const char* key) {
    return QVN_SUBMIT([&] {
        RequireText(bucket, "bucket");
        RequireText(key, "key");
        return std::make_unique<CloudStorageLoadConflictMetadataRequest>(bucket, key);
    });
}

QVN_EXPORT qvnRequest qvn_CloudStorage_LoadHandle(const char* handle) {
    return QVN_SUBMIT([&] {
        RequireText(handle, "handle");
        // The handle alone identifies the data here, so bucket and key are left empty and the flag
        // is true.
        return std::make_unique<CloudStorageLoadRequest>(std::string(), std::string(), handle,
                                                         true);
    });
}

QVN_EXPORT qvnRequest qvn_CloudStorage_LoadMetadata(const char* bucket, const char* key) {
    return QVN_SUBMIT([&] {
        RequireText(bucket, "bucket");
        RequireText(key, "key");
        return std::make_unique<CloudStorageLoadMetadataRequest>(bucket, key);
    });
}

QVN_EXPORT qvnRequest qvn_CloudStorage_ResolveKeepLocal(const char* bucket, const char* key,
                                                        const char* remoteHandle) {
    // The last argument is keepRemote: 0 keeps the local side, and
    // qvn_CloudStorage_ResolveKeepRemote passes 1 through the same helper.
    return QVN_SUBMIT([&] { return MakeResolveRequest(bucket, key, remoteHandle, 0); });
}

QVN_EXPORT qvnRequest qvn_CloudStorage_ResolveKeepRemote(const char* bucket, const char* key,
                                                         const char* remoteHandle) {
    return QVN_SUBMIT([&] { return MakeResolveRequest(bucket, key, remoteHandle, 1); });
}

QVN_EXPORT qvnRequest qvn_CloudStorage_Save(const char* bucket, const char* key, const void* data,
                                            unsigned int dataSize, int64_t counter,
                                            const char* extraData) {
    return QVN_SUBMIT([&] {
        RequireText(bucket, "bucket");
        RequireText(key, "key");
        // The size travels inside the metadata; the request's constructor gets the data pointer
        // without a separate length. Both must therefore describe the same buffer.
        auto metadata =
            QVN::Platform::MakeCloudStorageSaveMetadata(bucket, key, dataSize, counter, extraData);
        // Null data is refused even when dataSize is 0, so saving an empty value still needs a
        // non-null pointer. The test comes after the metadata is built, so an exception from that
        // step would be reported first.
        if (data == nullptr) throw QVNPlatformException("data is null");
        // The metadata is moved into the request and must not be read after this line.
        return std::make_unique<CloudStorageSaveRequest>(data, std::move(metadata));
    });
}

QVN_EXPORT qvnRequest
qvn_CloudStorage_GetNextCloudStorageMetadataArrayPage(qvnCloudStorageMetadataArrayHandle handle) {
    // The request is built directly as a GET on the stored link, with the message type of this
    // export so the host can recognise the answer.
    return QVN_SUBMIT_NEXT_PAGE(handle, [](const std::string& url) {
        return std::make_unique<QVN::Platform::HttpRequest>(
            QVN::Platform::kHttpGet, url,
            qvnMessage_CloudStorage_GetNextCloudStorageMetadataArrayPage, true);
    });
}

QVN_EXPORT qvnRequest qvn_CloudStorage2_GetUserDirectoryPath(void) {
    return QVN_SUBMIT([] { return std::make_unique<CloudStorage2GetUserDirectoryPathRequest>(); });
}

QVN_EXPORT void qvn_CloudStorage_DebugSyncWithCloud(void) {
    // Held for the whole sync (which may wait for the local service): a teardown meanwhile
    // waits for it instead of freeing the storage under it.
    QVN::Platform::ContextHold context = QVN::Platform::Context::Hold();
    // The hold itself can be empty, so it is tested before it is dereferenced. Each missing piece
    // from here on ends the call without a log line, and the host gets no sign that nothing was
    // synced.
    if (!context || !context->IsInitialized()) return;
    QVN::Platform::PlatformIntegration* platform = context->GetPlatform();
    if (platform == nullptr) return;
    QVN::Platform::CloudStoragePlatformIntegration* storage = platform->GetCloudStoragePlatform();
    // The sync runs on the calling thread while the hold above is still alive.
    if (storage != nullptr) storage->Sync();
}
