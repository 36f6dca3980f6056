#include "models/p2psignalblob.h"

#include "base/helpers.h"

namespace QVN {
namespace Platform {

bool P2PSignalBlob::deserialize(const Json::Value& value) {
    if (!value.isObject()) return false;
    const Json::Value* sender = value.find("sender_id", "sender_id" + 9);
    const Json::Value* blob = value.find("blob", "blob" + 4);
    if (sender == nullptr || !sender->isString() || blob == nullptr || !blob->isString()) {
        return false;
    }
    // A sender that is not a valid ID is a bad field like the others: the notification is
    // dropped by its handler rather than by an exception escaping into the worker.
    Result<uint64_t> id = ParseUInt64(sender->asString());
    if (!id.ok()) return false;
    sender_id_ = *id.value;
    blob_ = blob->asString();
    return true;
}

}  // namespace Platform
}  // namespace QVN
