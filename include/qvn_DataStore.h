/* Key/value store of a room or of an enqueued matchmaking user: texts keyed by texts, in
 * byte-wise key order, keys unique. Read-only; owned by its message. */
#ifndef QVN_DATASTORE_H
#define QVN_DATASTORE_H

#include "qvn_Handles.h"
#include "qvn_Types.h"

/* Whether `key` is stored (exact, case-sensitive match). Returns 1 or 0; 0 for a null key.
 * A null handle logs "qvn_DataStore_Contains: got a null handle, returning a zero value" and
 * returns 0. */
QVN_EXPORT int qvn_DataStore_Contains(const qvnDataStoreHandle obj, const char* key);

/* The value stored for `key`, owned by the message; null when the key is absent or null
 * (nothing is logged). A null handle logs its null-handle line and returns null. */
QVN_EXPORT const char* qvn_DataStore_GetValue(const qvnDataStoreHandle obj, const char* key);

/* The number of entries; 0 after the null-handle line for a null handle. */
QVN_EXPORT size_t qvn_DataStore_GetNumKeys(const qvnDataStoreHandle obj);

/* The key at position `index` in key order (an index of 0 or below gives the smallest key),
 * owned by the message; null at or past the number of keys (nothing logged). A null handle
 * logs its null-handle line and returns null. */
QVN_EXPORT const char* qvn_DataStore_GetKey(const qvnDataStoreHandle obj, int index);

#endif /* QVN_DATASTORE_H */
