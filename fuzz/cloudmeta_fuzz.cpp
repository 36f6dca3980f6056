// Fuzz target of the cloud-storage ".meta" reader: random file contents through the parse that
// ReadLocalMetadata runs, then on through what a metadata request makes of the record (the
// reply with its empty remote copy, and the messages the host reads from it).
//
// The whole input is the file's content. Built as a libFuzzer binary with clang
// (fuzz/CMakeLists.txt); the corpus replay test compiles this same file with QVN_FUZZ_REPLAY
// defined and calls LLVMFuzzerTestOneInput.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "base/log.h"
#include "features/cloudstorage/cloudstorageplatformbase.h"
#include "features/cloudstorage/cloudstorageplatformstandalone.h"
#include "messages/deserialize.h"
#include "messages/message.h"
#include "models/cloudstorage.h"

namespace {

const char kDataPath[] = "/cloud/CloudStorageTemp_1/b-0000000000000000000000000000000000000000-1";

void Touch(qvnMessage& message) {
    volatile size_t sink = 0;
    if (message.IsError()) {
        sink = sink + message.GetError()->message.size();
    }
    sink = sink + std::strlen(message.GetStringForJavascript());
}

}  // namespace

#ifndef QVN_FUZZ_REPLAY
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QVN::Platform::SetLogFunction([](const char* tag, const char* text) {
        volatile size_t sink = std::strlen(tag) + std::strlen(text);
        (void)sink;
    });
    return 0;
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using QVN::Platform::CloudStoragePlatformBase;
    using QVN::Platform::CloudStoragePlatformStandalone;
    QVN::Platform::Result<Json::Value> record = CloudStoragePlatformBase::ParseLocalMetadata(
        reinterpret_cast<const char*>(data), size, kDataPath);
    if (!record.ok()) {
        if (record.error->message != "Failed to json parse local metadata file") __builtin_trap();
        return 0;
    }
    if (!record.value->isObject() || (*record.value)["status"].asString() != "IN_SYNC" ||
        (*record.value)["version_handle"].asString() != kDataPath) {
        __builtin_trap();
    }
    const std::string reply = CloudStoragePlatformStandalone::MetadataReply(*record.value);
    for (qvnMessageType type :
         {qvnMessage_CloudStorage_LoadConflictMetadata, qvnMessage_CloudStorage_LoadMetadata}) {
        std::unique_ptr<qvnMessage> message =
            QVN::Platform::DeserializeToMessage(type, reply.c_str(), 3, false);
        if (message == nullptr || message->GetType() != type) __builtin_trap();
        Touch(*message);
    }
    QVN::Platform::CloudStorageConflictMetadata parsed;
    (void)QVN::Platform::DeserializeObjectInner(reply.c_str(), &parsed, nullptr);
    return 0;
}
