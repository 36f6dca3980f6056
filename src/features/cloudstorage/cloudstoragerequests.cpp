/*
 * Runs the host's cloud storage requests on a worker thread and turns each outcome into a message.
 * Each Execute except the user directory one looks up the platform's storage with CloudStorageOf,
 * which has already posted an error when it returns null, then makes a blocking back-end call.
 * Simple requests hand the reply to PostResult; the load request goes further, reading the
 * metadata reply, choosing a record and fetching its bytes. MakeCloudStorageSaveMetadata prepares
 * the record that a save request later completes with a checksum.
 */
#include "features/cloudstorage/cloudstoragerequests.h"

#include <json/json.h>

#include <chrono>
#include <map>
#include <utility>

#include "base/helpers.h"
#include "base/json.h"
#include "base/requeststopwatch.h"
#include "features/cloudstorage/cloudstorageplatformintegration.h"
#include "messages/deserialize.h"
#include "messages/message.h"
#include "models/cloudstoragedata.h"
#include "qvn_MessageType.h"
#include "runtime/context.h"
#include "runtime/platformintegration.h"
#include "runtime/queueasyncresponsehandler.h"

namespace QVN {
namespace Platform {

namespace {

const char kStopwatchEvent[] = "request_stopwatch";

// The Errors of this file: HTTP status -1, no displayable message.
Error RequestError(int32_t code, const char* message) {
    return Error(code, message, -1, std::string());
}

void PostError(Context* context, qvnMessageType type, qvnRequest requestId, Error error) {
    context->PostMessage(MessageWithError::Create(type, std::move(error), requestId));
}

// The platform's cloud storage; null (after posting the not-supported error) when it has none.
CloudStoragePlatformIntegration* CloudStorageOf(Context* context, qvnMessageType type,
                                                qvnRequest requestId) {
    PlatformIntegration* platform = context->GetPlatform();
    CloudStoragePlatformIntegration* storage =
        platform != nullptr ? platform->GetCloudStoragePlatform() : nullptr;
    if (storage == nullptr) PostError(context, type, requestId, NotSupportedError());
    return storage;
}

// An Error as an error message; a text through the message factory.
void PostResult(Context* context, qvnMessageType type, qvnRequest requestId,
                Result<std::string> result) {
    if (!result.ok()) {
        // The back end's own Error object moves into the message, so its code, status and texts
        // stay as they were.
        context->PostMessage(MessageWithError::Create(type, std::move(result.error), requestId));
        return;
    }
    // The text is passed as a C string, so the factory sees it up to the first zero byte.
    context->PostMessage(DeserializeToMessage(type, result.value->c_str(), requestId, true));
}

// Looks the name up without inserting it, and gives null both for a missing member and for one
// that is not a string. Json::Value::find expects an object, so the caller tests isObject() first.
// The result points into `object` and is valid only while that value lives unchanged.
const Json::Value* StringMember(const Json::Value& object, const char* name) {
    const Json::Value* member = object.find(name, name + std::char_traits<char>::length(name));
    return member != nullptr && member->isString() ? member : nullptr;
}

}  // namespace

void CloudStorageDeleteRequest::Execute(Context* context, qvnRequest requestId) {
    // Lives until Execute returns, so the early return and the blocking back-end call both fall
    // within its time.
    RequestStopwatch stopwatch("CloudStorageDeleteRequest", -1, kStopwatchEvent, {});
    const qvnMessageType type = qvnMessage_CloudStorage_Delete;
    CloudStoragePlatformIntegration* storage = CloudStorageOf(context, type, requestId);
    if (storage == nullptr) return;
    PostResult(context, type, requestId, storage->DeleteData(bucket_, key_));
}

void CloudStorageLoadBucketMetadataRequest::Execute(Context* context, qvnRequest requestId) {
    RequestStopwatch stopwatch("CloudStorageLoadBucketMetadataRequest", -1, kStopwatchEvent, {});
    const qvnMessageType type = qvnMessage_CloudStorage_LoadBucketMetadata;
    CloudStoragePlatformIntegration* storage = CloudStorageOf(context, type, requestId);
    if (storage == nullptr) return;
    PostResult(context, type, requestId, storage->RequestBucketMetadata(bucket_));
}

// Makes the same back-end call as CloudStorageLoadMetadataRequest; only the message type differs,
// and with it what the message factory takes from the reply.
void CloudStorageLoadConflictMetadataRequest::Execute(Context* context, qvnRequest requestId) {
    RequestStopwatch stopwatch("CloudStorageLoadConflictMetadataRequest", -1, kStopwatchEvent, {});
    const qvnMessageType type = qvnMessage_CloudStorage_LoadConflictMetadata;
    CloudStoragePlatformIntegration* storage = CloudStorageOf(context, type, requestId);
    if (storage == nullptr) return;
    PostResult(context, type, requestId, storage->RequestMetadata(bucket_, key_));
}

void CloudStorageLoadMetadataRequest::Execute(Context* context, qvnRequest requestId) {
    RequestStopwatch stopwatch("CloudStorageLoadMetadataRequest", -1, kStopwatchEvent, {});
    const qvnMessageType type = qvnMessage_CloudStorage_LoadMetadata;
    CloudStoragePlatformIntegration* storage = CloudStorageOf(context, type, requestId);
    if (storage == nullptr) return;
    // The message factory reads the reply's "local" record for this type.
    PostResult(context, type, requestId, storage->RequestMetadata(bucket_, key_));
}

// Works in two steps: the back end's metadata for the pair says which file holds the data, then
// LoadData reads that file. Each failure posts one error and returns, so no path posts twice.
void CloudStorageLoadRequest::Execute(Context* context, qvnRequest requestId) {
    RequestStopwatch stopwatch("CloudStorageLoadRequest", -1, kStopwatchEvent, {});
    const qvnMessageType type =
        byHandle_ ? qvnMessage_CloudStorage_LoadHandle : qvnMessage_CloudStorage_Load;
    auto fail = [&](int32_t code, const char* message) {
        PostError(context, type, requestId, RequestError(code, message));
    };

    // Copies, because a load by handle replaces them with the pair named inside the handle.
    std::string bucket = bucket_;
    std::string key = key_;
    if (byHandle_) {
        // Declared outside the parsing block because handleBucket and handleKey point into it and
        // are read after that block.
        Json::Value handle;
        const Json::Value* handleBucket = nullptr;
        const Json::Value* handleKey = nullptr;
        if (ParseJson(handle_, handle) && handle.isObject()) {
            handleBucket = StringMember(handle, "bucket");
            handleKey = StringMember(handle, "key");
        }
        // Covers text that is not JSON, JSON that is not an object, and a member that is missing
        // or not a string. It comes before the storage lookup, so a malformed handle is reported
        // even on a platform without cloud storage.
        if (handleBucket == nullptr || handleKey == nullptr) return fail(1, "Malformed handle.");
        bucket = handleBucket->asString();
        key = handleKey->asString();
    }

    CloudStoragePlatformIntegration* storage = CloudStorageOf(context, type, requestId);
    if (storage == nullptr) return;
    Result<std::string> reply = storage->RequestMetadata(bucket, key);
    if (!reply.ok()) {
        context->PostMessage(MessageWithError::Create(type, std::move(reply.error), requestId));
        return;
    }
    std::unique_ptr<CloudStorageConflictMetadata> metadata =
        DeserializeObject<CloudStorageConflictMetadata>(__FILE__, reply.value->c_str(), nullptr);
    if (!metadata) return fail(10, "Server response is not valid JSON.");

    // Points into `metadata`, which therefore has to stay alive until the last use of `chosen`
    // below.
    const CloudStorageMetadata* chosen = &metadata->local_;
    if (byHandle_) {
        // Compares the whole handle text, not the parsed members, so the same JSON with other
        // spacing matches neither record. The local record is tried first and wins if both handles
        // are equal.
        if (handle_ == metadata->local_.version_handle_) {
            chosen = &metadata->local_;
        } else if (handle_ == metadata->remote_.version_handle_) {
            chosen = &metadata->remote_;
        } else {
            return fail(1, "Handle does not match local or remote.");
        }
    } else if (metadata->local_.status_ == qvnCloudStorageDataStatus_InConflict) {
        return fail(1, "Data is in conflict.");
    }
    // A record can exist without a file path, and then LoadData would have nothing to open.
    if (chosen->file_path_.empty()) return fail(1, "Data has no file.");

    auto data = std::make_unique<CloudStorageData>();
    Result<bool> loaded = storage->LoadData(&data->data_, *chosen);
    if (!loaded.ok()) {
        context->PostMessage(MessageWithError::Create(type, std::move(loaded.error), requestId));
        return;
    }
    // Taken from the chosen record rather than from the request's own fields.
    data->bucket_ = chosen->bucket_;
    data->key_ = chosen->key_;
    context->PostMessage(MessageWithCloudStorageData::Create(type, std::move(data), requestId));
}

void CloudStorageResolveRequest::Execute(Context* context, qvnRequest requestId) {
    RequestStopwatch stopwatch("CloudStorageResolveRequest", -1, kStopwatchEvent, {});
    // Any nonzero value means keep remote, here and in the call below, so the message type and the
    // choice sent to the back end agree: 2 acts like 1.
    const qvnMessageType type = keepRemote_ != 0 ? qvnMessage_CloudStorage_ResolveKeepRemote
                                                 : qvnMessage_CloudStorage_ResolveKeepLocal;
    CloudStoragePlatformIntegration* storage = CloudStorageOf(context, type, requestId);
    if (storage == nullptr) return;
    PostResult(context, type, requestId,
               storage->NotifyResolution(bucket_, key_, remoteHandle_, keepRemote_ != 0));
}

void CloudStorageSaveRequest::Execute(Context* context, qvnRequest requestId) {
    RequestStopwatch stopwatch("CloudStorageSaveRequest", -1, kStopwatchEvent, {});
    const qvnMessageType type = qvnMessage_CloudStorage_Save;
    // Must come before SaveData, which receives the metadata with the checksum in it. data_ was
    // built with data_size_ bytes, so the hash covers just the bytes being saved.
    metadata_->checksum_ = Sha1Hex(data_.data(), data_.size());
    CloudStoragePlatformIntegration* storage = CloudStorageOf(context, type, requestId);
    if (storage == nullptr) return;
    // Only a pointer to the bytes is passed; their count travels in the metadata as data_size_.
    PostResult(context, type, requestId, storage->SaveData(data_.data(), *metadata_));
}

void CloudStorage2GetUserDirectoryPathRequest::Execute(Context* context, qvnRequest requestId) {
    RequestStopwatch stopwatch("CloudStorage2GetUserDirectoryPathRequest", -1, kStopwatchEvent, {});
    // Posts nothing itself. The handler carries the context, message type and request id, so the
    // platform can answer after this method has returned; the stopwatch covers the call, not a
    // later answer.
    context->GetPlatform()->GetCloudStorage2UserDirectoryPath(
        std::make_unique<QueueAsyncResponseHandler>(
            context, qvnMessage_CloudStorage2_GetUserDirectoryPath, requestId));
}

std::unique_ptr<CloudStorageMetadata> MakeCloudStorageSaveMetadata(const std::string& bucket,
                                                                   const std::string& key,
                                                                   uint32_t dataSize,
                                                                   int64_t counter,
                                                                   const char* extraData) {
    // One reading of the clock in 100-nanosecond units since 1970.
    const uint64_t ticks =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count() /
                              100);
    auto metadata = std::make_unique<CloudStorageMetadata>();
    metadata->bucket_ = bucket;
    metadata->counter_ = counter;
    metadata->data_size_ = dataSize;
    // A null extraData is stored as an empty string, since a std::string can't be assigned from a
    // null pointer.
    metadata->extra_data_ = extraData != nullptr ? extraData : "";
    metadata->key_ = key;
    // Both divisions round down from the same ticks, so the two times always name the same second.
    // For example, 17000000001234567 ticks give 1700000000 seconds and 1700000000123 milliseconds.
    metadata->save_time_ = ticks / 10000000u;
    metadata->save_time_ms_ = ticks / 10000u;
    metadata->status_ = qvnCloudStorageDataStatus_Unknown;
    return metadata;
}

}  // namespace Platform
}  // namespace QVN
