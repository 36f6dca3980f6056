/*
 * Loads key/value pairs from a JSON array into an ordered map and answers lookups by key or by
 * position.
 */
#include "models/datastore.h"

#include <iterator>

namespace QVN {
namespace Platform {

bool DataStore::deserialize(const Json::Value& value) {
    if (!value.isArray()) return false;
    for (const Json::Value& element : value) {
        if (!element.isObject()) continue;
        const Json::Value* key = element.find("key", "key" + 3);
        const Json::Value* text = element.find("value", "value" + 5);
        if (key == nullptr || !key->isString() || text == nullptr || !text->isString()) continue;
        // emplace leaves an existing entry alone. The map is not cleared first, so entries from an
        // earlier call also win.
        map_.emplace(key->asString(), text->asString());
    }
    return true;
}

bool DataStore::Contains(const char* key) const {
    // The null test must come first, since find builds a std::string from the pointer.
    return key != nullptr && map_.find(key) != map_.end();
}

const char* DataStore::GetValue(const char* key) const {
    if (key == nullptr) return nullptr;
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : it->second.c_str();
}

const char* DataStore::GetKey(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= map_.size()) return nullptr;
    auto it = map_.begin();
    // Map iterators move one step at a time, so the cost grows with the index.
    std::advance(it, index);
    return it->first.c_str();
}

}  // namespace Platform
}  // namespace QVN
