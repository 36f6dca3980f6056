// The matchmaking options record.

#include "capi/optionpairs.h"
#include "qvn_Options.h"

using namespace QVN::Platform;

QVN_EXPORT qvnMatchmakingOptionsHandle qvn_MatchmakingOptions_Create(void) {
    // The handle is a plain pointer to the record, so no cast is needed. The host owns it until
    // qvn_MatchmakingOptions_Destroy.
    return new qvnMatchmakingOptions();
}

QVN_EXPORT void qvn_MatchmakingOptions_Destroy(qvnMatchmakingOptionsHandle handle) {
    // Null is accepted and does nothing; the handle must not be used by the other exports
    // afterwards.
    delete handle;
}

QVN_EXPORT void qvn_MatchmakingOptions_SetCreateRoomDataStoreString(
    qvnMatchmakingOptionsHandle handle, const char* key, const char* value) {
    // `__FILE__` and `__func__` are taken here, not in the helper, so a log line about a null
    // argument names this export. Setting a key twice appends two pairs; the earlier one is not
    // replaced.
    AppendStringPair(__FILE__, __func__, handle->createRoomDataStore, key, value);
}

QVN_EXPORT void qvn_MatchmakingOptions_ClearCreateRoomDataStore(
    qvnMatchmakingOptionsHandle handle) {
    handle->createRoomDataStore.clear();
}

QVN_EXPORT void qvn_MatchmakingOptions_SetCreateRoomJoinPolicy(qvnMatchmakingOptionsHandle handle,
                                                               qvnRoomJoinPolicy value) {
    handle->createRoomJoinPolicy = value;
}

QVN_EXPORT void qvn_MatchmakingOptions_SetCreateRoomMaxUsers(qvnMatchmakingOptionsHandle handle,
                                                             uint32_t value) {
    handle->createRoomMaxUsers = value;
}

QVN_EXPORT void qvn_MatchmakingOptions_AddEnqueueAdditionalUser(qvnMatchmakingOptionsHandle handle,
                                                                qvnID userID) {
    // IDs are kept in call order and a repeated ID is stored again.
    handle->enqueueAdditionalUsers.push_back(userID);
}

QVN_EXPORT void qvn_MatchmakingOptions_ClearEnqueueAdditionalUsers(
    qvnMatchmakingOptionsHandle handle) {
    handle->enqueueAdditionalUsers.clear();
}

QVN_EXPORT void qvn_MatchmakingOptions_SetEnqueueDataSettingsInt(qvnMatchmakingOptionsHandle handle,
                                                                 const char* key, int value) {
    // The int, double and string setters append to the same list, so their pairs stay in call
    // order and differ by their type tag.
    AppendIntPair(__FILE__, __func__, handle->enqueueDataSettings, key, value);
}

QVN_EXPORT void qvn_MatchmakingOptions_SetEnqueueDataSettingsDouble(
    qvnMatchmakingOptionsHandle handle, const char* key, double value) {
    AppendDoublePair(__FILE__, __func__, handle->enqueueDataSettings, key, value);
}

QVN_EXPORT void qvn_MatchmakingOptions_SetEnqueueDataSettingsString(
    qvnMatchmakingOptionsHandle handle, const char* key, const char* value) {
    AppendStringPair(__FILE__, __func__, handle->enqueueDataSettings, key, value);
}

QVN_EXPORT void qvn_MatchmakingOptions_ClearEnqueueDataSettings(
    qvnMatchmakingOptionsHandle handle) {
    // Empties the list for all three value types at once; there is no way here to remove a single
    // key.
    handle->enqueueDataSettings.clear();
}

QVN_EXPORT void qvn_MatchmakingOptions_SetEnqueueIsDebug(qvnMatchmakingOptionsHandle handle,
                                                         bool value) {
    handle->enqueueIsDebug = value;
}

QVN_EXPORT void qvn_MatchmakingOptions_SetEnqueueQueryKey(qvnMatchmakingOptionsHandle handle,
                                                          const char* value) {
    // Null is stored as empty text, so passing null drops a key set earlier.
    handle->enqueueQueryKey = value != nullptr ? value : "";
}
