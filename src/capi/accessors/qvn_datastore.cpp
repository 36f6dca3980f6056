// Accessors of the key/value store of a room or an enqueued matchmaking user.

#include "qvn_DataStore.h"

#include "capi/accessor.h"

namespace {

// The key `index` steps past the smallest one; an index of 0 or below gives the smallest key.
const char* KeyAt(const QVN::Platform::DataStore& store, int32_t index) {
    auto it = store.map_.begin();
    for (int32_t step = 0; step < index && it != store.map_.end(); ++step) ++it;
    return it == store.map_.end() ? nullptr : it->first.c_str();
}

}  // namespace

QVN_ACCESSOR_ARG(qvn_DataStore_Contains, int, DataStore, const char*, key, m.Contains(key) ? 1 : 0)
QVN_ACCESSOR_ARG(qvn_DataStore_GetValue, const char*, DataStore, const char*, key, m.GetValue(key))
QVN_ACCESSOR_SIZE(qvn_DataStore_GetNumKeys, size_t, DataStore, map_)
QVN_ACCESSOR_ARG(qvn_DataStore_GetKey, const char*, DataStore, int32_t, index, KeyAt(m, index))
