/*
 * Holds the value formatters shared by request builders, for id lists and data stores, together
 * with the builder that follows a stored page URL. The formatters return finished text and keep no
 * state between calls.
 */
#include "webapi/requests/requests.h"

#include <json/json.h>

#include "base/helpers.h"
#include "base/json.h"
#include "base/log.h"

namespace QVN {
namespace Platform {

std::string FormatIdList(const qvnID* ids, uint32_t count, const char* separator) {
    if (ids == nullptr || separator == nullptr || count == 0) return std::string();
    std::string text = "[";
    for (uint32_t i = 0; i < count; ++i) {
        if (i != 0) text += separator;
        text += ToString(static_cast<uint64_t>(ids[i]));
    }
    text += "]";
    return text;
}

std::string MakeDataStoreJson(const qvnKeyValuePair* pairs, size_t count) {
    // The first append turns this null value into an array, which is why an empty store is written
    // as "null" and not "[]".
    Json::Value store;  // stays null without pairs
    for (size_t i = 0; pairs != nullptr && i < count; ++i) {
        const qvnKeyValuePair& pair = pairs[i];
        const char* key = pair.key != nullptr ? pair.key : "";
        if (pair.valueType != qvnKeyValuePairType_String) {
            // One bad pair abandons the whole store, including the entries already appended.
            RaiseError(__FILE__,
                       "Room_UpdateDataStore only allows string values. Invalid key: '%s'", key);
        }
        Json::Value entry(Json::objectValue);
        entry["key"] = key;
        entry["value"] = pair.stringValue != nullptr ? pair.stringValue : "";
        store.append(entry);
    }
    return WriteJsonCompact(store);
}

std::string MakeDataStoreJson(const OwnedKeyValuePairs& pairs) {
    // The views must outlive the call below, which reads keys and values through them.
    std::vector<qvnKeyValuePair> views = PairViews(pairs);
    return MakeDataStoreJson(views.data(), views.size());
}

std::unique_ptr<HttpRequest> MakePageRequest(const std::string& pageUrl,
                                             qvnMessageType messageType) {
    return std::make_unique<HttpRequest>(kHttpGet, pageUrl, messageType, true);
}

}  // namespace Platform
}  // namespace QVN
