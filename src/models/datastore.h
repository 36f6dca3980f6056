#pragma once

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace QVN {
namespace Platform {

// Custom key/value data of a room or an enqueued matchmaking user. The server sends it as an
// array of {"key": ..., "value": ...} objects; keys are kept in byte order and the first
// occurrence of a key wins.
class DataStore {
public:
    // Fills the map from a JSON array. Only a value that is not an array fails (silently);
    // elements that are not objects or lack a string "key" or "value" are skipped.
    bool deserialize(const Json::Value& value);

    // Whether an entry has exactly this key. A null key is never contained.
    bool Contains(const char* key) const;

    // The value stored for `key`, valid as long as this store; null when absent (or for a
    // null key).
    const char* GetValue(const char* key) const;

    size_t GetNumKeys() const { return map_.size(); }

    // The key at `index` in key order (0 is the smallest); null when `index` is negative or
    // at or past the number of keys.
    const char* GetKey(int32_t index) const;

    std::map<std::string, std::string> map_;
};

}  // namespace Platform
}  // namespace QVN
